#pragma once
// Pieces shared by the benchmark programs: the figure line, sample statistics, and a
// minimal server that answers broker frames with fixed bytes (no decoding), for measuring
// the client against the physical limit of a socket ping-pong.
//
// Figure line:  NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G)

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kmqbench {

using Clock = std::chrono::steady_clock;

// Prints one figure line and flushes, so that a later crash loses nothing printed before.
void PrintFigure(const std::string& name, double value, const std::string& unit, double baseline,
                 const std::string& goal);
// Progress and detail go to standard error, so that standard output holds only figures.
void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));

double NsSince(Clock::time_point t0);
double Median(std::vector<double> v);
double Percentile(std::vector<double> v, double p);  // p in [0, 1]

// Runs f `runs` times and answers the median time of one run in nanoseconds.
template <class F>
double MedianNs(int runs, F&& f) {
    std::vector<double> t;
    t.reserve(size_t(runs));
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(NsSince(a));
    }
    return Median(std::move(t));
}

// Two distinct processors this process may run on, or false when it may run on only one.
bool TwoProcessors(int& first, int& second);
// Binds the calling thread to one processor (no effect for a negative number).
void PinThisThread(int cpu);

// A loopback listener on a free port.
int ListenLoopback(int& port);
// A blocking TCP connection to 127.0.0.1:port with TCP_NODELAY.
int ConnectLoopback(int port);
bool ReadExactly(int fd, char* p, size_t n);
bool SendAll(int fd, std::string_view s);
// Reads one reply (two counted segments, text, byte 4) with recv() calls of at most
// `chunk` bytes into `buffer` (reserved by the caller); answers false on a closed socket.
bool ReadReplyRaw(int fd, std::string& buffer, size_t chunk);
// The same reply read in recv() calls of at most `chunk` bytes, each into the same `piece`
// (at least chunk bytes): the bytes are moved and dropped.
bool ReadReplyPieces(int fd, char* piece, size_t chunk);

// A server that answers every frame with bytes chosen by the frame's procedure name, with
// no decoding beyond finding the name. A handshake frame is answered "accept" and the
// server connects back; a goodbye ends that connection. Direct connections (without the
// handshake) are served the same way, so that a raw client can talk to it.
class FixedReplyServer {
public:
    // replyFor(frame body) returns the reply bytes to send.
    using ReplyFor = std::function<const std::string&(std::string_view body)>;
    // With serveCpu >= 0 the threads that serve connections run on that processor alone.
    explicit FixedReplyServer(ReplyFor replyFor, int serveCpu = -1);
    ~FixedReplyServer();
    FixedReplyServer(const FixedReplyServer&) = delete;
    FixedReplyServer& operator=(const FixedReplyServer&) = delete;
    int port() const { return m_port; }

private:
    void acceptLoop();
    void serve(int fd);
    ReplyFor m_replyFor;
    int m_listen = -1;
    int m_port = 0;
    int m_serveCpu = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};

// The reply bytes the minimal server and the devserver send for a one-line answer.
std::string OneLineReply(std::string_view text);

// Points the test-support devserver launcher at the built devserver and, unless
// KMQ_TEST_TMP is set already, at a scratch folder of this process that is removed again
// when the program ends (database files of a million patients are large).
void PrepareDevServerEnvironment(const char* devserverPath);

}  // namespace kmqbench
