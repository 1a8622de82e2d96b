/*
 * Plays the server side of the protocol on its own thread, one client at a time. run() accepts a
 * connection; serve() answers its handshake, closes it, connects back to the announced port and
 * answers calls there until a goodbye, a requested close, a broken connection or shutdown. The
 * destructor writes one byte to m_wake that is never read, so it ends each later wait for input
 * too. m_mutex guards the recorded calls, the last handshake and the hook, which the test's
 * threads share with the peer's.
 */
#include "tests/support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kmqtest {

ScriptedPeer::ScriptedPeer(Script script, std::string handshakeReply, std::string callBackFrom)
    : m_script(std::move(script)),
      m_handshakeReply(std::move(handshakeReply)),
      m_callBackFrom(std::move(callBackFrom)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listen, 8) != 0)
        throw std::runtime_error("ScriptedPeer cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    // The bind left the port at 0, so the system chose one and getsockname filled it in. Clients
    // can connect from here on, even before the thread accepts.
    m_port = ntohs(a.sin_port);
    if (::pipe(m_wake) != 0) throw std::runtime_error("pipe");
    // Started in the body because m_mutex and the records are declared after m_thread and would
    // not exist yet in the initializer list.
    m_thread = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    ::write(m_wake[1], "x", 1);
    // The join comes before the closes, so the thread never works on a closed descriptor. It also
    // waits for a script or hook that is still running.
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::vector<std::string> ScriptedPeer::procedures() const {
    std::lock_guard lock(m_mutex);
    return m_procs;
}

kmq::ServerRequest ScriptedPeer::lastHandshake() const {
    std::lock_guard lock(m_mutex);
    return m_handshake;
}

std::string ScriptedPeer::lastHandshakeSource() const {
    std::lock_guard lock(m_mutex);
    return m_handshakeSource;
}

// When this returns false, out is left untouched; serve() then holds an empty action and sends
// nothing unless the script answers.
bool ScriptedPeer::StandardReply(const kmq::ServerRequest& req, PeerAction& out) {
    if (req.type == kmq::ServerRequest::Goodbye) {
        out = Reply("");
        return true;
    }
    if (req.procedure == "ZPS SIGNON SETUP") {
        out = Reply("PEER\r\nVOL\r\nUCI\r\n1\r\n0\r\n1");
        return true;
    }
    if (req.procedure == "ZPS GET USER INFO") {
        out = Reply("1\r\nPEER,USER\r\n\r\n1\r\n\r\n\r\n\r\n");
        return true;
    }
    if (req.procedure == "KMQ CREATE CONTEXT" || req.procedure == "KMQ IM HERE") {
        out = Reply("1");
        return true;
    }
    return false;
}

namespace {

bool WaitReadable(int fd, int wakeFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int r = ::poll(p, 2, -1);
        if (r < 0) continue;
        // The wake pipe is checked first, so shutdown wins over waiting data. For fd, revents also
        // reports a hang-up or error, which the following accept or recv then meets.
        if (p[1].revents) return false;
        if (p[0].revents) return true;
    }
}

void SendAll(int fd, const std::string& bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += size_t(n);
    }
}

// Reads one request; false when the connection ended or the bytes are not a request.
bool ReadRequest(int fd, int wakeFd, kmq::RequestDecoder& d, kmq::ServerRequest& req) {
    for (;;) {
        // The decoder is asked before the socket, because an earlier recv may have brought more
        // than one request.
        const kmq::ReadStatus st = d.next(req);
        if (st == kmq::ReadStatus::Ok) return true;
        if (st == kmq::ReadStatus::Error) return false;
        if (!WaitReadable(fd, wakeFd)) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        d.feed(std::string_view(buf, size_t(n)));
    }
}

}  // namespace

void ScriptedPeer::run() {
    for (;;) {
        if (!WaitReadable(m_listen, m_wake[0])) return;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept(m_listen, reinterpret_cast<sockaddr*>(&peer), &len);
        if (fd < 0) continue;
        char addr[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, addr, sizeof addr);
        serve(fd, addr);
        // Counted when the conversation is over, whatever its outcome, so a malformed handshake
        // counts too.
        ++m_served;
    }
}

void ScriptedPeer::setBeforeCallBack(std::function<void(const kmq::ServerRequest&)> hook) {
    std::lock_guard lock(m_mutex);
    m_beforeCallBack = std::move(hook);
}

void ScriptedPeer::serve(int first, const std::string& peerAddress) {
    kmq::RequestDecoder d;
    kmq::ServerRequest hs;
    if (!ReadRequest(first, m_wake[0], d, hs) || hs.type != kmq::ServerRequest::Handshake) {
        ::close(first);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_handshake = hs;
        m_handshakeSource = peerAddress;
    }
    SendAll(first, kmq::EncodeReply(m_handshakeReply));
    // Any other reply is a refusal and ends the conversation without a call-back.
    if (m_handshakeReply != "accept") {
        ::close(first);
        return;
    }
    ::close(first);
    std::function<void(const kmq::ServerRequest&)> hook;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock but run outside it, so the hook can call lastHandshake() without
        // deadlock.
        hook = m_beforeCallBack;
    }
    if (hook) hook(hs);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding before the connect sets the source address the client sees; the port stays 0, so the
    // system picks one.
    if (!m_callBackFrom.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, m_callBackFrom.c_str(), &from.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(hs.port));
    ::inet_pton(AF_INET, peerAddress.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return;
    }
    // A fresh decoder for the second connection, so bytes left over from the first cannot mix in.
    kmq::RequestDecoder calls;
    kmq::ServerRequest req;
    while (ReadRequest(fd, m_wake[0], calls, req)) {
        {
            std::lock_guard lock(m_mutex);
            // Recorded before the answer goes out, so a test that has its reply already finds the
            // call in procedures().
            m_procs.push_back(req.type == kmq::ServerRequest::Goodbye ? "#BYE#" : req.procedure);
        }
        PeerAction act;
        // The script is asked about every call, even one with a standard reply, but its action
        // replaces that reply only if it has bytes or closes. An action with only a delay counts
        // as empty.
        if (!StandardReply(req, act) || m_script) {
            PeerAction scripted = m_script ? m_script(req) : PeerAction{};
            if (!scripted.bytes.empty() || scripted.closeAfter) act = scripted;
        }
        if (act.delayMs > 0) {
            pollfd p{m_wake[0], POLLIN, 0};
            // Sleeps by polling the wake pipe, so the destructor need not wait out a long delay.
            if (::poll(&p, 1, act.delayMs) > 0) break;
        }
        if (act.trickleMs > 0) {
            bool ended = false;
            // The pause comes before each byte, the first included: 5 bytes at 100 ms take about
            // half a second.
            for (size_t i = 0; i < act.bytes.size() && !ended; ++i) {
                pollfd p{m_wake[0], POLLIN, 0};
                ended = ::poll(&p, 1, act.trickleMs) > 0 ||
                        ::send(fd, act.bytes.data() + i, 1, MSG_NOSIGNAL) != 1;
            }
            if (ended) break;
        } else {
            SendAll(fd, act.bytes);
        }
        // With closeAfter and no bytes, the client sees the connection end without a reply.
        if (act.closeAfter || req.type == kmq::ServerRequest::Goodbye) break;
    }
    ::close(fd);
}

}  // namespace kmqtest
