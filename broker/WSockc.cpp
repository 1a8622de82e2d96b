#include "broker/WSockc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "broker/Rpcberr.h"
#include "broker/SocketOwner.h"
#include "broker/UiHooks.h"
#include "broker/WaitReady.h"
#include "broker/WireCodec.h"

namespace kmq {

BrokerUi& Ui() {
    static BrokerUi ui;
    return ui;
}

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds g_unit{1000};
// Each open connection's exchange state. Replies of cancelled exchanges still on their way
// arrive, in order, before the reply of the next call and are thrown away.
struct Connection {
    ReplyReader reader;
    int staleReplies = 0;
    bool callInterrupted = false;  // an exchange was cancelled; the next one drains first
    bool debugMode = false;        // no deadline at all
    int timeLimitSeconds = 30;     // the current (or next) exchange's limit
    bool exchangeActive = false;
    Clock::time_point exchangeStart;
    // A listed connection's socket blocks for reads (sends and reads that must not wait say
    // MSG_DONTWAIT), with a receive time-out a little inside the exchange's time limit: the
    // first wait for a reply is then the receive itself, one system call instead of two.
    bool blocking = false;
    long receiveTimeoutMs = -1;  // as set on the socket; -1 not set
};
std::map<int, std::unique_ptr<Connection>> g_open;  // sockets opened and not yet closed
// Exchanges on a socket that is not (or no longer) an open connection: the handshake's,
// or a call on a socket whose connection closed under it.
Connection g_unlisted;

Connection& StateOf(int fd) {
    auto it = g_open.find(fd);
    return it == g_open.end() ? g_unlisted : *it->second;
}
constexpr size_t kChunk = 32767;

struct BusyCursor {
    bool shown = false;
    explicit BusyCursor(bool want) {
        if (want && Ui().busyCursor) {
            Ui().busyCursor(true);
            shown = true;
        }
    }
    void restore() {
        if (shown && Ui().busyCursor) Ui().busyCursor(false);
        shown = false;
    }
    ~BusyCursor() { restore(); }
};

[[noreturn]] void Fail(const std::string& action, int err) {
    SetLastSocketError(WsaCodeFromErrno(err));
    RaiseBrokerError(action, 0);
}

// The exchange on conn was cut off at its deadline: the next exchange drains first.
[[noreturn]] void Interrupted(Connection& conn, const std::string& action) {
    conn.callInterrupted = true;
    SetLastSocketError(kWsaEINTR);
    RaiseBrokerError(action, 0);
}

// The deadline of conn's current exchange, or none in debug mode.
bool Deadline(const Connection& conn, Clock::time_point& at) {
    if (conn.debugMode || !conn.exchangeActive) return false;
    auto limit =
        conn.timeLimitSeconds > 0 ? g_unit * conn.timeLimitSeconds : std::chrono::milliseconds(100);
    at = conn.exchangeStart + limit;
    return true;
}

Clock::time_point DeadlineOf(const Connection& conn) {
    Clock::time_point at;
    return Deadline(conn, at) ? at : kNoDeadline;
}

// Waits until fd is ready for `events` or the exchange's deadline passes (false). A failed
// wait counts as ready: the following call reports the error.
bool WaitFor(int fd, short events, const Connection& conn) {
    return WaitReady(fd, events, DeadlineOf(conn)) != WaitResult::TimedOut;
}

bool DeadlinePassed(const Connection& conn) {
    Clock::time_point at;
    return Deadline(conn, at) && Clock::now() >= at;
}

// The socket does not block: the bytes go at once, and a wait (against the exchange's
// deadline) comes only when the socket's buffer is full.
void SendFrame(int fd, std::string_view data, Connection& conn) {
    switch (SendAll(fd, data, DeadlineOf(conn))) {
        case WaitResult::Ready:
            return;
        case WaitResult::TimedOut:
        case WaitResult::Cancelled:
            Interrupted(conn, "send");
        case WaitResult::Failed:
            Fail("send", errno);
    }
}

// How long before the exchange's deadline a blocking receive gives up: more than the
// kernel's rounding of the time-out up to its clock tick.
constexpr long kReceiveMarginMs = 10;

// True when a blocking receive on conn's socket ends before the exchange's deadline: the
// socket's receive time-out is set (once per time limit) to the limit less the margin, and
// is used only while at least that much of the limit is left.
bool CanBlockForReply(int fd, Connection& conn) {
    if (!conn.blocking) return false;
    long wantMs = 0;  // no time-out: debug mode has no deadline
    Clock::time_point at;
    if (Deadline(conn, at)) {
        wantMs = static_cast<long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(at - conn.exchangeStart)
                         .count()) -
                 kReceiveMarginMs;
        if (wantMs <= 0) return false;
        if (Clock::now() + std::chrono::milliseconds(wantMs) > at) return false;
    }
    if (conn.receiveTimeoutMs != wantMs) {
        timeval tv{wantMs / 1000, static_cast<suseconds_t>((wantMs % 1000) * 1000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
        conn.receiveTimeoutMs = wantMs;
    }
    return true;
}

// One read into the reader: >0 bytes read, 0 closed by the peer, -1 deadline passed.
// waitFirst: wait for the socket before reading (the reply is not there yet); otherwise read
// at once, as while a large reply streams in, and wait only when nothing has arrived. Both
// give up once the exchange's deadline has passed. A wait may be the blocking receive itself
// (CanBlockForReply).
ssize_t ReadSome(int fd, Connection& conn, bool waitFirst) {
    ReplyReader& reader = conn.reader;
    for (;;) {
        int flags = MSG_DONTWAIT;
        if (waitFirst && CanBlockForReply(fd, conn))
            flags = 0;  // the receive waits, within the deadline
        else if (waitFirst ? !WaitFor(fd, POLLIN, conn) : DeadlinePassed(conn))
            return -1;
        const ssize_t n = ::recv(fd, reader.prepare(kChunk), kChunk, flags);
        if (n >= 0) {
            reader.commit(static_cast<size_t>(n));
            return n;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (flags == 0 && DeadlinePassed(conn)) return -1;
            waitFirst = true;
            continue;
        }
        Fail("recv", errno);
    }
}

void SetAbortiveLinger(int fd) {
    linger l{1, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
        Fail("setsockopt (connect)", errno);
}

void MakeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string Dotted(const in_addr& a) {
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// Name or dotted address to an IPv4 address. An unresolvable name keeps INADDR_NONE and
// fails at the connect, as a dotted conversion of it would.
in_addr ResolveServer(const std::string& server) {
    in_addr a{};
    if (::inet_pton(AF_INET, server.c_str(), &a) == 1) return a;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(server.c_str(), nullptr, &hints, &res) == 0 && res) {
        a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        ::freeaddrinfo(res);
        return a;
    }
    a.s_addr = INADDR_NONE;
    return a;
}

struct FdGuard {
    int fd = -1;
    explicit FdGuard(int f) : fd(f) {}
    ~FdGuard() {
        if (fd >= 0) ::close(fd);
    }
    int release() {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool IsLoopback(in_addr a) { return (ntohl(a.s_addr) >> 24) == 127; }

// Accepts the server's call-back: only from serverAddr, within the exchange's limit. With a
// loopback server, also only from a socket of serverOwner (the account owning the server's
// end of the first connection): another local account could otherwise reach the announced
// port first and play the server.
int AcceptCallback(int listenFd, in_addr serverAddr, std::optional<uid_t> serverOwner,
                   int timeLimit, bool debugMode) {
    const auto deadline = debugMode ? kNoDeadline : Clock::now() + g_unit * std::max(timeLimit, 1);
    for (;;) {
        const WaitResult w = WaitReady(listenFd, POLLIN, deadline);
        if (w == WaitResult::TimedOut) {
            SetLastSocketError(10060);  // WSAETIMEDOUT
            RaiseBrokerError("accept", 0);
        }
        if (w == WaitResult::Failed) Fail("accept", errno);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept(listenFd, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            Fail("accept", errno);
        }
        if (peer.sin_addr.s_addr == serverAddr.s_addr) {
            if (!serverOwner) return fd;
            sockaddr_in ours{};
            socklen_t ol = sizeof ours;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &ol) == 0 &&
                LocalSocketOwner(peer, ours) == serverOwner)
                return fd;
        }
        // Someone other than the server called: refuse and keep waiting.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
}

}  // namespace

void SetTimeLimitUnit(std::chrono::milliseconds unit) { g_unit = unit; }

bool IsConnectionOpen(int socket) { return g_open.count(socket) > 0; }

bool CallInterrupted(int socket) { return StateOf(socket).callInterrupted; }

void SetNextTimeLimit(int socket, int seconds) {
    auto it = g_open.find(socket);
    if (it != g_open.end()) it->second->timeLimitSeconds = seconds;
}

// clang-format off
int WsaCodeFromErrno(int err) {
    switch (err) {
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE: return 10024;
        case EWOULDBLOCK: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        case EPIPE: return 10054;
        case ENOBUFS: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETOOMANYREFS: return 10059;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case EUSERS: return 10068;
        case EDQUOT: return 10069;
        case ESTALE: return 10070;
        case EREMOTE: return 10071;
        default: return err;
    }
}
// clang-format on

OpenResult OpenConnection(bool debugMode, const std::string& server, int port, int timeLimit) {
    BusyCursor cursor(true);
    // The handshake runs on a socket that is no open connection yet.
    g_unlisted.callInterrupted = false;
    g_unlisted.timeLimitSeconds = timeLimit;
    g_unlisted.exchangeActive = false;
    g_unlisted.debugMode = debugMode;
    g_unlisted.staleReplies = 0;
    g_unlisted.reader.reset();

    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) Fail("gethostname (local)", errno);

    const in_addr serverAddr = ResolveServer(server);
    FdGuard conn(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (conn.fd < 0) Fail("socket", errno);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr = serverAddr;
    if (serverAddr.s_addr == INADDR_NONE) {
        SetLastSocketError(11001);  // WSAHOST_NOT_FOUND
        RaiseBrokerError("connect", 0);
    }
    if (port < 1 || port > 65535) {
        // Cut to 16 bits it would name some other port.
        SetLastSocketError(10049);  // WSAEADDRNOTAVAIL
        RaiseBrokerError("connect", 0);
    }
    for (;;) {
        if (::connect(conn.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
        if (errno == EINTR) continue;
        Fail("connect", errno);
    }
    // The server calls back to the address this connection leaves from: on a host with
    // several interfaces (or on loopback) that is the one that can be reached.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(conn.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        Fail("getsockname", errno);

    FdGuard listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) Fail("socket (listening)", errno);
    sockaddr_in bindTo = local;
    bindTo.sin_port = 0;
    if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&bindTo), sizeof bindTo) != 0)
        Fail("bind", errno);
    sockaddr_in bound{};
    len = sizeof bound;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        Fail("getsockname", errno);
    if (::listen(listener.fd, 1) != 0) Fail("listen", errno);
    MakeNonBlocking(listener.fd);

    const std::string address = Dotted(local.sin_addr);
    const int listenPort = ntohs(bound.sin_port);
    const std::string handshake = BuildHandshake(address, listenPort, host);

    if (debugMode && Ui().showDebugInfo) {
        cursor.restore();
        if (Ui().bringAppToFront) Ui().bringAppToFront();
        Ui().showDebugInfo("Start M job D EN^KMQTCP\r\nAddr = " + address +
                           "\r\nPort = " + std::to_string(listenPort));
    }

    // A loopback server's account, from its end of this connection (its local end is our
    // remote one); unknown when the kernel's tables cannot tell, and then the address alone
    // decides, as it must for a remote server.
    std::optional<uid_t> serverOwner;
    if (IsLoopback(serverAddr)) serverOwner = LocalSocketOwner(to, local);

    MakeNonBlocking(conn.fd);
    const std::string reply(Exchange(conn.fd, std::string_view(handshake).substr(5)).text());
    if (reply == "accept") {
        SetAbortiveLinger(conn.fd);
        ::close(conn.release());
        const int fd = AcceptCallback(listener.fd, serverAddr, serverOwner, timeLimit, debugMode);
        MakeNonBlocking(fd);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SetAbortiveLinger(listener.fd);
        ::close(listener.release());
        auto opened = std::make_unique<Connection>();
        opened->debugMode = debugMode;
        opened->timeLimitSeconds = timeLimit;
        g_open[fd] = std::move(opened);
        return {fd, 0};
    }
    if (reply == "(connection lost)") {
        SetAbortiveLinger(conn.fd);
        return {0, kStatusConnectionLost};
    }
    RaiseBrokerError("NetCall", kErrServerError);
}

namespace {

AwaitingReplyHook g_awaitingReply = nullptr;
bool g_inAwaitingReply = false;  // the hook runs; the connection owes its call a reply

// No exchange starts while the hook runs: the frame buffer and the connection belong to the
// call awaited.
void RefuseWhileAwaitingReply() {
    if (!g_inAwaitingReply) return;
    SetLastSocketError(10036);  // WSAEINPROGRESS: another call awaits its reply
    RaiseBrokerError("send", 0);
}

// The call's frame, built in one buffer kept from call to call.
std::string& FrameBuffer() {
    static std::string frame;
    return frame;
}

// Sends frame ("{KMQ}" + message) and reads the reply, its lines into lines when given; a
// call (procedure named) runs the awaiting-reply hook between the two.
Reply ExchangeFrame(int socket, std::string_view frame, LineAssigner* lines,
                    std::string_view procedure = {}) {
    Connection& conn = StateOf(socket);
    conn.exchangeActive = true;
    conn.exchangeStart = Clock::now();
    struct Idle {
        Connection& conn;
        ~Idle() { conn.exchangeActive = false; }
    } idle{conn};
    if (socket <= 0) {
        SetLastSocketError(10038);  // WSAENOTSOCK: never touch descriptor 0
        RaiseBrokerError("send", 0);
    }

    ReplyReader& reader = conn.reader;
    if (!conn.blocking && &conn != &g_unlisted && conn.receiveTimeoutMs == -1) {
        // Once per connection: reads block (see Connection).
        const int flags = ::fcntl(socket, F_GETFL, 0);
        if (flags >= 0 && ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) == 0) conn.blocking = true;
    }
    Reply reply;
    if (conn.callInterrupted || conn.staleReplies > 0) {
        // Drain what stale replies have arrived; each read waits about a tenth of a second.
        const int saved = conn.timeLimitSeconds;
        conn.timeLimitSeconds = 0;
        try {
            while (conn.staleReplies > 0) {
                if (reader.next(reply) == ReadStatus::Ok) {
                    --conn.staleReplies;
                    continue;
                }
                conn.exchangeStart = Clock::now();
                if (ReadSome(socket, conn, true) <= 0) break;
            }
            // Bytes that stopped arriving without an end marker are no reply: left in the
            // reader they would be read as the start of every later reply, so they go, and
            // with them the count of replies owed.
            if (conn.staleReplies > 0 && reader.buffered() > 0) {
                reader.reset();
                conn.staleReplies = 0;
            }
        } catch (const EBrokerError&) {
            // A failed drain read ends the drain; the exchange itself reports what follows.
        }
        conn.callInterrupted = false;
        conn.timeLimitSeconds = saved;
        conn.exchangeStart = Clock::now();
    }

    SendFrame(socket, frame, conn);
    // From here on the server owes a reply; a cancelled read leaves it stale.
    ++conn.staleReplies;
    if (g_awaitingReply && !procedure.empty()) {
        g_inAwaitingReply = true;
        g_awaitingReply(procedure);
        g_inAwaitingReply = false;
    }
    for (bool arriving = false;; arriving = true) {
        // Only this call's own reply (the last one owed) goes into lines.
        const ReadStatus st = reader.next(reply, conn.staleReplies == 1 ? lines : nullptr);
        if (st == ReadStatus::Ok) {
            if (--conn.staleReplies > 0) continue;  // an older call's reply
            break;
        }
        if (st == ReadStatus::Error) {
            reader.reset();
            conn.staleReplies = 0;
            SetLastSocketError(10040);
            RaiseBrokerError("recv", 0);
        }
        const ssize_t n = ReadSome(socket, conn, !arriving);
        if (n < 0) Interrupted(conn, "recv");
        if (n == 0) {
            reader.reset();
            conn.staleReplies = 0;
            SetLastSocketError(10054);  // WSAECONNRESET: the server closed the connection
            RaiseBrokerError("connection lost", 0);
        }
    }
    const std::string_view text = reply.text();
    if (!text.empty() && text[0] == kServerErrorMark)
        RaiseBrokerError(std::string(text.substr(1)), kErrServerError);
    return reply;
}

}  // namespace

Reply Exchange(int socket, std::string_view message) {
    RefuseWhileAwaitingReply();
    std::string frame(kFrameMarker);
    frame.append(message);
    return ExchangeFrame(socket, frame, nullptr);
}

Reply RunCall(int socket, std::string_view name, std::string_view version, int timeLimit,
              TParams& params, LineAssigner* lines) {
    RefuseWhileAwaitingReply();
    StateOf(socket).timeLimitSeconds = timeLimit;
    BusyCursor cursor(name != "KMQ IM HERE");
    std::string& frame = FrameBuffer();
    if (frame.size() < kFrameMarker.size())
        frame.assign(kFrameMarker);
    else
        frame.resize(kFrameMarker.size());  // the marker stays from the call before
    AppendCallMessage(frame, name, version, params);
    return ExchangeFrame(socket, frame, lines, name);
}

void SetAwaitingReplyHook(AwaitingReplyHook hook) { g_awaitingReply = hook; }

void RecycleReply(int socket, Reply&& reply) {
    auto it = g_open.find(socket);
    if (it != g_open.end()) it->second->reader.recycle(std::move(reply), size_t(32) << 20);
}

void CloseConnection(int socket) {
    if (!IsConnectionOpen(socket)) return;
    BusyCursor cursor(true);
    try {
        if (socket > 0) {
            struct Closer {
                int fd;
                ~Closer() {
                    ::close(fd);
                    g_open.erase(fd);
                }
            } closer{socket};
            Exchange(socket, BuildGoodbye().substr(5));
            SetAbortiveLinger(socket);
        }
    } catch (const EBrokerError&) {
        // The goodbye on a connection that is already gone: nothing to report.
    }
}

}  // namespace kmq
