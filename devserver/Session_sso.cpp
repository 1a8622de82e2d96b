// The single sign-on procedures (ZPES): sign-on with a token of this server's proxy, and
// linking a workstation account to the user who signed on with codes.
#include <ctime>
#include <utility>

#include "devserver/Log.h"
#include "devserver/Proxy.h"
#include "devserver/Session.h"

namespace devserver {
namespace {

// After this many wrong codes or tokens a connection may not sign on any more (the bound
// the code sign-on uses too).
constexpr int kMaxFailedAttempts = 5;

Session::Answer Lines(std::vector<std::string> lines) { return {JoinLines(lines), {}}; }

std::string Stamp() {
    char buf[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%m/%d/%Y %H:%M", &tm);
    return buf;
}

}  // namespace

// Line 3 empty: the token was refused. A token is accepted once, within its lifetime, and
// only when its workstation account is linked to a user; a refusal counts as a failed
// sign-on attempt.
Session::Answer Session::ssoSignonSetup(const Params& p) {
    m_ssoDuz = 0;
    const std::vector<std::string> refused = {"0", "", ""};
    if (m_duz) return Lines(refused);
    if (m_failedAttempts >= kMaxFailedAttempts) return Lines(refused);
    const auto account = Tokens().redeem(ParamText(p, 0));
    std::optional<int64_t> duz;
    if (account) duz = LinkedUser(m_db, *account);
    if (!duz) {
        failedAttempt();
        LogLine("[" + m_peer + "] single sign-on token refused" +
                (account ? " (" + Printable(*account, 64) + " is not linked)" : ""));
        return Lines(refused);
    }
    m_ssoDuz = *duz;
    return Lines({"MORVA DEMO SERVER", "DEMO", "MRV", std::to_string(m_settings.port), "0", "0"});
}

// Line 1 the user number once the user's environment is set up; else "0" and the reason
// in line 4.
Session::Answer Session::ssoSignonDetails(const Params&) {
    const int64_t duz = std::exchange(m_ssoDuz, 0);
    if (!duz) return Lines({"0", "", "", "No single sign-on is in progress on this connection"});
    std::string name;
    bool disabled = false;
    {
        auto q = m_db.query("SELECT name, disabled FROM users WHERE duz = ?1");
        if (!q.bind(1, duz).step()) return Lines({"0", "", "", "The linked user does not exist"});
        name = q.text(0);
        disabled = q.integer(1) != 0;
    }
    if (disabled)
        return Lines({"0", "", "", "Your access has been disabled. Contact your system manager."});
    signOn(duz);
    {
        Store::Transaction tx(m_db);
        m_db.query("UPDATE users SET last_signon = ?1 WHERE duz = ?2")
            .bind(1, Stamp())
            .bind(2, duz)
            .run();
        tx.commit();
    }
    LogLine("[" + m_peer + "] user " + std::to_string(duz) + " signed on by single sign-on");
    return Lines({std::to_string(duz), name, currentDivision(), ""});
}

// After a code sign-on: the token's workstation account is linked to this user. Line 1
// "0" and the reason in line 2 when it cannot be.
Session::Answer Session::ssoToken(const Params& p) {
    const auto account = Tokens().redeem(ParamText(p, 0));
    if (!account) return Lines({"0", "The token is not valid or has expired"});
    const auto linked = LinkedUser(m_db, *account);
    if (linked && *linked != m_duz)
        return Lines({"0", "This NT account is already mapped to another Morva user"});
    if (!linked) {
        Store::Transaction tx(m_db);
        LinkAccount(m_db, *account, m_duz);
        tx.commit();
    }
    LogLine("[" + m_peer + "] workstation account " + Printable(*account, 64) + " mapped to user " +
            std::to_string(m_duz));
    return Lines({"1", "Mapped"});
}

}  // namespace devserver
