#pragma once
// The listener: accepts workstations, answers each handshake with "accept", connects back
// to the address the connection came from (never to an address named in the handshake, so
// the server cannot be aimed at a third host) at the port the handshake announced, and
// serves that workstation's calls on the new connection in a thread of its own.

#include <sys/socket.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "devserver/Fault.h"
#include "devserver/Session.h"

namespace devserver {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 9200;
    std::string dbPath = "morva-demo.db";
    int brokerTimeout = 180;    // seconds; also the idle limit of a connection
    int handshakeTimeout = 30;  // seconds to wait for the handshake
    int connectTimeout = 10;    // seconds for the call-back connect
    int maxWorkstations = 256;
    bool sharedReviews = false;  // --shared-reviews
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
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void serveWorkstation(int fd, sockaddr_storage peer, socklen_t peerLen, std::string who,
                          Worker* self);
    void serveCalls(int fd, const std::string& who);
    void reapWorkers(bool all);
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
    std::atomic<int> m_active{0};
    std::atomic<long> m_counter{0};
};

}  // namespace devserver
