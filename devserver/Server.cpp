/*
 * Accepts workstation connections on one thread and passes each through a queue to a pool of
 * serving threads. A serving thread answers the handshake on the first connection, closes it,
 * connects back to the port the workstation named, and answers calls on that second connection
 * until a goodbye, an error or a time limit ends it. m_mutex guards the record that admission
 * control and the serving thread share for a connection; m_poolMutex guards the queue, the thread
 * list and the thread counts. listen() has to succeed before run(), which returns only after the
 * serving threads have been joined.
 */
#include "devserver/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include "broker/WaitReady.h"
#include "broker/WireCodec.h"
#include "devserver/ArenaGrowth.h"
#include "devserver/Log.h"
#include "devserver/Store.h"

namespace devserver {
namespace {

using Clock = std::chrono::steady_clock;

// Room for a whole training room connecting at once: a full queue drops the connect, and the
// workstation's system tries again only a second later.
constexpr int kListenBacklog = 512;

// The answer to the goodbye, after which the server closes the connection.
constexpr const char kGoodbyeText[] = "#BYE#";

// A family other than IPv4 and IPv6 gives "?". The text has no port, so admitConnection can use it
// to count the connections of one address.
std::string AddressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = "?";
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf,
                    sizeof buf);
    return buf;
}

int PortOf(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    if (sa->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    return 0;
}

std::string Endpoint(const sockaddr* sa) {
    const std::string a = AddressText(sa);
    const std::string p = std::to_string(PortOf(sa));
    return sa->sa_family == AF_INET6 ? "[" + a + "]:" + p : a + ":" + p;
}

// Outcome of one wait on a socket.
enum class Io { Ok, Closed, TimedOut, Stopped, Failed };

// Never gives Io::Closed: a wait cannot tell that the peer has closed, only the recv in RecvSome
// can.
Io ToIo(kmq::WaitResult w) {
    switch (w) {
        case kmq::WaitResult::Ready:
            return Io::Ok;
        case kmq::WaitResult::TimedOut:
            return Io::TimedOut;
        case kmq::WaitResult::Cancelled:
            return Io::Stopped;
        case kmq::WaitResult::Failed:
            break;
    }
    return Io::Failed;
}

// Waits until fd is ready for events, the deadline passes, or the stop pipe is written.
Io WaitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    return ToIo(kmq::WaitReady(fd, events, deadline, stopFd));
}

// Sends within timeoutSeconds, and before notAfter.
Io SendAll(int fd, std::string_view data, int stopFd, int timeoutSeconds,
           Clock::time_point notAfter = Clock::time_point::max()) {
    // The timeout becomes one fixed point in time for the whole send, so a peer that takes the
    // data in small pieces gains no extra time. The default notAfter is the largest time there is
    // and leaves the timeout alone to decide.
    const auto deadline = std::min(notAfter, Clock::now() + std::chrono::seconds(timeoutSeconds));
    return ToIo(kmq::SendAll(fd, data, deadline, stopFd));
}

// Receives what is there (at most cap bytes) into buf; *got is the count.
Io RecvSome(int fd, char* buf, size_t cap, size_t* got, int stopFd, Clock::time_point deadline) {
    // The deadline is absolute, so another round of this loop does not extend it. MSG_DONTWAIT
    // matters because the accepted socket is a blocking one: if poll reports data and none is
    // there, recv returns EAGAIN and the wait, which also watches the stop pipe, starts again.
    for (;;) {
        const Io w = WaitFor(fd, POLLIN, stopFd, deadline);
        if (w != Io::Ok) return w;
        const ssize_t n = ::recv(fd, buf, cap, MSG_DONTWAIT);
        if (n > 0) {
            *got = size_t(n);
            return Io::Ok;
        }
        // Zero means the peer closed in an orderly way. That holds only while cap is above 0,
        // since a receive into an empty buffer returns 0 as well.
        if (n == 0) return Io::Closed;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return errno == ECONNRESET ? Io::Closed : Io::Failed;
    }
}

// A loopback address other than the workstation's, for a call-back from a stranger; empty
// when the workstation is not on IPv4 loopback.
std::string StrangerAddress(const sockaddr* workstation) {
    if (workstation->sa_family != AF_INET) return {};
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(workstation)->sin_addr.s_addr);
    if ((a >> 24) != 127) return {};
    return a == 0x7f000002 ? "127.0.0.3" : "127.0.0.2";
}

// The text for Failed comes from errno as it stands now, so call this before anything else can
// overwrite errno.
const char* IoText(Io io) {
    switch (io) {
        case Io::Ok:
            return "ok";
        case Io::Closed:
            return "connection closed";
        case Io::TimedOut:
            return "timed out";
        case Io::Stopped:
            return "server stopping";
        case Io::Failed:
            return std::strerror(errno);
    }
    return "?";
}

}  // namespace

Server::Server(ServerOptions options)
    : m_options(std::move(options)),
      m_faults(m_options.fault),
      m_hashing(m_options.hashThreads, size_t(m_options.maxWorkstations), m_options.hasherProgram),
      m_guard(m_options.lockout) {
    // Both ends are close-on-exec, so a program started by this process does not inherit them.
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    m_settings.brokerTimeout = m_options.brokerTimeout;
    m_settings.sharedReviews = m_options.sharedReviews;
    m_settings.accessKey = m_options.accessKey;
    // Sessions get pointers to the server's own guard and hashing objects, so no session may
    // outlive the server. The destructor keeps this by joining the serving threads before any
    // member is destroyed.
    m_settings.guard = &m_guard;
    m_settings.hashing = &m_hashing;
    m_settings.stopFd = m_stopPipe[0];
}

Server::~Server() {
    // The threads hold plain pointers to Worker records and wait on the stop pipe, so they are
    // joined before the records are freed and the pipe is closed. After a completed run() both
    // lists are already empty and these two calls do nothing.
    reapServing(true);
    reapWorkers(true);
    if (m_listen >= 0) ::close(m_listen);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

// Binds and listens, and returns the port really in use. m_listen, m_port and m_settings.port are
// set only at the end, so a failure leaves them as they were.
int Server::listen() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Address and port must both be numeric, so no name look-up can delay the start or choose an
    // unexpected address.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(m_options.port);
    const int rc = ::getaddrinfo(m_options.bindAddress.c_str(), port.c_str(), &hints, &res);
    if (rc != 0)
        throw std::runtime_error("--bind " + m_options.bindAddress + ": not a numeric address (" +
                                 ::gai_strerror(rc) + ")");
    const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(res);
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
        // Taken before the clean-up, because freeaddrinfo and close may change errno.
        const std::string why = std::strerror(errno);
        ::freeaddrinfo(res);
        ::close(fd);
        throw std::runtime_error("cannot listen on " + m_options.bindAddress + ":" + port + ": " +
                                 why);
    }
    ::freeaddrinfo(res);
    // With port 0 the system picks a free port; asking the socket is how the real number becomes
    // known to the caller and to the sessions.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    m_listen = fd;
    m_port = PortOf(reinterpret_cast<sockaddr*>(&ss));
    m_settings.port = m_port;
    return m_port;
}

// Asks the socket and not the options, so a port the system picked shows up as its real number.
std::string Server::listeningText() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&ss), &len);
    return Endpoint(reinterpret_cast<sockaddr*>(&ss));
}

void Server::reapWorkers(bool all) {
    // A connection's record is no longer touched once it is done; all: every serving thread
    // has been joined.
    std::lock_guard lock(m_mutex);
    m_workers.remove_if([all](const std::unique_ptr<Worker>& w) { return all || w->done; });
}

// The caller holds m_poolMutex. That also holds the new thread back at its first lock until
// t->thread is assigned and the counts are right.
void Server::startServingThread(bool atStart) {
    m_serving.push_back(std::make_unique<ServingThread>());
    ServingThread* t = m_serving.back().get();
    try {
        t->thread = std::thread(&Server::servingLoop, this, t, atStart);
    } catch (...) {
        // No thread came into being, so its record goes again and m_running stays unchanged;
        // reapServing could not join a record without a thread.
        m_serving.pop_back();
        throw;
    }
    ++m_running;
}

// Takes connections from the queue one after another. m_free counts idle threads not yet promised
// to a queued connection, and m_unpromised counts queued connections for which no thread could be
// found or started. With m_kept 8 and all 8 busy, a ninth connection starts a ninth thread; the
// first of the nine to finish with nothing unpromised sees 9 > 8 and ends, whichever one it is.
void Server::servingLoop(ServingThread* self, bool atStart) {
    // Before any workstation is served; a thread started for one grows its arena as it goes.
    if (atStart) GrowThreadArena();
    std::string buf(16384, '\0');  // kept from connection to connection
    std::unique_lock lock(m_poolMutex);
    for (;;) {
        // Stopping does not skip the queue: connections still in it are taken and served, which
        // ends quickly once the stop pipe is written, and so their sockets get closed.
        m_poolWake.wait(lock, [&] { return m_poolStopping || !m_pending.empty(); });
        if (m_pending.empty()) break;  // stopping, and nothing left to answer
        Pending p = std::move(m_pending.front());
        m_pending.pop_front();
        // Serving lasts as long as the workstation stays connected, so it must run without the
        // lock; otherwise no other thread could take a connection and dispatch would block the
        // accepting thread.
        lock.unlock();
        serveWorkstation(p.fd, p.peer, p.peerLen, p.who, p.worker, buf);
        lock.lock();
        if (m_unpromised > 0)
            --m_unpromised;  // one that found no thread: this one takes it
        else if (m_running > m_kept)
            break;  // started for a connection beyond the kept threads
        else
            ++m_free;
    }
    // Every way out of the loop holds m_poolMutex, so reapServing sees the count and the flag
    // change together.
    --m_running;
    self->done = true;
}

// Queues a connection and makes sure that a thread is bound to come for it: an idle one, a new
// one, or the next one to finish.
void Server::dispatch(Pending p) {
    std::unique_lock lock(m_poolMutex);
    m_pending.push_back(std::move(p));
    // The idle thread is promised here, not when it wakes. If two connections arrive while one
    // thread is idle, the first lowers m_free from 1 to 0 and the second starts a thread, even
    // though the idle one may not have woken yet.
    if (m_free > 0) {
        --m_free;
    } else {
        try {
            startServingThread(false);
        } catch (const std::exception& e) {
            ++m_unpromised;  // served by the next thread that becomes free
            LogLine(std::string("no thread for a new connection: ") + e.what() +
                    "; it waits for one");
        }
    }
    lock.unlock();
    // Woken after the unlock, so that the thread does not run straight into a held lock. A thread
    // started just now needs no wake-up, since it checks the queue before it sleeps.
    m_poolWake.notify_one();
}

// Joins the threads that have ended or, with all, tells the pool to stop and waits for every
// thread.
void Server::reapServing(bool all) {
    std::list<std::unique_ptr<ServingThread>> ended;
    {
        std::lock_guard lock(m_poolMutex);
        if (all) {
            m_poolStopping = true;
            m_poolWake.notify_all();
            ended.splice(ended.end(), m_serving);
        } else {
            for (auto it = m_serving.begin(); it != m_serving.end();) {
                // Taken before the splice, which moves the element to the other list; stepping on
                // from it afterwards would walk through ended instead of m_serving.
                auto next = std::next(it);
                if ((*it)->done) ended.splice(ended.end(), m_serving, it);
                it = next;
            }
        }
    }
    // Joined outside the lock, because a thread needs m_poolMutex to finish its loop; joining
    // under the lock would deadlock.
    for (auto& t : ended) t->thread.join();
}

// Decides whether a new connection gets a slot, closing an older one if need be. The caller holds
// m_mutex. With maxWorkstations 10 and signonReserve 2, at most 8 connections may be waiting to
// sign on. If 5 of those 8 come from A and 3 from B, a newcomer from C is let in and the oldest
// from A goes. If all 10 have signed on, nobody can be closed and the newcomer is refused.
bool Server::admitConnection(const std::string& address, std::string* why) {
    const int unsignedRoom = std::max(1, m_options.maxWorkstations - m_options.signonReserve);
    // Without a limit per address, one address may fill all the room for connections that have not
    // signed on.
    const int peerLimit = m_options.peerSignons > 0 ? m_options.peerSignons : unsignedRoom;
    int active = 0, unsignedCount = 0;
    std::map<std::string, int> byAddress;  // unsigned connections per address
    for (const auto& w : m_workers) {
        // An evicted connection counts as gone at once, although its thread may still be winding
        // down; counting it would evict a second one for the same slot.
        if (w->done || w->evicted) continue;
        ++active;
        if (w->signedOn) continue;
        ++unsignedCount;
        ++byAddress[w->address];
    }
    if (byAddress[address] >= peerLimit) {
        *why =
            std::to_string(peerLimit) + " connections from " + address + " have not signed on yet";
        return false;
    }
    if (active < m_options.maxWorkstations && unsignedCount < unsignedRoom) return true;
    // Full: the oldest unsigned connection of the address that holds the most goes.
    std::string crowded;
    // The comparison below is strict, so among addresses with equal counts the first in the map's
    // text order is chosen.
    int most = 0;
    for (const auto& [a, n] : byAddress)
        if (n > most) {
            most = n;
            crowded = a;
        }
    Worker* victim = nullptr;
    for (const auto& w : m_workers)
        if (!w->done && !w->evicted && !w->signedOn && w->address == crowded &&
            (!victim || w->accepted < victim->accepted))
            victim = w.get();
    // Reached only when no connection is unsigned. unsignedRoom is at least 1, so the total must
    // then have hit maxWorkstations, which is what the message says.
    if (!victim) {
        *why = std::to_string(m_options.maxWorkstations) + " workstations are signed on already";
        return false;
    }
    victim->evicted = true;
    // Shut down, not closed: the serving thread still owns the descriptor, and the shutdown wakes
    // its wait. Between its two sockets fd is -1; then the evicted flag alone counts, and
    // setSocket reports it.
    if (victim->fd >= 0) ::shutdown(victim->fd, SHUT_RDWR);
    LogLine("a connection from " + crowded + " that had not signed on was closed to make room (" +
            std::to_string(unsignedCount) + " connections had not signed on, " +
            std::to_string(most) + " of them from " + crowded + ")");
    return true;
}

// Records which socket admitConnection may shut down, and returns false if the connection was
// evicted meanwhile. Pass -1 before closing a socket: the system may reuse the number at once, and
// an eviction would then hit someone else's connection.
bool Server::setSocket(Worker* w, int fd) {
    std::lock_guard lock(m_mutex);
    w->fd = fd;
    return !w->evicted;
}

void Server::run(int stopFd) {
    // Twice the processors by default: enough to take a room's connections as fast as they
    // come; all of the slots at once took 200 workstations' handshakes in a few milliseconds,
    // and their first calls then queued on every processor behind each other.
    const int perProcessors = 2 * int(std::max(1u, std::thread::hardware_concurrency()));
    m_kept = m_options.servingThreads > 0 ? m_options.servingThreads
                                          : std::min(m_options.maxWorkstations, perProcessors);
    {
        // Held over the whole start, so that no thread can look at the queue or the counts before
        // m_free is set.
        std::lock_guard lock(m_poolMutex);
        m_poolStopping = false;
        for (int i = 0; i < m_kept; ++i) startServingThread(true);
        m_free = m_kept;
    }
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {stopFd, POLLIN, 0}};
        // The one-second limit lets finished workers and threads be cleared away even when nobody
        // connects.
        const int r = ::poll(p, 2, 1000);
        if (r < 0 && errno != EINTR) {
            LogLine(std::string("poll: ") + std::strerror(errno));
            break;
        }
        reapWorkers(false);
        reapServing(false);
        // Covers the time limit and a poll interrupted by a signal; in neither case is there an
        // event to read from p.
        if (r <= 0) continue;
        if (p[1].revents) break;
        if (!(p[0].revents & POLLIN)) continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                LogLine(std::string("accept: ") + std::strerror(errno));
            continue;
        }
        const std::string who =
            "ws" + std::to_string(++m_counter) + " " + Endpoint(reinterpret_cast<sockaddr*>(&peer));
        const std::string address = AddressText(reinterpret_cast<sockaddr*>(&peer));
        Worker* w = nullptr;
        {
            std::lock_guard lock(m_mutex);
            std::string why;
            if (!admitConnection(address, &why)) {
                LogLine("[" + who + "] refused: " + why);
                ::close(fd);
                continue;
            }
            // The list holds pointers, so w stays valid while other records come and go. It is
            // freed only after its thread sets done, or after all threads are joined.
            m_workers.push_back(std::make_unique<Worker>());
            w = m_workers.back().get();
            w->address = address;
            // The sign-on time starts here, so time spent waiting in the queue counts against it.
            w->accepted = Clock::now();
            w->fd = fd;
        }
        dispatch(Pending{fd, peer, len, who, w});
    }
    // Every wait of every workstation polls the stop pipe: one byte ends them all.
    const char byte = 1;
    // Written before the joins below, which would otherwise wait for workstations to leave or run
    // into their time limits. The byte must stay unread, so that a thread that begins a wait later
    // still finds the pipe readable.
    while (::write(m_stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    reapServing(true);
    reapWorkers(true);
}

// Takes one connection through its whole life: handshake, call-back, calls. Each step runs only if
// the one before succeeded, and whichever sockets are still open are closed here on every outcome.
void Server::serveWorkstation(int fd, sockaddr_storage peer, socklen_t peerLen,
                              const std::string& who, Worker* self, std::string& buf) {
    const auto signonBy = self->accepted + std::chrono::seconds(m_options.signonTimeout);
    kmq::ServerRequest req;
    FaultKind fault = FaultKind::None;
    int back = -1;
    if (answerHandshake(fd, who, self, signonBy, &req, &fault) &&
        callBack(peer, peerLen, req, fault, who, self, signonBy, &back))
        serveCalls(back, who, self, buf);
    // Withdrawn before the closes, so that no eviction can reach a descriptor number that is
    // already in use elsewhere.
    setSocket(self, -1);
    if (fd >= 0) ::close(fd);
    if (back >= 0) ::close(back);
    // Must come last: from here on the accepting thread may free the record.
    self->done = true;
}

bool Server::answerHandshake(int& fd, const std::string& who, Worker* self,
                             Clock::time_point signonBy, kmq::ServerRequest* req,
                             FaultKind* fault) {
    const int stop = m_stopPipe[0];
    kmq::RequestDecoder decoder;
    // One deadline covers the whole handshake, however many pieces it arrives in. With a handshake
    // limit of 10 seconds and a sign-on limit of 60, a connection that has waited 55 seconds in
    // the queue has 5 left.
    const auto deadline =
        std::min(signonBy, Clock::now() + std::chrono::seconds(m_options.handshakeTimeout));
    char buf[4096];
    kmq::ReadStatus st;
    while ((st = decoder.next(*req)) == kmq::ReadStatus::NeedMore) {
        size_t got = 0;
        const Io io = RecvSome(fd, buf, sizeof buf, &got, stop, deadline);
        if (io != Io::Ok) {
            if (io != Io::Stopped)
                LogLine("[" + who + "] no handshake: " +
                        (io == Io::Closed && decoder.buffered()
                             ? "connection closed inside a message (" +
                                   std::to_string(decoder.buffered()) + " bytes)"
                             : std::string(IoText(io))));
            return false;
        }
        decoder.feed(std::string_view(buf, got));
    }
    if (st == kmq::ReadStatus::Error) {
        LogLine("[" + who + "] bad handshake: " + decoder.error());
        return false;
    }
    // A workstation may say goodbye without ever signing on. It gets its answer, and false ends
    // the connection without a call-back.
    if (req->type == kmq::ServerRequest::Goodbye) {
        SendAll(fd, kmq::EncodeReply(kGoodbyeText), stop, 5);
        return false;
    }
    if (req->type != kmq::ServerRequest::Handshake) {
        LogLine("[" + who + "] bad handshake: a call (" + Printable(req->procedure, 60) +
                ") came before the handshake");
        return false;
    }
    *fault = m_faults.atHandshake() ? m_faults.plan().kind : FaultKind::None;
    // Handshake-lost and no-callback take effect in this method; callback-stranger is handed on
    // through *fault for callBack to act on.
    if (*fault == FaultKind::HandshakeLost) {
        LogLine("[" + who + "] injected fault handshake-lost");
        SendAll(fd, kmq::EncodeReply("(connection lost)"), stop, 10);
        return false;
    }
    if (SendAll(fd, kmq::EncodeReply("accept"), stop, 10) != Io::Ok) {
        LogLine("[" + who + "] could not answer the handshake");
        return false;
    }
    // The workstation closes its first connection itself (abortively); ours is done.
    setSocket(self, -1);
    ::close(fd);
    // fd is a reference to the caller's variable; -1 keeps serveWorkstation from closing the same
    // number a second time.
    fd = -1;
    if (*fault == FaultKind::NoCallback) {
        LogLine("[" + who + "] injected fault no-callback");
        return false;
    }
    return true;
}

bool Server::callBack(const sockaddr_storage& peer, socklen_t peerLen,
                      const kmq::ServerRequest& req, FaultKind fault, const std::string& who,
                      Worker* self, Clock::time_point signonBy, int* back) {
    const int stop = m_stopPipe[0];
    sockaddr_storage target = peer;
    if (target.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(uint16_t(req.port));
    else
        reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(uint16_t(req.port));
    const std::string backTo = Endpoint(reinterpret_cast<sockaddr*>(&target));
    *back = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (*back < 0) {
        LogLine("[" + who + "] socket: " + std::strerror(errno));
        return false;
    }
    if (!setSocket(self, *back)) return false;  // closed to make room meanwhile
    if (fault == FaultKind::CallbackStranger) {
        const std::string stranger = StrangerAddress(reinterpret_cast<sockaddr*>(&target));
        LogLine("[" + who + "] injected fault callback-stranger: calling back from " +
                (stranger.empty() ? std::string("(no other address)") : stranger));
        // The port stays 0, so the system picks one; only the source address is forced.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (stranger.empty() || ::inet_pton(AF_INET, stranger.c_str(), &from.sin_addr) != 1 ||
            ::bind(*back, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            return false;
    }
    // The socket does not block, so EINPROGRESS is the normal start of a connect, and the wait
    // below can obey the deadline and the stop pipe.
    if (::connect(*back, reinterpret_cast<sockaddr*>(&target), peerLen) != 0 &&
        errno != EINPROGRESS) {
        LogLine("[" + who + "] call-back to " + backTo + " failed: " + std::strerror(errno));
        return false;
    }
    const Io w =
        WaitFor(*back, POLLOUT, stop,
                std::min(signonBy, Clock::now() + std::chrono::seconds(m_options.connectTimeout)));
    // A socket becomes writable when the connect fails as well, so a successful wait proves
    // nothing yet; SO_ERROR holds the real outcome.
    int soErr = 0;
    socklen_t soLen = sizeof soErr;
    ::getsockopt(*back, SOL_SOCKET, SO_ERROR, &soErr, &soLen);
    if (w != Io::Ok || soErr != 0) {
        if (w != Io::Stopped)
            LogLine("[" + who + "] call-back to " + backTo +
                    " failed: " + (w != Io::Ok ? IoText(w) : std::strerror(soErr)));
        return false;
    }
    // Sends short replies at once instead of letting the system hold them back to join them with
    // later data.
    const int one = 1;
    ::setsockopt(*back, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    LogLine("[" + who + "] host " + Printable(req.hostName, 60) + ", called back at " + backTo);
    return true;
}

// Answers calls in the order they arrive. One receive can bring several requests, so the inner
// loop empties the decoder before the outer loop waits for more; waiting earlier could leave a
// complete request unanswered.
void Server::serveCalls(int fd, const std::string& who, Worker* self, std::string& buf) {
    const int stop = m_stopPipe[0];
    const auto signonBy = self->accepted + std::chrono::seconds(m_options.signonTimeout);
    bool signedOn = false;
    // Opened by the first call that needs it: a new workstation's first calls (the sign-on
    // setup, keep-alives) need none, and 200 workstations opening at once wait for each other.
    Store db(m_options.dbPath, Store::Deferred{});
    Session session(db, m_settings, who, self->address);
    kmq::RequestDecoder decoder;
    kmq::ServerRequest req;
    for (;;) {
        kmq::ReadStatus st;
        while ((st = decoder.next(req)) == kmq::ReadStatus::Ok) {
            std::string reply;
            if (req.type == kmq::ServerRequest::Goodbye) {
                SendAll(fd, kmq::EncodeReply(kGoodbyeText), stop, 5);
                LogLine("[" + who + "] goodbye");
                return;
            }
            if (req.type == kmq::ServerRequest::Handshake) {
                LogLine("[" + who + "] bad message: a second handshake");
                return;
            }
            // The session never sees this call, so it has no effect on the data; the workstation
            // gets the made-up answer instead. The connection goes on if that answer could be
            // sent.
            if (m_faults.beforeCall(req.procedure)) {
                if (!injectBeforeCall(fd, req.procedure, who)) return;
                continue;
            }
            reply = session.handle(req);
            // Set once and never taken back. The local copy saves taking the lock on each call;
            // the shared one tells admitConnection that this connection can no longer be evicted
            // and has left the unsigned count.
            if (!signedOn && session.signedOn()) {
                signedOn = true;
                std::lock_guard lock(m_mutex);
                self->signedOn = true;
            }
            // The session has already carried out the call here, so the fault touches only the
            // reply.
            if (m_faults.afterCall(req.procedure, reply)) {
                if (!injectAfterCall(fd, req.procedure, reply, who)) return;
                continue;
            }
            const Io io = SendAll(fd, reply, stop, m_options.brokerTimeout,
                                  signedOn ? Clock::time_point::max() : signonBy);
            if (io != Io::Ok) {
                if (io != Io::Stopped) LogLine("[" + who + "] reply not sent: " + IoText(io));
                return;
            }
        }
        if (st == kmq::ReadStatus::Error) {
            LogLine("[" + who + "] bad message: " + decoder.error());
            return;
        }
        size_t got = 0;
        const auto idleBy = Clock::now() + std::chrono::seconds(m_options.brokerTimeout);
        // The idle limit starts afresh with each receive, while the sign-on limit stays fixed.
        // With 300 seconds idle and 60 for sign-on, a workstation silent since second 20 is closed
        // at second 60, not at 320; once it has signed on, only the idle limit counts.
        const bool signonFirst = !signedOn && signonBy < idleBy;
        const Io io =
            RecvSome(fd, buf.data(), buf.size(), &got, stop, signonFirst ? signonBy : idleBy);
        if (io == Io::Ok) {
            decoder.feed(std::string_view(buf.data(), got));
            continue;
        }
        // An eviction reaches this thread as an ordinary closed connection, so the flag is looked
        // at first; otherwise the log would blame the workstation for leaving without goodbye.
        bool evicted = false;
        {
            std::lock_guard lock(m_mutex);
            evicted = self->evicted;
        }
        if (evicted)
            LogLine("[" + who + "] closed to make room for a workstation that signs on");
        else if (io == Io::TimedOut && signonFirst)
            LogLine("[" + who + "] not signed on within " +
                    std::to_string(m_options.signonTimeout) + " seconds: connection closed");
        else if (io == Io::Closed && decoder.buffered())
            LogLine("[" + who + "] bad message: connection closed inside a message (" +
                    std::to_string(decoder.buffered()) + " bytes)");
        else if (io == Io::TimedOut)
            LogLine("[" + who + "] idle for " + std::to_string(m_options.brokerTimeout) +
                    " seconds: connection closed");
        else if (io != Io::Stopped)
            LogLine("[" + who + "] " + IoText(io) + " without goodbye");
        return;
    }
}

// Sends a false answer in place of the call's result. True means that it went out and the
// connection may go on. Kinds other than garbage and error segment are answered with a server
// error.
bool Server::injectBeforeCall(int fd, const std::string& procedure, const std::string& who) {
    const int stop = m_stopPipe[0];
    const FaultKind kind = m_faults.plan().kind;
    LogLine("[" + who + "] injected fault " + FaultName(kind) + " on " + Printable(procedure, 100));
    std::string bytes;
    if (kind == FaultKind::Garbage)
        bytes = m_faults.garbage();
    else if (kind == FaultKind::ErrorSegment)
        bytes = kmq::EncodeReply("", kFaultErrorSegment);
    else
        bytes = kmq::EncodeServerError(kFaultServerError);
    return SendAll(fd, bytes, stop, m_options.brokerTimeout) == Io::Ok;
}

// Spoils the delivery of a reply that is already computed. False makes serveCalls end the
// connection, as the dropped and cut replies need; only a delayed reply that was sent returns
// true.
bool Server::injectAfterCall(int fd, const std::string& procedure, const std::string& reply,
                             const std::string& who) {
    const int stop = m_stopPipe[0];
    const FaultKind kind = m_faults.plan().kind;
    const std::string what =
        std::string("injected fault ") + FaultName(kind) + " on " + Printable(procedure, 100);
    if (kind == FaultKind::DropAfterCommit) {
        LogLine("[" + who + "] " + what + ": connection closed without the reply");
        return false;
    }
    if (kind == FaultKind::CutReply) {
        // Integer division: of a 101-byte reply 50 bytes go out, so the message always stays
        // incomplete.
        SendAll(fd, std::string_view(reply).substr(0, reply.size() / 2), stop, 5);
        LogLine("[" + who + "] " + what + ": connection closed after " +
                std::to_string(reply.size() / 2) + " of " + std::to_string(reply.size()) +
                " bytes");
        return false;
    }
    // Slow: the reply goes out once the delay has passed (or not at all when stopping).
    LogLine("[" + who + "] " + what + ": reply held back " +
            std::to_string(m_faults.plan().delayMs) + " ms");
    const auto until = Clock::now() + std::chrono::milliseconds(m_faults.plan().delayMs);
    // Here the stop pipe itself is the descriptor waited for, so running into the time limit is
    // the normal outcome. Anything else means stopping or a failed wait, and the reply is dropped.
    if (kmq::WaitReady(stop, POLLIN, until) != kmq::WaitResult::TimedOut) return false;
    if (SendAll(fd, reply, stop, m_options.brokerTimeout) != Io::Ok) return false;
    LogLine("[" + who + "] " + what + ": late reply sent");
    return true;
}

}  // namespace devserver
