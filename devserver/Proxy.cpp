/*
 * Issues one-time sign-on tokens to callers the kernel can identify, and keeps the table that
 * links workstation accounts to users. StartSso runs first: it sets the token lifetime, stores the
 * configured links, opens the listeners and fills in the offer that OfferSingleSignOn reads. From
 * then on one background thread accepts callers, reads a request line, looks up the link and
 * queues a reply with a token from the process-wide book. That book has its own mutex; the offer
 * has none, so it must be complete before other threads read it.
 */
#include "devserver/Proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "devserver/Log.h"
#include "devserver/Store.h"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds what is held while no newline has come; the read of up to 256 bytes that brings the
// newline may still take the buffer past it.
constexpr size_t kMaxRequest = 512;
// Tokens: a few per account (a new one retires that account's oldest), and a bound on all.
constexpr size_t kMaxTokensPerAccount = 4;
constexpr size_t kMaxOutstandingTokens = 10000;
// Callers served at once: in all, and from one account (unidentified callers share one).
constexpr size_t kMaxConnections = 256;
constexpr size_t kMaxConnectionsPerAccount = 4;
// Runs from accept and covers reading and replying together; progress does not renew it.
constexpr int kRequestTimeoutMs = 5000;

// What ZPS SIGNON SETUP offers; set once before any workstation is served.
struct Offer {
    bool on = false;
    std::vector<std::string> names;
};
Offer& TheOffer() {
    static Offer offer;
    return offer;
}

// Strict decimal parser for option values and the kernel's uid column: no sign, blank or trailing
// text. The cap of 12 characters keeps stoll within range, so it cannot throw; leading zeros count
// towards it. "65536" with the range 0 to 65535 gives nothing.
std::optional<long long> Number(const std::string& s, long long lo, long long hi) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    const long long v = std::stoll(s);
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

std::string AccountOfUid(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    // pw_name points into buf, so the name has to be copied into the result before buf goes away.
    return found->pw_name;
}

// The owner of a loopback TCP caller: the kernel's socket table lists the caller's socket
// with our endpoint as its remote end, and the account that owns it.
std::optional<uid_t> LoopbackCallerUid(const sockaddr_in& peer, const sockaddr_in& local) {
    char want[64], ours[64];
    std::snprintf(want, sizeof want, "%08X:%04X", unsigned(peer.sin_addr.s_addr),
                  unsigned(ntohs(peer.sin_port)));
    std::snprintf(ours, sizeof ours, "%08X:%04X", unsigned(local.sin_addr.s_addr),
                  unsigned(ntohs(local.sin_port)));
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddr, remoteAddr, state, queues, timer, retransmits, uid;
        fields >> slot >> localAddr >> remoteAddr >> state >> queues >> timer >> retransmits >> uid;
        // The order of the two ends matters: this row is the caller's own socket. The accepted
        // socket has a mirrored row, and that one carries the server's uid.
        if (localAddr == want && remoteAddr == ours) {
            const auto v = Number(uid, 0, 4294967295LL);
            if (v) return uid_t(*v);
        }
    }
    return std::nullopt;
}

// The workstation account of the caller on fd, or empty with *why.
std::string CallerAccount(int fd, std::string* why) {
    sockaddr_storage peer{}, local{};
    socklen_t pl = sizeof peer, ll = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) {
        *why = "The caller could not be identified";
        return {};
    }
    // Stays empty when the kernel gives no credentials, no table row matches or the address family
    // is another one; all of these end in the common refusal below.
    std::optional<uid_t> uid;
    if (peer.ss_family == AF_UNIX) {
        // The kernel records these credentials at connect, so they name whoever connected, even if
        // that process changes its identity later.
        ucred cred{};
        socklen_t cl = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &cl) == 0) uid = cred.uid;
    } else if (peer.ss_family == AF_INET) {
        const auto& p = reinterpret_cast<const sockaddr_in&>(peer);
        if ((ntohl(p.sin_addr.s_addr) >> 24) != 127) {
            *why = "The workstation account of a caller on another machine cannot be verified";
            return {};
        }
        uid = LoopbackCallerUid(p, reinterpret_cast<const sockaddr_in&>(local));
    }
    if (!uid) {
        *why = "The workstation account could not be identified";
        return {};
    }
    const std::string account = AccountOfUid(*uid);
    if (account.empty()) *why = "The workstation account has no name";
    return account;
}

// Gives 32 upper-case hex digits, high half of each byte first (0xA7 becomes "A7"). A short read
// resumes at got; a failure throws, so no token is ever made from unfilled bytes.
std::string RandomToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random bytes for a token");
        got += size_t(n);
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string t;
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

// One thread serves every caller: each connection is a state in a poll loop with its own
// deadline, so a silent caller costs a slot, never a turn. Slots are counted per account
// (the kernel names it at accept), so one account that floods the proxy fills only its own.
class ProxyServer : public SsoService {
public:
    // The stop pipe comes first because the loop polls it. The thread starts last, since it reads
    // m_listeners without a lock and the list must not change any more. With neither a socket nor
    // a port configured no thread runs.
    ProxyServer(const SsoOptions& options, std::string dbPath) : m_dbPath(std::move(dbPath)) {
        if (::pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (!options.proxySocket.empty()) listenUnix(options.proxySocket);
        if (options.proxyPort) listenTcp(*options.proxyPort);
        if (!m_listeners.empty()) m_loop = std::thread([this] { serveLoop(); });
    }

    // The byte in the pipe wakes poll and ends the loop. The join has to come before the closing:
    // until then the loop uses these descriptors and m_connections without a lock.
    ~ProxyServer() override {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop[1], &c, 1);
        if (m_loop.joinable()) m_loop.join();
        for (auto& c : m_connections) ::close(c.fd);
        for (int fd : m_listeners) ::close(fd);
        if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    int tcpPort() const { return m_tcpPort; }

private:
    // out tells the phase: empty while the request is read, filled once it is answered. serveLoop
    // chooses the poll event by it, and step chooses between receiving and sending.
    struct Connection {
        int fd = -1;
        std::string account;  // empty: not identified, with why
        std::string why;
        std::string in, out;
        size_t sent = 0;
        Clock::time_point deadline;
    };

    void listenUnix(const std::string& path) {
        sockaddr_un a{};
        // A path exactly as long as the field is refused too, which leaves room for the final zero
        // that the zeroed structure supplies.
        if (path.size() >= sizeof a.sun_path)
            throw std::runtime_error("--proxy-socket: the path is too long");
        struct stat st {};
        // A socket left by an earlier run is replaced; any other file is not touched.
        if (::lstat(path.c_str(), &st) == 0) {
            // lstat looks at the name itself, so a symbolic link is refused as well, even one that
            // points to a socket.
            if (!S_ISSOCK(st.st_mode))
                throw std::runtime_error("--proxy-socket " + path + ": exists and is no socket");
            ::unlink(path.c_str());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 64) != 0) {
            // Taken before close, which may overwrite errno.
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("--proxy-socket " + path + ": " + why);
        }
        // Every workstation user may ask; the kernel tells the proxy who asked.
        ::chmod(path.c_str(), 0666);
        // Set only once bind and listen have succeeded, so the destructor unlinks only a socket
        // file this object created.
        m_socketPath = path;
        m_listeners.push_back(fd);
        LogLine("authentication proxy listening on unix:" + path);
    }

    void listenTcp(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        // Lets a restarted server bind its port again while connections of the earlier run are
        // still in TIME_WAIT.
        const int one = 1;
        if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 64) != 0) {
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("--proxy-port " + std::to_string(port) + ": " + why);
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // Read back from the kernel: with port 0 the system picks one, and the log line and the
        // offered name need the real number.
        m_tcpPort = ntohs(a.sin_port);
        m_listeners.push_back(fd);
        LogLine("authentication proxy listening on 127.0.0.1:" + std::to_string(m_tcpPort));
    }

    // The poll list is rebuilt on each pass as stop pipe, listeners, connections. With two
    // listeners first is 3, and the connection at position k of the list has entry 3 + k.
    void serveLoop() {
        for (;;) {
            std::vector<pollfd> p;
            p.push_back({m_stop[0], POLLIN, 0});
            for (int fd : m_listeners) p.push_back({fd, POLLIN, 0});
            const size_t first = p.size();
            // Wakes at the nearest deadline, or after a second when there is none sooner.
            auto next = Clock::now() + std::chrono::seconds(1);
            for (const Connection& c : m_connections) {
                p.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLOUT), 0});
                next = std::min(next, c.deadline);
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // A deadline already past gives a negative wait, raised to 0. The added millisecond
            // makes up for the cut to whole milliseconds: with 2.7 ms left the wait is 3, not 2,
            // so the loop does not wake early and spin until the deadline.
            const int r = ::poll(p.data(), p.size(), int(std::max<long long>(wait, 0)) + 1);
            // An interrupted wait carries on, so deadlines are still checked; any other poll error
            // ends the thread.
            if (r < 0 && errno != EINTR) return;
            if (p[0].revents) return;
            // Connections first (their indices match the poll list), then new callers.
            const auto now = Clock::now();
            size_t i = first;
            for (auto it = m_connections.begin(); it != m_connections.end(); ++i) {
                // A connection without events is kept until its deadline, and one that made
                // progress is still dropped once the deadline has passed. The loop header advances
                // i for erased connections too, which keeps it in step with p.
                const bool keep = p[i].revents ? step(*it) : true;
                if (!keep || now >= it->deadline) {
                    ::close(it->fd);
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
            for (size_t l = 1; l < first; ++l)
                if (p[l].revents) acceptAll(p[l].fd);
        }
    }

    // Takes callers until accept4 has none left or fails. They join the list only after the poll
    // indices have been used, and get their first step on a later pass.
    void acceptAll(int listener) {
        for (;;) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            Connection c;
            c.fd = fd;
            // Identified before the slots are counted, because the count goes by account. A caller
            // without an account is still let in, so that answer can send it the reason.
            c.account = CallerAccount(fd, &c.why);
            c.deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
            // The new caller is not in the list yet, so with a limit of 4 the fifth connection of
            // an account is turned away.
            size_t sameAccount = 0;
            for (const Connection& o : m_connections)
                if (o.account == c.account) ++sameAccount;
            if (m_connections.size() >= kMaxConnections ||
                sameAccount >= kMaxConnectionsPerAccount) {
                // Told at once, not left to time out; a full socket buffer loses the text.
                static const char kBusy[] = "-1^The proxy is busy; try again later\n";
                [[maybe_unused]] const ssize_t n =
                    ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                continue;
            }
            m_connections.push_back(std::move(c));
        }
    }

    // Reads the request or sends the reply; false when the connection is done.
    bool step(Connection& c) {
        if (!c.out.empty()) {
            // The socket may take only part of the reply; sent remembers how far it got, and the
            // connection is done when nothing is left.
            const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) return errno == EINTR || errno == EAGAIN;
            c.sent += size_t(n);
            return c.sent < c.out.size();
        }
        char buf[256];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        // Nothing to read yet, or an interruption, keeps the connection for the next pass; other
        // errors end it.
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        if (n == 0) return false;
        c.in.append(buf, size_t(n));
        // A request may come in several pieces, so the whole buffer is searched. What follows the
        // first newline is cut off, as a connection gets one answer.
        const size_t end = c.in.find('\n');
        if (end == std::string::npos) return c.in.size() <= kMaxRequest;
        c.in.resize(end);
        // Filling out switches the connection to sending; the reply leaves on a later pass, when
        // poll reports room for it.
        c.out = answer(c) + "\n";
        return true;
    }

    // The request is only checked for control characters; the address and port in it are not used,
    // and the reply depends on the account alone. A carriage return is let through, so lines
    // ending in CR LF work.
    std::string answer(const Connection& c) {
        for (char ch : c.in)
            if (static_cast<unsigned char>(ch) < 32 && ch != '\r') return "-1^Malformed request";
        if (c.account.empty()) {
            LogLine("[proxy] no token: " + c.why);
            return "-1^" + c.why;
        }
        // The table is read afresh for each request, so a link made while the server runs counts
        // from the next caller on. An exception from the database becomes a refusal here instead
        // of leaving the loop's thread.
        bool linked = false;
        try {
            Store db(m_dbPath);
            linked = LinkedUser(db, c.account).has_value();
        } catch (const std::exception& e) {
            LogLine(std::string("[proxy] link table: ") + e.what());
            return "-1^The proxy could not read its account links";
        }
        // An account that is not linked gets a token too; the reply code tells the two cases
        // apart.
        const std::string token = Tokens().issue(c.account);
        if (token.empty()) return "-1^Too many tokens are outstanding; try again later";
        // The log gets a printable, shortened copy; the reply carries the account name unchanged.
        LogLine("[proxy] token issued for " + Printable(c.account, 64) +
                (linked ? " (linked)" : " (not linked)"));
        return std::string(linked ? "0" : "1") + "^^" + token + "^" + c.account;
    }

    std::string m_dbPath;
    // The loop polls the read end [0]; the destructor writes to [1].
    int m_stop[2] = {-1, -1};
    std::vector<int> m_listeners;
    std::string m_socketPath;
    int m_tcpPort = 0;
    // Started in the constructor's body, when all members exist, including m_connections declared
    // after it.
    std::thread m_loop;
    std::list<Connection> m_connections;  // the loop's, then the destructor's
};

}  // namespace

const char kSsoUsage[] =
    "  --sso                   offer single sign-on (implied by the options below)\n"
    "  --proxy-socket PATH     run the authentication proxy on this Unix socket; offered\n"
    "                          under this computer's name\n"
    "  --proxy-port N          run it on 127.0.0.1:N too (0 lets the system choose)\n"
    "  --sso-proxy NAME        also offer this proxy server, before the own (repeatable)\n"
    "  --sso-token-ttl SECONDS how long a proxy token stays good (default 120)\n"
    "  --sso-link ACCOUNT=USER link a workstation account to a user number (repeatable)\n";

bool IsSsoOption(const std::string& arg) { return arg == "--sso" || SsoOptionTakesValue(arg); }

bool SsoOptionTakesValue(const std::string& arg) {
    return arg == "--proxy-socket" || arg == "--proxy-port" || arg == "--sso-proxy" ||
           arg == "--sso-token-ttl" || arg == "--sso-link";
}

bool ApplySsoOption(const std::string& arg, const std::string& value, SsoOptions* o,
                    std::string* why) {
    auto fail = [why](const std::string& text) {
        *why = text;
        return false;
    };
    // Set before the value is checked, since each option implies it; *o has therefore changed even
    // when the result is false.
    o->enabled = true;
    if (arg == "--sso") return true;
    if (arg == "--proxy-socket") {
        if (value.empty()) return fail("--proxy-socket: a path");
        o->proxySocket = value;
    } else if (arg == "--proxy-port") {
        const auto v = Number(value, 0, 65535);
        if (!v) return fail("--proxy-port: a number from 0 to 65535");
        o->proxyPort = int(*v);
    } else if (arg == "--sso-proxy") {
        // Each name becomes a line of its own in the setup answer, and a line break inside it
        // would split it.
        for (char c : value)
            if (static_cast<unsigned char>(c) < 32 || c == '^')
                return fail("--sso-proxy: a name without control characters or \"^\"");
        if (value.empty()) return fail("--sso-proxy: a name");
        o->proxyNames.push_back(value);
    } else if (arg == "--sso-token-ttl") {
        // Zero is accepted: such a token has already expired when it is redeemed.
        const auto v = Number(value, 0, 3600);
        if (!v) return fail("--sso-token-ttl: seconds from 0 to 3600");
        o->tokenSeconds = int(*v);
    } else if (arg == "--sso-link") {
        // The last "=" splits, so an account name may contain one: "a=b=42" links account "a=b" to
        // user 42. "=42" is refused because it names no account.
        const size_t eq = value.rfind('=');
        const auto duz = eq == std::string::npos ? std::nullopt
                                                 : Number(value.substr(eq + 1), 1, 999999999999LL);
        if (eq == 0 || !duz) return fail("--sso-link: ACCOUNT=USER NUMBER");
        o->links.emplace_back(value.substr(0, eq), *duz);
    } else {
        return fail("unknown option " + arg);
    }
    return true;
}

// ---- tokens ----

void TokenBook::setLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(m_mutex);
    // Applies to tokens issued from now on; those already out keep the expiry they were given.
    m_lifetime = lifetime;
}

// The order of the steps counts. Expired tokens go first, so they weigh neither on the account nor
// on the total; then the account's oldest is retired, and only then is the total checked. An
// account holding serials 3, 5, 6 and 9 loses 3.
std::string TokenBook::issue(const std::string& account) {
    const auto now = Clock::now();
    std::string token = RandomToken();
    std::lock_guard lock(m_mutex);
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it->second.expires <= now ? m_tokens.erase(it) : std::next(it);
    // The account's oldest token makes room for its new one, so that an account asking
    // again and again holds a few tokens and takes none from the others.
    auto oldest = m_tokens.end();
    size_t held = 0;
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it) {
        if (it->second.account != account) continue;
        ++held;
        if (oldest == m_tokens.end() || it->second.serial < oldest->second.serial) oldest = it;
    }
    // With at least that many held, oldest is sure to point at an entry.
    if (held >= kMaxTokensPerAccount) m_tokens.erase(oldest);
    // Checked after the retirement, so an account at its own limit can still renew in a full book:
    // 10000 tokens become 9999, and the new one fits.
    if (m_tokens.size() >= kMaxOutstandingTokens) return {};
    m_tokens[token] = Entry{account, ++m_serial, now + m_lifetime};
    return token;
}

// Finding and erasing happen under one lock, so two threads cannot both redeem a token. It is
// erased before the expiry check, which is why a late attempt uses it up as well.
std::optional<std::string> TokenBook::redeem(const std::string& token) {
    std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    const Entry e = it->second;
    m_tokens.erase(it);
    if (Clock::now() >= e.expires) return std::nullopt;
    return e.account;
}

// One book for the process, built once at the first call even when threads race to make it.
TokenBook& Tokens() {
    static TokenBook book;
    return book;
}

// ---- linked accounts ----

void EnsureLinkTable(Store& db) {
    // Does nothing when the table exists, so the functions below can call it each time. The
    // primary key allows an account one user, while several accounts may share a user.
    db.exec(
        "CREATE TABLE IF NOT EXISTS sso_links("
        "account TEXT PRIMARY KEY, duz INTEGER NOT NULL REFERENCES users(duz), "
        "linked_at TEXT NOT NULL DEFAULT (datetime('now')))");
}

std::optional<int64_t> LinkedUser(Store& db, const std::string& account) {
    EnsureLinkTable(db);
    auto q = db.query("SELECT duz FROM sso_links WHERE account = ?1");
    if (!q.bind(1, account).step()) return std::nullopt;
    return q.integer(0);
}

void LinkAccount(Store& db, const std::string& account, int64_t duz) {
    EnsureLinkTable(db);
    // Linking an account again moves it to the new user and renews the time instead of failing on
    // the primary key; excluded stands for the row that was to be inserted.
    db.query(
          "INSERT INTO sso_links(account, duz) VALUES(?1, ?2) "
          "ON CONFLICT(account) DO UPDATE SET duz = excluded.duz, linked_at = datetime('now')")
        .bind(1, account)
        .bind(2, duz)
        .run();
}

// ---- the offer and the service ----

void OfferSingleSignOn(std::vector<std::string>& lines) {
    const Offer& offer = TheOffer();
    if (!offer.on || lines.size() < 6 || lines[5] != "0") return;
    lines[5] = "-1";
    lines.insert(lines.end(), offer.names.begin(), offer.names.end());
}

// The links are stored before the listeners open, so the first caller already finds them. The
// offer is switched on last: it needs the bound port, and a listener that fails to open throws
// before anything is offered.
std::unique_ptr<SsoService> StartSso(const SsoOptions& options, const std::string& dbPath) {
    if (!options.enabled) return nullptr;
    Tokens().setLifetime(std::chrono::seconds(options.tokenSeconds));
    {
        // This connection is closed at the end of the block; the proxy opens its own for each
        // request.
        Store db(dbPath);
        EnsureLinkTable(db);
        for (const auto& [account, duz] : options.links) {
            // Looked up first, so that a wrong user number stops the start with a message naming
            // it.
            auto q = db.query("SELECT 1 FROM users WHERE duz = ?1");
            if (!q.bind(1, duz).step())
                throw std::runtime_error("--sso-link: there is no user " + std::to_string(duz));
            LinkAccount(db, account, duz);
        }
    }
    auto proxy = std::make_unique<ProxyServer>(options, dbPath);
    Offer& offer = TheOffer();
    offer.on = true;
    offer.names = options.proxyNames;
    if (!options.proxySocket.empty()) {
        // The buffer is zeroed and its last byte withheld from the call, so a name cut to fit
        // still ends in a zero.
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        offer.names.push_back(host);
    }
    if (options.proxyPort) offer.names.push_back("127.0.0.1:" + std::to_string(proxy->tcpPort()));
    LogLine("single sign-on offered" +
            std::string(offer.names.empty() ? " without a proxy server" : ""));
    return proxy;
}

}  // namespace devserver
