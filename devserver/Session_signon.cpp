// The broker's procedures (KMQ) and the sign-on procedures (ZPS).
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "broker/Hash.h"
#include "devserver/DemoData.h"
#include "devserver/HashPool.h"
#include "devserver/Lockout.h"
#include "devserver/Log.h"
#include "devserver/Proxy.h"
#include "devserver/Secrets.h"
#include "devserver/Session.h"

namespace devserver {
namespace {

// Counts failures on one connection. With the count at 5, avCode and changeVerifyCode refuse
// before they decrypt or hash anything; signOn sets it back to zero.
constexpr int kMaxFailedAttempts = 5;

// Changes the ASCII letters a to z and leaves other bytes alone, whatever the locale. avCode
// applies it to the access code but not to the verify code, which stays case-sensitive.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Server local time. The formatted text must fit in 63 characters plus the terminator, since
// strftime leaves the buffer undefined when it does not.
std::string LocalStamp(const char* format) {
    char buf[64];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

Session::Answer Text(std::vector<std::string> lines) { return {JoinLines(lines), {}}; }

// Fills the error half of the answer and leaves the text empty. Refusals that belong to a
// procedure's normal reply, such as a wrong code, go through Text instead.
Session::Answer Fault(std::string error) { return {{}, std::move(error)}; }

// A hash of a code nobody has, compared when the access code is unknown so that an
// unknown access code costs as much time as a wrong verify code.
const std::string& DummyHash() {
    // Computed once, on first use. avCode makes that use inside a hashing job, so with a pool set
    // the work stays off the connection's thread.
    static const std::string h = HashNew("no such code");
    return h;
}

}  // namespace

// The salt shared by the old access hashes, kept for the session after the first read. A missing
// or empty value throws, so call this while users with an old hash remain: avCode deletes the row
// when the last one has moved.
const std::string& Session::accessSetting() {
    if (m_accessSetting.empty()) {
        auto q = m_db.query("SELECT value FROM meta WHERE key = 'access_setting'");
        if (q.step()) m_accessSetting = q.text(0);
        if (m_accessSetting.empty()) throw StoreError("meta access_setting is missing");
    }
    return m_accessSetting;
}

std::string Session::userName(int64_t duz) {
    auto q = m_db.query("SELECT name FROM users WHERE duz = ?1");
    q.bind(1, duz);
    return q.step() ? q.text(0) : std::string();
}

// The division chosen through divisionSet, else the user's default, else the one with the lowest
// ien; empty when the user has none. The fallback is not stored in m_division, so it is looked up
// again on each call.
std::string Session::currentDivision() {
    if (!m_division.empty()) return m_division;
    auto q = m_db.query(
        "SELECT d.identifier FROM user_divisions u JOIN divisions d ON d.ien = u.division_ien "
        "WHERE u.duz = ?1 ORDER BY u.is_default DESC, d.ien LIMIT 1");
    q.bind(1, m_duz);
    return q.step() ? q.text(0) : std::string();
}

bool Session::failedAttempt() { return ++m_failedAttempts >= kMaxFailedAttempts; }

// False means the job did not complete: its outputs are not to be used, and callers answer busy.
// Without a pool the job runs right here, and an exception from it reaches the caller directly.
bool Session::onHashingThread(const std::function<void()>& job) {
    // The hashes run on the server's hashing threads; this thread waits without holding
    // their memory.
    return m_settings.hashing ? m_settings.hashing->run(job) : (job(), true);
}

// A user counts as legacy while access_hash is set; the move in avCode sets it to NULL.
bool Session::hasLegacyUsers() {
    auto q = m_db.query("SELECT 1 FROM users WHERE access_hash IS NOT NULL LIMIT 1");
    return q.step();
}

void Session::holdBack(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return;
    // Ends early when the server stops.
    pollfd p{m_settings.stopFd, POLLIN, 0};
    // With no stop descriptor the count is 0 and poll is a plain timer. A signal starts the wait
    // again with the full delay, so it may lengthen the wait but does not cut it short.
    while (::poll(&p, m_settings.stopFd >= 0 ? 1 : 0, int(delay.count())) < 0 && errno == EINTR) {
    }
}

// Both code sign-on and single sign-on end here. Everything tied to the previous user is dropped,
// so contexts, the chosen division and an open draft do not pass to the next one.
void Session::signOn(int64_t duz) {
    m_duz = duz;
    m_pendingCvc = 0;
    m_failedAttempts = 0;
    m_division.clear();
    m_contexts.clear();
    m_loggedSensitive.clear();
    m_draft.reset();
    LogLine("[" + m_peer + "] user " + std::to_string(duz) + " signed on");
}

Session::Answer Session::imHere(const Params&) { return Text({"1"}); }

Session::Answer Session::brokerInfo(const Params&) {
    return Text({std::to_string(m_settings.brokerTimeout)});
}

// The name must decipher, exist in options and be granted to the user, in that order. Contexts add
// up: a new one does not replace those already held.
Session::Answer Session::createContext(const Params& p) {
    const auto name = kmq::Decrypt(ParamText(p, 0));
    if (!name) return Fault("The context name could not be deciphered.");
    // An empty name succeeds without a look-up and leaves the set of contexts as it was.
    if (name->empty()) return Text({"1"});
    bool known = false;
    {
        // The block ends the Query here, and its destructor resets the cached statement before the
        // next query starts.
        auto q = m_db.query("SELECT 1 FROM options WHERE name = ?1");
        known = q.bind(1, *name).step();
    }
    if (!known)
        return Fault("The context '" + Printable(*name, 100) + "' does not exist on the server.");
    bool held = false;
    {
        auto q = m_db.query("SELECT 1 FROM user_options WHERE duz = ?1 AND option = ?2");
        held = q.bind(1, m_duz).bind(2, *name).step();
    }
    if (!held) return Fault("User " + userName(m_duz) + " does not have access to option " + *name);
    m_contexts.insert(*name);
    return Text({"1"});
}

Session::Answer Session::signonSetup(const Params&) {
    std::vector<std::string> lines = {
        "MORVA DEMO SERVER", "DEMO", "MRV", std::to_string(m_settings.port), "0",
        m_duz ? "1" : "0"};
    OfferSingleSignOn(lines);  // line 6 "-1" and the proxy servers when single sign-on is on
    return Text(lines);
}

// Reply lines: 1 the user number or "0", 2 "1" when locked or disabled, 3 "1" when the verify code
// must be changed, 4 the message, 6 the number of greeting lines that follow.
Session::Answer Session::avCode(const Params& p) {
    const std::vector<std::string> invalid = {
        "0", "0", "0", "Not a valid ACCESS CODE/VERIFY CODE pair.", "0", "0"};
    const std::vector<std::string> locked = {"0", "1", "0", "Too many invalid sign-on attempts.",
                                             "0", "0"};
    if (m_failedAttempts >= kMaxFailedAttempts) return Text(locked);
    const auto plain = kmq::Decrypt(ParamText(p, 0));
    // Splits at the first semicolon, so a verify code may contain more of them: "abc1;x;y" gives
    // "ABC1" and "x;y". Undecipherable text and text without a semicolon both leave the access
    // code empty and are handled as a failed attempt below.
    const size_t semi = plain ? plain->find(';') : std::string::npos;
    const std::string access = semi == std::string::npos ? "" : Upper(plain->substr(0, semi));
    const std::string verify = semi == std::string::npos ? "" : plain->substr(semi + 1);
    // The same key serves the guard's count and the look-up in users.access_key, so both must use
    // this upper-case form.
    const std::string codeKey = access.empty() ? "" : AccessKey(m_settings.accessKey, access);

    // Counted across connections: a locked code or address costs no hash.
    SignOnGuard& guard = *m_settings.guard;
    if (guard.locked(m_peerAddress, codeKey)) return Text(locked);
    std::optional<SignOnGuard::Attempt> attempt;
    // Call only once attempt holds a value, as it is dereferenced. The failure is counted on the
    // connection and in the guard, and the reply waits for the delay the guard returns. An unknown
    // access code and a wrong verify code get the same text.
    auto fail = [&](int64_t user) {
        failedAttempt();
        holdBack(guard.failed(*attempt, m_peer, user ? std::to_string(user) : ""));
        return Text(invalid);
    };
    // Nothing to look up or hash, but the try still needs the guard's admission and is counted.
    if (access.empty()) {
        attempt = guard.admit(m_peerAddress, codeKey);
        return attempt ? fail(0) : Text(locked);
    }

    int64_t duz = 0;
    std::string verifyHash, lastSignon;
    bool expired = false, disabled = false, legacy = false;
    // Both SELECTs that feed this must keep the same column order. A duz left at 0 means that no
    // user was found.
    auto readUser = [&](Query& q) {
        duz = q.integer(0);
        verifyHash = q.text(1);
        expired = q.integer(2) != 0;
        disabled = q.integer(3) != 0;
        lastSignon = q.text(4);
    };
    {
        auto q = m_db.query(
            "SELECT duz, verify_hash, verify_expired, disabled, last_signon FROM users "
            "WHERE access_key = ?1");
        if (q.bind(1, codeKey).step()) readUser(q);
    }
    if (!duz && hasLegacyUsers()) {
        // A user from before keyed look-ups, found by the old hash with the shared salt.
        const std::string setting = accessSetting();
        std::string old;
        // The setting is read before the job, so the job itself touches no database. A busy answer
        // here counts as no attempt, since none has been admitted yet.
        if (!onHashingThread([&] { old = HashCode(access, setting); }))
            return Text({"0", "0", "0", kBusyText, "0", "0"});
        auto q = m_db.query(
            "SELECT duz, verify_hash, verify_expired, disabled, last_signon FROM users "
            "WHERE access_hash = ?1");
        if (!old.empty() && q.bind(1, old).step()) {
            readUser(q);
            // Remembered until the verify code has been checked; the row is not moved for a wrong
            // code.
            legacy = true;
        }
    }
    // Admitted only as the check starts on a hashing thread (see SignOnGuard).
    bool match = false;
    const bool ran = onHashingThread([&] {
        attempt = guard.admit(m_peerAddress, codeKey);
        if (attempt) match = CodeMatches(verify, duz ? verifyHash : DummyHash());
    });
    // An admitted attempt must be handed back to the guard, or it would stay open without a
    // result. It is not counted as a failure.
    if (!ran) {
        if (attempt) guard.abandoned(*attempt);  // admitted, but its hash failed
        return Text({"0", "0", "0", kBusyText, "0", "0"});
    }
    // The job ran but the guard refused admission, which can happen when other connections'
    // failures cause a lock after the check above.
    if (!attempt) return Text(locked);
    // Without the duz test, typing the dummy's own text as verify code would match for an unknown
    // access code.
    match = match && duz != 0;
    if (!match) return fail(duz);
    // Reported before the disabled and expired checks: the codes were right, whatever the
    // account's state. Those two states are therefore revealed only to someone who gave the
    // correct pair.
    guard.succeeded(*attempt);
    // The plain access code is at hand only during a sign-on, so each user is moved at the first
    // successful one. Setting the new key and clearing the old hash in one statement keeps the
    // user findable by exactly one of them.
    if (legacy) {
        Store::Transaction tx(m_db);
        m_db.query("UPDATE users SET access_key = ?1, access_hash = NULL WHERE duz = ?2")
            .bind(1, codeKey)
            .bind(2, duz)
            .run();
        // Asked inside the transaction, so it sees the update just made; the shared salt goes
        // together with its last user.
        if (!hasLegacyUsers()) m_db.exec("DELETE FROM meta WHERE key = 'access_setting'");
        tx.commit();
        LogLine("[" + m_peer + "] user " + std::to_string(duz) + " moved to the keyed look-up");
    }
    if (disabled)
        return Text({"0", "1", "0", "Your access has been disabled. Contact your system manager.",
                     "0", "0"});
    if (expired) {
        // The user is not signed on yet. changeVerifyCode picks this number up and completes the
        // sign-on after a successful change.
        m_pendingCvc = duz;
        return Text({"0", "0", "1", "VERIFY CODE must be changed before continued use.", "0", "0"});
    }
    signOn(duz);
    {
        Store::Transaction tx(m_db);
        // lastSignon was read before this update, so the greeting below shows the previous sign-on
        // and not this one.
        m_db.query("UPDATE users SET last_signon = ?1 WHERE duz = ?2")
            .bind(1, LocalStamp("%m/%d/%Y %H:%M"))
            .bind(2, duz)
            .run();
        tx.commit();
    }
    const int hour = std::stoi(LocalStamp("%H"));
    // Hours 0 to 11 give morning, 12 to 17 afternoon and 18 to 23 evening.
    const char* part = hour < 12 ? "morning" : hour < 18 ? "afternoon" : "evening";
    // The final "2" announces the two lines pushed below; change it if a greeting line is added or
    // removed.
    std::vector<std::string> lines = {std::to_string(duz), "0", "0", "", "0", "2"};
    lines.push_back(std::string("Good ") + part + " " + userName(duz));
    lines.push_back(lastSignon.empty() ? "This is your first sign-on to this server."
                                       : "You last signed on " + lastSignon);
    return Text(lines);
}

Session::Answer Session::divisionGet(const Params&) {
    if (!m_duz) return Text({"0"});
    std::vector<std::string> lines;
    auto q = m_db.query(
        "SELECT d.ien, d.name, d.identifier, u.is_default FROM user_divisions u "
        "JOIN divisions d ON d.ien = u.division_ien WHERE u.duz = ?1 ORDER BY d.ien");
    q.bind(1, m_duz);
    while (q.step())
        lines.push_back(std::to_string(q.integer(0)) + "^" + q.text(1) + "^" + q.text(2) + "^" +
                        (q.integer(3) ? "1" : "0"));
    // One division (or none) leaves nothing to choose.
    if (lines.size() < 2) return Text({"0"});
    // The size is taken before the insertion, so the count leaves itself out: two divisions give
    // "2" followed by two lines.
    lines.insert(lines.begin(), std::to_string(lines.size()));
    return Text(lines);
}

// Accepts only a division linked to the user. On a refusal the earlier choice stays in force.
Session::Answer Session::divisionSet(const Params& p) {
    if (!m_duz) return Text({"0"});
    const std::string id = ParamText(p, 0);
    auto q = m_db.query(
        "SELECT 1 FROM user_divisions u JOIN divisions d ON d.ien = u.division_ien "
        "WHERE u.duz = ?1 AND d.identifier = ?2");
    if (!q.bind(1, m_duz).bind(2, id).step()) return Text({"0"});
    m_division = id;
    return Text({"1"});
}

// The reply is positional: number, name, title, division identifier, service, division name,
// timeout, initials. Before a division is chosen, currentDivision supplies the default.
Session::Answer Session::userInfo(const Params&) {
    if (!m_duz) return Text({});
    const std::string division = currentDivision();
    std::string divisionName;
    {
        auto q = m_db.query("SELECT name FROM divisions WHERE identifier = ?1");
        if (q.bind(1, division).step()) divisionName = q.text(0);
    }
    auto q = m_db.query(
        "SELECT name, title, service, timeout_seconds, initials FROM users WHERE duz = ?1");
    if (!q.bind(1, m_duz).step()) return Text({});
    return Text({std::to_string(m_duz), q.text(0), q.text(1), division, q.text(2), divisionName,
                 std::to_string(q.integer(3)), q.text(4)});
}

Session::Answer Session::introMsg(const Params&) {
    // Lines of at most 58 characters: the sign-on window shows them unwrapped at its design
    // size, so the table of codes keeps its columns.
    std::vector<std::string> lines = {
        "MORVA DEMONSTRATION SERVER",
        "",
        "This is a demonstration server. Every patient, user",
        "and record on it is invented; never enter real",
        "patient information here.",
        "",
        "Demo sign-on codes (access code / verify code):",
    };
    // Matched to DemoUsers by position, so both must keep the same order; a user beyond the last
    // note gets none.
    const char* notes[] = {"plain user, signature DEMOSIG1",  "divisions 500 NORTH, 400 SOUTH",
                           "verify code expired: choose new", "no QELD PATIENT REVIEW option",
                           "disabled: sign-on refused",       "no electronic signature"};
    size_t i = 0;
    for (const DemoUser& u : DemoUsers()) {
        std::string line = "  " + std::string(u.access) + " / " + u.verify;
        // Pads the codes to 26 columns and cuts anything longer. That leaves 32 characters for a
        // note within the limit of 58; the longest here has 31.
        line.resize(26, ' ');
        lines.push_back(line + (i < std::size(notes) ? notes[i] : ""));
        ++i;
    }
    lines.push_back("");
    lines.push_back("About this demonstration:");
    lines.push_back("https://www.example.org/morva-demo");
    return Text(lines);
}

Session::Answer Session::changeVerifyCode(const Params& p) {
    // A pending change after an expired code takes precedence over the signed-on user.
    const int64_t duz = m_pendingCvc ? m_pendingCvc : m_duz;
    if (!duz) return Text({"1", "Not signed on."});
    if (m_failedAttempts >= kMaxFailedAttempts)
        return Text({"1", "Too many invalid sign-on attempts."});
    const std::string param = ParamText(p, 0);
    std::vector<std::string> codes;
    size_t start = 0;
    for (;;) {
        const size_t caret = param.find('^', start);
        // Each code is encrypted on its own, so the split comes before the decryption. For the
        // last piece caret is npos and the huge length is clamped by substr to the end of the
        // text.
        const auto plain = kmq::Decrypt(param.substr(start, caret - start));
        if (!plain) return Text({"1", "The codes could not be deciphered."});
        codes.push_back(*plain);
        if (caret == std::string::npos) break;
        start = caret + 1;
    }
    if (codes.size() != 3) return Text({"1", "Send the old, the new and the confirmed code."});
    const std::string &oldCode = codes[0], &newCode = codes[1], &confirm = codes[2];
    std::string stored;
    {
        auto q = m_db.query("SELECT verify_hash FROM users WHERE duz = ?1");
        if (q.bind(1, duz).step()) stored = q.text(0);
    }
    bool oldMatches = false;
    if (!onHashingThread([&] { oldMatches = CodeMatches(oldCode, stored); }))
        return Text({"1", kBusyText});
    if (!oldMatches) {
        // Adds to the same count as avCode, so wrong codes in either procedure use up the
        // connection's five tries.
        failedAttempt();
        return Text({"1", "The current VERIFY CODE is not correct."});
    }
    // The old code has just matched the stored hash, so comparing the two plain texts is enough to
    // refuse reuse, with no further hash.
    if (ConstantTimeEquals(newCode, oldCode))
        return Text({"1", "The new VERIFY CODE must differ from the current one."});
    if (!ConstantTimeEquals(newCode, confirm))
        return Text({"1", "The confirmation does not match the new VERIFY CODE."});
    if (!VerifyCodeMeetsRule(newCode)) return Text({"1", kVerifyCodeRule});
    std::string newHash;
    // Hashed before the transaction opens, so the write lock is not held meanwhile; if the job
    // fails, the old code stays valid.
    if (!onHashingThread([&] { newHash = HashNew(newCode); })) return Text({"1", kBusyText});
    {
        Store::Transaction tx(m_db);
        m_db.query("UPDATE users SET verify_hash = ?1, verify_expired = 0 WHERE duz = ?2")
            .bind(1, newHash)
            .bind(2, duz)
            .run();
        tx.commit();
    }
    LogLine("[" + m_peer + "] user " + std::to_string(duz) + " changed the verify code");
    // Completes the sign-on that avCode held up. The number is passed by value, so signOn may
    // clear m_pendingCvc. A user already signed on skips this and keeps contexts and draft.
    if (m_pendingCvc) signOn(m_pendingCvc);
    return Text({"0"});
}

// The same text changeVerifyCode returns when a new code breaks the rule.
Session::Answer Session::avHelp(const Params&) { return Text({kVerifyCodeRule}); }

}  // namespace devserver
