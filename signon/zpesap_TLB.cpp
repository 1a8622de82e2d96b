/*
 * Opens a stream socket to an authentication proxy and exchanges one line each way over it.
 * CreateAuthProxy picks the Unix socket or TCP from the proxy's name; both paths go through
 * ConnectTo and hand the connected descriptor to a SocketProxy, whose RequestToken sends the
 * request and collects the reply. Connecting and the exchange each have an absolute deadline and
 * watch the caller's cancel descriptor. Helpers report failure through a return value and a reason
 * text, which the outer functions turn into exceptions.
 */
#include "signon/zpesap_TLB.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "broker/WaitReady.h"

namespace kmq {
namespace {

using Clock = std::chrono::steady_clock;

// A reply is one short line; anything longer is not a proxy answering.
constexpr size_t kMaxReply = 4096;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Why a wait or send ended before its work was done.
std::string WhyNot(kmq::WaitResult w) {
    switch (w) {
        case kmq::WaitResult::TimedOut:
            return "no answer in time";
        case kmq::WaitResult::Cancelled:
            return "cancelled";
        default:
            // Relies on errno from the failed wait or send, so no call that may change it can come
            // in between.
            return std::strerror(errno);
    }
}

// Waits for events on fd until the deadline; false with *why on time-out or cancel.
bool Wait(int fd, short events, int cancelFd, Clock::time_point deadline, std::string* why) {
    const kmq::WaitResult w = kmq::WaitReady(fd, events, deadline, cancelFd);
    if (w == kmq::WaitResult::Ready) return true;
    *why = WhyNot(w);
    return false;
}

// Sole owner of a descriptor, where -1 means none. Copying is disabled because two owners would
// close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Passes ownership to the caller; the destructor then closes nothing.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Non-blocking connect bounded by the deadline; the connected descriptor, or -1 with *why.
int ConnectTo(const sockaddr* addr, socklen_t len, int cancelFd, Clock::time_point deadline,
              std::string* why) {
    Fd fd(::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    if (::connect(fd.get(), addr, len) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN) {
            *why = std::strerror(errno);
            return -1;
        }
        if (!Wait(fd.get(), POLLOUT, cancelFd, deadline, why)) return -1;
        // A pending connect becomes writable on failure as well as on success. SO_ERROR tells the
        // two apart, for example with ECONNREFUSED when nobody listens.
        int err = 0;
        socklen_t el = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &el);
        if (err != 0) {
            *why = std::strerror(err);
            return -1;
        }
    }
    return fd.release();
}

// The local socket is trusted only where no other account could have placed it.
bool SafeSocketFolder(const std::string& socketPath, std::string* why) {
    const size_t slash = socketPath.rfind('/');
    // "/run/morva/authproxy.sock" gives "/run/morva" and a bare "a.sock" gives "."; "/a.sock"
    // gives an empty text, which is looked up as "/" below.
    const std::string folder = slash == std::string::npos ? "." : socketPath.substr(0, slash);
    struct stat st {};
    if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    // Both conditions must hold: a root-owned folder with mode 0755 passes, while 0775 is refused
    // even for root.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid())) {
        *why = folder + " may be written by other accounts";
        return false;
    }
    return true;
}

// One open connection to a proxy. The configuration is copied, but cancelFd in it is just a
// number: the caller keeps that descriptor open while this object is in use.
class SocketProxy : public AuthProxy {
public:
    SocketProxy(int fd, const AuthProxyConfig& config) : m_fd(fd), m_config(config) {}

    std::string RequestToken(const std::string& serverAndPort) override {
        // A line feed ends the request, so one inside the address would split it in two. The
        // unsigned cast keeps bytes above 127 from counting as negative and being refused.
        for (char c : serverAndPort)
            if (static_cast<unsigned char>(c) < 32)
                throw std::runtime_error("The server address holds a control character");
        const std::string request = serverAndPort + "\n";
        // One deadline covers sending and all reads, so a proxy that trickles bytes cannot extend
        // the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.replyTimeoutMs);
        std::string why;
        const kmq::WaitResult sent = kmq::SendAll(m_fd.get(), request, deadline, m_config.cancelFd);
        if (sent != kmq::WaitResult::Ready)
            throw std::runtime_error("Sending to the authentication proxy: " + WhyNot(sent));
        std::string reply;
        for (;;) {
            if (!Wait(m_fd.get(), POLLIN, m_config.cancelFd, deadline, &why))
                throw std::runtime_error("Waiting for the authentication proxy: " + why);
            char buf[512];
            const ssize_t n = ::recv(m_fd.get(), buf, sizeof buf, MSG_DONTWAIT);
            // Readiness may prove false or a signal may interrupt; going back to Wait keeps the
            // deadline and cancelling in force.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n < 0)
                throw std::runtime_error(std::string("Reading from the authentication proxy: ") +
                                         std::strerror(errno));
            if (n == 0) {
                if (reply.empty())
                    throw std::runtime_error("The authentication proxy closed without an answer");
                break;  // a last line without its line feed
            }
            reply.append(buf, size_t(n));
            const size_t nl = reply.find('\n');
            if (nl != std::string::npos) {
                // Anything after the first line feed is dropped: "a^b\r\nrest" becomes "a^b\r"
                // here and "a^b" after the loop.
                reply.resize(nl);
                break;
            }
            // Checked after appending, so at most 4096 + 512 = 4608 bytes are held.
            if (reply.size() > kMaxReply)
                throw std::runtime_error("The authentication proxy's answer is too long");
        }
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
        return reply;
    }

private:
    Fd m_fd;
    AuthProxyConfig m_config;
};

std::unique_ptr<AuthProxy> ConnectLocal(const AuthProxyConfig& config) {
    std::string why;
    // The path has to leave room for a closing zero byte, which the zero-filled address supplies;
    // with the 108 bytes of Linux that allows 107 characters.
    if (config.localSocket.empty() || config.localSocket.size() >= sizeof(sockaddr_un{}.sun_path))
        throw std::runtime_error("No usable local authentication proxy socket is configured");
    // Checked before connecting, so nothing is sent to a socket in a refused folder.
    if (!SafeSocketFolder(config.localSocket, &why)) throw std::runtime_error(why);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, config.localSocket.data(), config.localSocket.size());
    const auto deadline = Clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);
    const int fd =
        ConnectTo(reinterpret_cast<sockaddr*>(&a), sizeof a, config.cancelFd, deadline, &why);
    if (fd < 0) throw std::runtime_error(config.localSocket + ": " + why);
    return std::make_unique<SocketProxy>(fd, config);
}

// "host", "host:port" or "[v6]:port" into its parts; false when the port is not a number.
bool SplitHostPort(const std::string& name, int defaultPort, std::string* host, int* port) {
    std::string h = name, p;
    if (!h.empty() && h[0] == '[') {
        const size_t close = h.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < h.size()) {
            if (h[close + 1] != ':') return false;
            p = h.substr(close + 2);
        }
        // "[::1]:9400" gives host "::1" and port text "9400"; the brackets keep the address's own
        // colons apart from the port's.
        h = h.substr(1, close - 1);
    } else {
        const size_t colon = h.rfind(':');
        // Only a single colon separates a port. A bare "::1" has several and stays whole as the
        // host, with the default port.
        if (colon != std::string::npos && h.find(':') == colon) {
            p = h.substr(colon + 1);
            h = h.substr(0, colon);
        }
    }
    *port = defaultPort;
    if (!p.empty()) {
        // Five digits at most keep std::stoi from overflowing; 99999 gets through here and fails
        // the range check at the end.
        if (p.size() > 5) return false;
        for (char c : p)
            if (c < '0' || c > '9') return false;
        *port = std::stoi(p);
    }
    *host = h;
    return !h.empty() && *port >= 1 && *port <= 65535;
}

std::unique_ptr<AuthProxy> ConnectRemote(const std::string& name, const AuthProxyConfig& config) {
    std::string host;
    int port = 0;
    if (!SplitHostPort(name, config.defaultPort, &host, &port))
        throw std::runtime_error("Not a proxy server name: " + name);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) throw std::runtime_error(host + ": " + ::gai_strerror(rc));
    // The addresses are tried in the resolver's order under one shared deadline: with 10000 ms, 7
    // seconds spent on the first leave 3 for the next. If none connects, the reason reported is
    // that of the last attempt.
    const auto deadline = Clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* ai = res; ai && fd < 0; ai = ai->ai_next)
        fd = ConnectTo(ai->ai_addr, ai->ai_addrlen, config.cancelFd, deadline, &why);
    ::freeaddrinfo(res);
    if (fd < 0) throw std::runtime_error(name + ": " + why);
    return std::make_unique<SocketProxy>(fd, config);
}

}  // namespace

std::string ComputerName() {
    // Zero-filled, with the last byte withheld from gethostname, so even a cut-off name is
    // terminated.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string WorkstationUserName() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    // pw_name points into buf, so it is copied into the returned string before buf goes.
    return found->pw_name ? found->pw_name : "";
}

bool NamedLikeThisComputer(const std::string& proxyServer, const std::string& computerName) {
    // An empty name would be a prefix of anything and make each proxy look local.
    if (computerName.empty()) return false;
    // With the computer "desk1", "DESK1:9300" matches on its first five characters, so a port does
    // not disturb the rule; the shorter "desk" does not match.
    return Upper(proxyServer.substr(0, computerName.size())) == Upper(computerName);
}

std::unique_ptr<AuthProxy> CreateAuthProxy(const std::string& proxyServer,
                                           const AuthProxyConfig& config) {
    // A local match uses the configured socket path and ignores a port given in the name.
    if (NamedLikeThisComputer(proxyServer, ComputerName())) return ConnectLocal(config);
    return ConnectRemote(proxyServer, config);
}

}  // namespace kmq
