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

#include <atomic>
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

constexpr size_t kMaxRequest = 512;
constexpr size_t kMaxOutstandingTokens = 10000;
constexpr int kMaxConnections = 32;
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
    std::optional<uid_t> uid;
    if (peer.ss_family == AF_UNIX) {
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

bool WaitFd(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int r = ::poll(p, 2, int(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || p[1].revents) return false;
        if (p[0].revents) return true;
    }
}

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

class ProxyServer : public SsoService {
public:
    ProxyServer(const SsoOptions& options, std::string dbPath) : m_dbPath(std::move(dbPath)) {
        if (::pipe2(m_stop, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        if (!options.proxySocket.empty()) listenUnix(options.proxySocket);
        if (options.proxyPort) listenTcp(*options.proxyPort);
        if (!m_listeners.empty()) m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~ProxyServer() override {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_stop[1], &c, 1);
        if (m_acceptor.joinable()) m_acceptor.join();
        for (auto& t : m_connections)
            if (t.thread.joinable()) t.thread.join();
        for (int fd : m_listeners) ::close(fd);
        if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }

    int tcpPort() const { return m_tcpPort; }

private:
    struct Connection {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void listenUnix(const std::string& path) {
        sockaddr_un a{};
        if (path.size() >= sizeof a.sun_path)
            throw std::runtime_error("--proxy-socket: the path is too long");
        struct stat st {};
        // A socket left by an earlier run is replaced; any other file is not touched.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                throw std::runtime_error("--proxy-socket " + path + ": exists and is no socket");
            ::unlink(path.c_str());
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.data(), path.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 16) != 0) {
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("--proxy-socket " + path + ": " + why);
        }
        // Every workstation user may ask; the kernel tells the proxy who asked.
        ::chmod(path.c_str(), 0666);
        m_socketPath = path;
        m_listeners.push_back(fd);
        LogLine("authentication proxy listening on unix:" + path);
    }

    void listenTcp(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        const int one = 1;
        if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd, 16) != 0) {
            const std::string why = std::strerror(errno);
            if (fd >= 0) ::close(fd);
            throw std::runtime_error("--proxy-port " + std::to_string(port) + ": " + why);
        }
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_tcpPort = ntohs(a.sin_port);
        m_listeners.push_back(fd);
        LogLine("authentication proxy listening on 127.0.0.1:" + std::to_string(m_tcpPort));
    }

    void acceptLoop() {
        for (;;) {
            std::vector<pollfd> p;
            for (int fd : m_listeners) p.push_back({fd, POLLIN, 0});
            p.push_back({m_stop[0], POLLIN, 0});
            const int r = ::poll(p.data(), p.size(), 1000);
            reap(false);
            if (r < 0 && errno != EINTR) return;
            if (p.back().revents) return;
            for (size_t i = 0; i + 1 < p.size(); ++i) {
                if (!p[i].revents) continue;
                const int fd = ::accept4(p[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0) continue;
                if (int(m_connections.size()) >= kMaxConnections) {
                    ::close(fd);
                    continue;
                }
                m_connections.emplace_back();
                Connection* c = &m_connections.back();
                c->thread = std::thread([this, fd, c] {
                    serve(fd);
                    ::close(fd);
                    c->done = true;
                });
            }
        }
    }

    void reap(bool all) {
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || it->done) {
                if (it->thread.joinable()) it->thread.join();
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    void serve(int fd) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
        std::string request;
        while (request.find('\n') == std::string::npos) {
            if (!WaitFd(fd, POLLIN, m_stop[0], deadline)) return;
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
            request.append(buf, size_t(n));
            if (request.size() > kMaxRequest) return;
        }
        request.resize(request.find('\n'));
        std::string reply = answer(fd, request);
        reply += "\n";
        size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                if (!WaitFd(fd, POLLOUT, m_stop[0], deadline)) return;
                continue;
            }
            if (n <= 0) return;
            sent += size_t(n);
        }
    }

    std::string answer(int fd, const std::string& request) {
        for (char c : request)
            if (static_cast<unsigned char>(c) < 32 && c != '\r') return "-1^Malformed request";
        std::string why;
        const std::string account = CallerAccount(fd, &why);
        if (account.empty()) {
            LogLine("[proxy] no token: " + why);
            return "-1^" + why;
        }
        bool linked = false;
        try {
            Store db(m_dbPath);
            linked = LinkedUser(db, account).has_value();
        } catch (const std::exception& e) {
            LogLine(std::string("[proxy] link table: ") + e.what());
            return "-1^The proxy could not read its account links";
        }
        const std::string token = Tokens().issue(account);
        if (token.empty()) return "-1^Too many tokens are outstanding; try again later";
        LogLine("[proxy] token issued for " + Printable(account, 64) +
                (linked ? " (linked)" : " (not linked)"));
        return std::string(linked ? "0" : "1") + "^^" + token + "^" + account;
    }

    std::string m_dbPath;
    int m_stop[2] = {-1, -1};
    std::vector<int> m_listeners;
    std::string m_socketPath;
    int m_tcpPort = 0;
    std::thread m_acceptor;
    std::list<Connection> m_connections;  // used by the acceptor thread, then the destructor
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
        for (char c : value)
            if (static_cast<unsigned char>(c) < 32 || c == '^')
                return fail("--sso-proxy: a name without control characters or \"^\"");
        if (value.empty()) return fail("--sso-proxy: a name");
        o->proxyNames.push_back(value);
    } else if (arg == "--sso-token-ttl") {
        const auto v = Number(value, 0, 3600);
        if (!v) return fail("--sso-token-ttl: seconds from 0 to 3600");
        o->tokenSeconds = int(*v);
    } else if (arg == "--sso-link") {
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
    m_lifetime = lifetime;
}

std::string TokenBook::issue(const std::string& account) {
    const auto now = Clock::now();
    std::string token = RandomToken();
    std::lock_guard lock(m_mutex);
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it->second.expires <= now ? m_tokens.erase(it) : std::next(it);
    if (m_tokens.size() >= kMaxOutstandingTokens) return {};
    m_tokens[token] = Entry{account, now + m_lifetime};
    return token;
}

std::optional<std::string> TokenBook::redeem(const std::string& token) {
    std::lock_guard lock(m_mutex);
    const auto it = m_tokens.find(token);
    if (it == m_tokens.end()) return std::nullopt;
    const Entry e = it->second;
    m_tokens.erase(it);
    if (Clock::now() >= e.expires) return std::nullopt;
    return e.account;
}

TokenBook& Tokens() {
    static TokenBook book;
    return book;
}

// ---- linked accounts ----

void EnsureLinkTable(Store& db) {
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

std::unique_ptr<SsoService> StartSso(const SsoOptions& options, const std::string& dbPath) {
    if (!options.enabled) return nullptr;
    Tokens().setLifetime(std::chrono::seconds(options.tokenSeconds));
    {
        Store db(dbPath);
        EnsureLinkTable(db);
        for (const auto& [account, duz] : options.links) {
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
