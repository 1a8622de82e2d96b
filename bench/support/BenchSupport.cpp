/*
 * Gives benchmarks their shared tools: printing a measured figure beside its baseline,
 * percentiles, loopback sockets, pinning threads to processors, a scratch directory, and a server
 * that answers requests from a callback. The server listens on a port the kernel picks, and one
 * thread accepts while each connection gets its own worker. Socket set-up failures end the
 * process, whereas the read and send helpers return false and leave the decision to the caller.
 */
#include "bench/support/BenchSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "broker/WireCodec.h"

namespace kmqbench {

void PrintFigure(const std::string& name, double value, const std::string& unit, double baseline,
                 const std::string& goal) {
    // Picks the precision by magnitude, so 0.00123 prints as 0.00123, 5 as 5.000, 250 as 250.00
    // and 12345.6 as 12346.
    auto num = [](double v) {
        char buf[64];
        if (v != 0 && (v < 0.01 && v > -0.01))
            std::snprintf(buf, sizeof buf, "%.3g", v);
        else if (v < 10 && v > -10)
            std::snprintf(buf, sizeof buf, "%.3f", v);
        else if (v < 1000 && v > -1000)
            std::snprintf(buf, sizeof buf, "%.2f", v);
        else
            std::snprintf(buf, sizeof buf, "%.0f", v);
        return std::string(buf);
    };
    std::printf("%s: %s %s (baseline %s %s, ratio %s, goal %s)\n", name.c_str(), num(value).c_str(),
                unit.c_str(), num(baseline).c_str(), unit.c_str(),
                baseline != 0 ? num(value / baseline).c_str() : "n/a", goal.c_str());
    std::fflush(stdout);
}

void Note(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
}

double NsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Takes the sample at the nearest rank without interpolating, and gives 0 for no samples. With 100
// samples and p = 0.99, 99 * 0.99 + 0.5 = 98.51, so index 98 is returned. The vector is a by-value
// copy because nth_element reorders it.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(double(v.size() - 1) * p + 0.5));
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

int ListenLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero, which lets the kernel choose a free port; getsockname below then
    // reports which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 16) != 0) {
        std::perror("bench: listen");
        std::exit(1);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        std::perror("bench: connect");
        std::exit(1);
    }
    return fd;
}

// Returns false on an error or if the peer closes early, even when part of the data has arrived. A
// length of zero succeeds without touching the socket.
bool ReadExactly(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool SendAll(int fd, std::string_view s) {
    while (!s.empty()) {
        // MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would
        // kill the process.
        const ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        s.remove_prefix(size_t(n));
    }
    return true;
}

bool ReadReplyRaw(int fd, std::string& buffer, size_t chunk) {
    // The two segments are empty in every reply this is used for; the end marker is the
    // last byte received.
    size_t used = 0;
    for (;;) {
        // The buffer only grows, so a reused one stops allocating after the first large reply. Its
        // size is therefore not the reply's length.
        if (buffer.size() < used + chunk) buffer.resize(used + chunk);
        const ssize_t r = ::recv(fd, buffer.data() + used, chunk, 0);
        if (r <= 0) return false;
        used += size_t(r);
        if (buffer[used - 1] == kmq::kEndOfReply) return true;
    }
}

// Each recv overwrites the same piece, so the reply is drained but not kept.
bool ReadReplyPieces(int fd, char* piece, size_t chunk) {
    for (;;) {
        const ssize_t r = ::recv(fd, piece, chunk, 0);
        if (r <= 0) return false;
        if (piece[r - 1] == kmq::kEndOfReply) return true;
    }
}

std::string OneLineReply(std::string_view text) { return kmq::EncodeReply(text); }

bool TwoProcessors(int& first, int& second) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return false;
    // The highest two: processor 0 usually takes most of the interrupts.
    first = second = -1;
    // Walks downwards, filling second and then first: with processors 0 to 7 allowed, second is 7
    // and first is 6. If only one is allowed, first stays -1 and the result is false.
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && first < 0; --cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        (second < 0 ? second : first) = cpu;
    }
    return first >= 0;
}

void PinThisThread(int cpu) {
    // A negative number means no pinning.
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

FixedReplyServer::FixedReplyServer(ReplyFor replyFor, int serveCpu)
    : m_replyFor(std::move(replyFor)), m_serveCpu(serveCpu) {
    // Listening starts before the thread does, so the port is known once the constructor returns.
    m_listen = ListenLoopback(m_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FixedReplyServer::~FixedReplyServer() {
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    // The acceptor is joined first because it alone appends to m_workers. A worker ends when its
    // peer closes or says BYE, so clients must finish before the server is destroyed.
    m_acceptor.join();
    for (std::thread& t : m_workers) t.join();
    ::close(m_listen);
}

void FixedReplyServer::acceptLoop() {
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        // The 100 ms timeout bounds how long the loop takes to notice m_stop.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        m_workers.emplace_back([this, fd] {
            PinThisThread(m_serveCpu);
            serve(fd);
        });
    }
}

void FixedReplyServer::serve(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::string body;
    for (;;) {
        char head[10];
        if (!ReadExactly(fd, head, 10)) break;
        size_t n = 0;
        // The last five header bytes are the body length in decimal: "00017" gives 17.
        for (int i = 5; i < 10; ++i) n = n * 10 + size_t(head[i] - '0');
        body.resize(n);
        if (!ReadExactly(fd, body.data(), n)) break;
        if (body == "00005#BYE#") {
            SendAll(fd, kmq::EncodeReply(""));
            break;
        }
        const size_t t = body.find("TCPconnect^");
        if (t != std::string::npos) {
            // "...TCPconnect^addr^port^host^": accept, then call the workstation back.
            const size_t a = body.find('^', t + 11);
            const int port = std::atoi(body.c_str() + a + 1);
            SendAll(fd, kmq::EncodeReply("accept"));
            ::close(fd);
            const int back = ConnectLoopback(port);
            serve(back);
            // Returns here because fd is already closed and the nested serve closes the new
            // socket.
            return;
        }
        if (!SendAll(fd, m_replyFor(body))) break;
    }
    ::close(fd);
}

namespace {
std::string g_scratch;
void RemoveScratch() {
    std::error_code ignored;
    if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}
}  // namespace

void PrepareDevServerEnvironment(const char* devserverPath) {
    // The final 0 keeps a KMQ_DEVSERVER value that is already set.
    if (devserverPath && *devserverPath) ::setenv("KMQ_DEVSERVER", devserverPath, 0);
    // A directory supplied by the caller is used as it is and never removed at exit, since
    // g_scratch stays empty.
    if (std::getenv("KMQ_TEST_TMP") || !g_scratch.empty()) return;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/kmq-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        std::perror("bench: mkdtemp");
        std::exit(1);
    }
    g_scratch = dir;
    ::setenv("KMQ_TEST_TMP", dir, 1);
    std::atexit(RemoveScratch);
}

}  // namespace kmqbench
