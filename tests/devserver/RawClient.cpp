/*
 * Plays the client in the broker's call-back handshake over plain sockets, then trades messages on
 * the connection the server opens in return. The constructor has to finish the whole exchange:
 * listen, connect, announce, drop the first connection, accept the call-back. The accepted socket,
 * m_fd, carries all later traffic. Calls go out through sendRaw and come back through readReply,
 * one reply per request, with m_reader keeping its state between them. Failures surface as
 * std::runtime_error.
 */
#include "tests/devserver/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "broker/Hash.h"
#include "broker/WaitReady.h"

namespace kmqtest {
namespace {

constexpr int kWaitMs = 30000;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }
// Reads errno, so call it straight after the system call that failed.
[[noreturn]] void FailSys(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

sockaddr_in Addr(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) Fail("bad address " + ip);
    return a;
}

// Port 0 lets the kernel choose a free port; getsockname then reports the real number through
// boundPort.
int ListenOn(const std::string& ip, int port, int* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Addr(ip, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) FailSys("bind " + ip);
    if (::listen(fd, 4) != 0) FailSys("listen");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *boundPort = ntohs(a.sin_port);
    return fd;
}

// False covers a failed wait as well as a time-out.
bool Readable(int fd, int ms) {
    return kmq::WaitReady(fd, POLLIN, kmq::WaitClock::now() + std::chrono::milliseconds(ms)) ==
           kmq::WaitResult::Ready;
}

void SendAll(int fd, const std::string& bytes) {
    if (kmq::SendAll(fd, bytes, kmq::kNoDeadline) != kmq::WaitResult::Ready) FailSys("send");
}

// The reader is asked before the socket, so a reply already buffered by an earlier recv comes back
// without waiting. The deadline covers the whole reply: one that trickles in still has to be
// complete within 30 seconds.
kmq::Reply ReadOne(int fd, kmq::ReplyReader& reader) {
    kmq::Reply r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        const kmq::ReadStatus st = reader.next(r);
        if (st == kmq::ReadStatus::Ok) return r;
        if (st == kmq::ReadStatus::Error) Fail("reply: " + reader.error());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !Readable(fd, int(left))) Fail("no reply in time");
        char buf[8192];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) Fail("connection closed before the reply ended");
        reader.feed(std::string_view(buf, size_t(n)));
    }
}

}  // namespace

bool WaitUntil(const std::function<bool()>& cond) {
    for (int i = 0; i < kWaitMs / 20; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the final sleep: 30000 / 20 gives 1500 rounds, and the condition may
    // come true during the last one.
    return cond();
}

RawClient::RawClient(int serverPort, Options o) {
    if (o.announce.empty()) o.announce = o.source;
    int port = 0;
    const int own = ListenOn(o.source, 0, &port);
    int other = -1;
    if (o.announce != o.source) {
        int samePort = 0;
        // The handshake carries a single port, so the second listener must sit on the same number
        // at the announced address; if that is taken there, the constructor throws.
        other = ListenOn(o.announce, port, &samePort);
    }
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before connecting fixes the address the server sees as the peer; port 0 leaves just
    // the port to the kernel.
    sockaddr_in src = Addr(o.source, 0);
    if (::bind(first, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) FailSys("bind source");
    sockaddr_in srv = Addr("127.0.0.1", serverPort);
    if (::connect(first, reinterpret_cast<sockaddr*>(&srv), sizeof srv) != 0) FailSys("connect");
    socklen_t len = sizeof src;
    ::getsockname(first, reinterpret_cast<sockaddr*>(&src), &len);
    char ip[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &src.sin_addr, ip, sizeof ip);
    m_firstEndpoint = std::string(ip) + ":" + std::to_string(ntohs(src.sin_port));

    // The listeners are already up here, so even an immediate call-back finds an open port.
    SendAll(first, kmq::BuildHandshake(o.announce, port, "rawclient"));
    kmq::ReplyReader r;
    const kmq::Reply hs = ReadOne(first, r);
    if (hs.text() != "accept") Fail("handshake answered '" + std::string(hs.text()) + "'");
    // Close the first connection the way the broker does: abortively.
    linger lg{1, 0};
    ::setsockopt(first, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::close(first);

    // The call-back comes to either listener; the own one is taken when both are called.
    const auto until = kmq::WaitClock::now() + std::chrono::milliseconds(kWaitMs);
    // With two listeners, own is passed as the cancelling descriptor: Ready means the announced
    // address was called, Cancelled the source address. With one listener, Ready means own.
    const kmq::WaitResult w =
        other >= 0 ? kmq::WaitReady(other, POLLIN, until, own) : kmq::WaitReady(own, POLLIN, until);
    if (w == kmq::WaitResult::TimedOut || w == kmq::WaitResult::Failed) Fail("no call-back");
    const bool onOwn = other < 0 || w == kmq::WaitResult::Cancelled;
    m_calledBackOn = onOwn ? "source" : "announce";
    m_fd = ::accept(onOwn ? own : other, nullptr, nullptr);
    ::close(own);
    if (other >= 0) ::close(other);
    if (m_fd < 0) FailSys("accept");
}

RawClient::~RawClient() {
    if (m_fd >= 0) ::close(m_fd);
}

RawReply RawClient::readReply() {
    const kmq::Reply r = ReadOne(m_fd, m_reader);
    RawReply out{r.segment1, std::string(r.text()), {}};
    kmq::SplitLines(out.text, out.lines);
    return out;
}

// Parameters keep their positions from 0, and list lines get their index as subscript: {"a", "b"}
// is stored as "0" = a, "1" = b.
RawReply RawClient::call(const std::string& procedure, std::vector<RawParam> params) {
    kmq::TParams tp;
    for (size_t i = 0; i < params.size(); ++i) {
        kmq::TParamRecord& rec = tp[int(i)];
        rec.Kind = params[i].kind;
        rec.Value = params[i].value;
        for (size_t j = 0; j < params[i].lines.size(); ++j)
            rec.Mult.SetValue(std::to_string(j), params[i].lines[j]);
    }
    sendRaw(std::string(kmq::kFrameMarker) + kmq::BuildCallMessage(procedure, "1.108", tp));
    return readReply();
}

std::vector<std::string> RawClient::lines(const std::string& procedure,
                                          std::vector<RawParam> params) {
    // An error reply becomes an exception here; use call() to inspect it instead.
    RawReply r = call(procedure, std::move(params));
    if (!r.error.empty()) throw std::runtime_error(procedure + " answered the error " + r.error);
    return r.lines;
}

RawReply RawClient::goodbye() {
    sendRaw(kmq::BuildGoodbye());
    return readReply();
}

// Both codes travel as one encrypted parameter, for example "DEMO1234;DEMO1234!". The answer is
// returned unjudged.
std::vector<std::string> RawClient::signOn(const std::string& access, const std::string& verify) {
    return lines("ZPS AV CODE", {Lit(kmq::Encrypt(access + ";" + verify))});
}

void RawClient::signOnWithContext(const std::string& access, const std::string& verify) {
    const auto av = signOn(access, verify);
    // No lines at all counts as a refusal, just like a first line of "0".
    if (av.empty() || av[0] == "0") throw std::runtime_error("sign-on of " + access + " refused");
    const auto ctx = lines("KMQ CREATE CONTEXT", {Lit(kmq::Encrypt("QELD PATIENT REVIEW"))});
    if (ctx != std::vector<std::string>{"1"}) throw std::runtime_error("context refused");
}

void RawClient::sendRaw(const std::string& bytes) { SendAll(m_fd, bytes); }

// Closes the sending direction only; replies can still be read.
void RawClient::shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

// Discards whatever still arrives, bypassing m_reader, so read any wanted reply first. A reset
// counts as closed, like an orderly end.
bool RawClient::waitClosed() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Readable(m_fd, 200)) continue;
        char buf[4096];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
        if (n < 0 && errno != EINTR) return true;
    }
    return false;
}

}  // namespace kmqtest
