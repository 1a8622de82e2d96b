#pragma once
// The listener: accepts workstations, answers each handshake with "accept", connects back
// to the address the connection came from (never to an address named in the handshake, so
// the server cannot be aimed at a third host) at the port the handshake announced, and
// serves that workstation's calls on the new connection in a thread of its own.
//
// A number of serving threads is started with the server and kept from one connection to
// the next (each with its receive buffer and its allocator arena grown beforehand), so that
// the first workstations of a room signing on at once wait for no thread to be made; a
// connection that finds every kept thread busy gets a thread of its own, which ends with it.
//
// What a connection that has not signed on may hold is bounded: it must sign on within the
// sign-on time from its accept whatever it sends; connections not signed on may fill the
// workstation slots only up to the reserve kept for signed-on ones, and one address may
// hold only so many of them. When the unsigned room is full, a new connection takes the
// place of the oldest unsigned connection of the address holding the most, so that a
// flood from a few addresses cannot keep a workstation elsewhere from signing on.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "devserver/Fault.h"
#include "devserver/HashPool.h"
#include "devserver/Lockout.h"
#include "devserver/Session.h"

namespace kmq {
struct ServerRequest;
}

namespace devserver {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 9200;
    std::string dbPath = "morva-demo.db";
    int brokerTimeout = 180;    // seconds; also the idle limit of a connection
    int handshakeTimeout = 30;  // seconds to wait for the handshake
    int connectTimeout = 10;    // seconds for the call-back connect
    int maxWorkstations = 256;  // --max-workstations
    int signonTimeout = 180;    // --signon-timeout: seconds from accept to a completed sign-on
    int signonReserve = 32;     // --signon-reserve: slots only signed-on connections may use
    int peerSignons = 0;        // --signon-peer-limit: unsigned connections of one address;
                                // 0: all the unsigned room (a training room behind one address)
    LockoutOptions lockout;
    int servingThreads = 0;      // --serving-threads: kept serving threads; 0: two per processor
    int hashThreads = 0;         // 0: one per two processors
    std::string hasherProgram;   // the hashing helper program; empty: hash in this process
    bool sharedReviews = false;  // --shared-reviews
    std::string accessKey;       // from PrepareDatabase
    FaultPlan fault;             // off unless --fault is given
};

class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();

    // Binds and listens. Returns the port, or throws std::runtime_error.
    int listen();
    // "ADDR:PORT" of the listening socket ("[ADDR]:PORT" for IPv6).
    std::string listeningText() const;
    // Accepts until stopFd becomes readable, then ends every workstation and returns.
    void run(int stopFd);

private:
    // One connection, from its accept until its serving ends.
    struct Worker {
        std::atomic<bool> done{false};
        std::string address;  // the peer's, without the port
        std::chrono::steady_clock::time_point accepted;
        // Guarded by Server::m_mutex:
        bool signedOn = false;
        bool evicted = false;
        int fd = -1;  // the socket being served, for eviction to shut down
    };
    // A connection accepted, waiting for a serving thread.
    struct Pending {
        int fd = -1;
        sockaddr_storage peer{};
        socklen_t peerLen = 0;
        std::string who;
        Worker* worker = nullptr;
    };
    struct ServingThread {
        std::thread thread;
        bool done = false;  // guarded by m_poolMutex
    };
    // Under m_poolMutex.
    void startServingThread(bool atStart);
    void servingLoop(ServingThread* self, bool atStart);
    // Hands an accepted connection to a free serving thread, or to a new one.
    void dispatch(Pending p);
    // Joins the threads that ended (all: stops the others first).
    void reapServing(bool all);
    void serveWorkstation(int fd, sockaddr_storage peer, socklen_t peerLen, const std::string& who,
                          Worker* self, std::string& buf);
    // The handshake on the incoming connection fd: true with the request and the fault to
    // inject when the workstation is to be called back (fd is then closed and -1).
    bool answerHandshake(int& fd, const std::string& who, Worker* self,
                         std::chrono::steady_clock::time_point signonBy, kmq::ServerRequest* req,
                         FaultKind* fault);
    // Connects back to the address the connection came from, at the announced port: true
    // when *back is connected. *back is set once the socket exists; the caller closes it.
    bool callBack(const sockaddr_storage& peer, socklen_t peerLen, const kmq::ServerRequest& req,
                  FaultKind fault, const std::string& who, Worker* self,
                  std::chrono::steady_clock::time_point signonBy, int* back);
    void serveCalls(int fd, const std::string& who, Worker* self, std::string& buf);
    void reapWorkers(bool all);
    // Under m_mutex: makes room for a connection from address; false when it is refused
    // (why says so).
    bool admitConnection(const std::string& address, std::string* why);
    // Records the socket being served; false once the connection was closed to make room.
    bool setSocket(Worker* w, int fd);
    // An injected fault in place of a call's reply, or after its procedure ran; false when
    // the connection is to end.
    bool injectBeforeCall(int fd, const std::string& procedure, const std::string& who);
    bool injectAfterCall(int fd, const std::string& procedure, const std::string& reply,
                         const std::string& who);

    ServerOptions m_options;
    ServerSettings m_settings;
    FaultInjector m_faults;
    int m_listen = -1;
    int m_port = 0;
    int m_stopPipe[2] = {-1, -1};  // written once at shutdown; every wait polls it
    std::mutex m_mutex;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::mutex m_poolMutex;
    std::condition_variable m_poolWake;  // a connection pending, or stopping
    std::deque<Pending> m_pending;
    std::list<std::unique_ptr<ServingThread>> m_serving;
    int m_kept = 0;        // serving threads kept when free
    int m_running = 0;     // serving threads not ended
    int m_free = 0;        // of them, those waiting (or about to) with no connection promised
    int m_unpromised = 0;  // pending connections for which no thread could be started
    bool m_poolStopping = false;
    HashPool m_hashing;
    SignOnGuard m_guard;
    std::atomic<long> m_counter{0};
};

}  // namespace devserver
