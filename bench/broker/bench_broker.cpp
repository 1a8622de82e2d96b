// Broker benchmarks. Each figure is printed beside a baseline measured in the same run:
//   NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G)
//
// encode_list   encoding a call with a 10,000-entry list, against memcpy of its bytes
// reply_read    a 10 MB reply fed in 32767-byte pieces through the reply reader and split
//               into lines, against memcpy of the pieces into a reserved buffer
// rpc_roundtrip TRPCBroker::Call round trips on loopback against a minimal server, against a
//               raw blocking socket ping-pong of the same bytes with that server; and the
//               same calls against morva-devserver (its own overhead, reported apart)

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "broker/Trpcb.h"
#include "broker/WireCodec.h"
#include "tests/support/DevServer.h"

using Clock = std::chrono::steady_clock;
using namespace kmq;

namespace {

template <class F>
double MedianNs(int runs, F&& f) {
    std::vector<double> t;
    t.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::nano>(Clock::now() - a).count());
    }
    std::nth_element(t.begin(), t.begin() + runs / 2, t.end());
    return t[runs / 2];
}

void Print(const char* name, double value, const char* unit, double base, const char* goal) {
    std::printf("%s: %.3f %s (baseline %.3f %s, ratio %.3f, goal %s)\n", name, value, unit, base,
                unit, value / base, goal);
    std::fflush(stdout);
}

volatile size_t g_sink;

void EncodeList() {
    for (int entries : {1000, 10000}) {
        TParams p;
        auto fill = [&] {
            p[0].Kind = literal;
            p[0].Value = "QELD";
            p[1].Kind = list;
            for (int i = 0; i < entries; ++i)
                p[1].Mult.SetValue(std::to_string(i), "A line of section text " + std::to_string(i));
        };
        fill();
        const std::string sample = BuildCallMessageUnbounded("QELD OUTCOME SECTION TEXT", "0", p);
        std::string dst(sample.size(), '\0');
        const double enc = MedianNs(101, [&] {
            g_sink = BuildCallMessageUnbounded("QELD OUTCOME SECTION TEXT", "0", p).size();
        });
        const double copy = MedianNs(101, [&] {
            std::memcpy(dst.data(), sample.data(), sample.size());
            g_sink = dst[dst.size() / 2];
        });
        char name[64];
        std::snprintf(name, sizeof name, "encode_list_%d", entries);
        Print(name, enc / 1000, "us", copy / 1000, "linear in entries, ratio reported");
        std::printf("encode_list_%d_per_entry: %.1f ns\n", entries, enc / entries);
    }
}

void ReplyRead() {
    std::string text;
    text.reserve(10 << 20);
    for (int i = 0; text.size() < (10u << 20); ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%d^PATIENT,NUMBER %07d^000-00-%04d^19%02d-01-01^M^ALIVE\r\n",
                      i, i, i % 10000, i % 100);
        text += line;
    }
    const std::string reply = EncodeReply(text);
    constexpr size_t kPiece = 32767;
    std::string raw;
    raw.reserve(reply.size());
    const double base = MedianNs(21, [&] {
        raw.clear();
        for (size_t off = 0; off < reply.size(); off += kPiece)
            raw.append(reply, off, std::min(kPiece, reply.size() - off));
        g_sink = raw.size();
    });
    std::vector<std::string> lines;
    const double read = MedianNs(21, [&] {
        ReplyReader r;
        Reply out;
        for (size_t off = 0; off < reply.size(); off += kPiece) {
            const size_t n = std::min(kPiece, reply.size() - off);
            std::memcpy(r.prepare(n), reply.data() + off, n);
            r.commit(n);
            if (r.next(out) == ReadStatus::Ok) break;
        }
        g_sink = out.text().size();
    });
    const double split = MedianNs(21, [&] {
        ReplyReader r;
        Reply out;
        for (size_t off = 0; off < reply.size(); off += kPiece) {
            const size_t n = std::min(kPiece, reply.size() - off);
            std::memcpy(r.prepare(n), reply.data() + off, n);
            r.commit(n);
            if (r.next(out) == ReadStatus::Ok) break;
        }
        lines.clear();
        SplitLines(out.text(), lines);
        g_sink = lines.size();
    });
    Print("reply_read_reader", read / 1e6, "ms", base / 1e6, "ratio <= 1.25");
    Print("reply_read_lines", split / 1e6, "ms", base / 1e6, "reported (100,000 lines)");
}

// ---- minimal server: answers every frame with a fixed reply, no decoding ----

int Listen(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

bool ReadExactly(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

void SendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += size_t(n);
    }
}

// Reads frames ("{KMQ}" + 5-digit length) and answers each; a goodbye ends it.
void FrameLoop(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string yes = EncodeReply("1");
    const std::string setup = EncodeReply("S\r\nV\r\nU\r\n1\r\n0\r\n1");
    std::string body;
    for (;;) {
        char head[10];
        if (!ReadExactly(fd, head, 10)) break;
        const size_t n = size_t(std::atoi(std::string(head + 5, 5).c_str()));
        body.resize(n);
        if (!ReadExactly(fd, body.data(), n)) break;
        if (body.find("ZPS SIGNON SETUP") != std::string::npos) SendAll(fd, setup);
        else SendAll(fd, yes);
        if (body.find("#BYE#") != std::string::npos) break;
    }
    ::close(fd);
}

// Serves one workstation: handshake and call-back when callBack, else frames directly.
void MinimalServer(int listenFd, bool callBack) {
    const int fd = ::accept(listenFd, nullptr, nullptr);
    if (!callBack) {
        FrameLoop(fd);
        return;
    }
    char head[10];
    ReadExactly(fd, head, 10);
    std::string body(size_t(std::atoi(std::string(head + 5, 5).c_str())), '\0');
    ReadExactly(fd, body.data(), body.size());
    // "...TCPconnect^addr^port^host^"
    const size_t t = body.find("TCPconnect^");
    const size_t a = body.find('^', t + 11);
    const int port = std::atoi(body.c_str() + a + 1);
    SendAll(fd, EncodeReply("accept"));
    ::close(fd);
    const int back = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(back, reinterpret_cast<sockaddr*>(&to), sizeof to);
    FrameLoop(back);
}

double RawPingPong(int calls) {
    int port = 0;
    const int lfd = Listen(port);
    std::thread server(MinimalServer, lfd, false);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    TParams none;
    const std::string request = "{KMQ}" + BuildCallMessage("KMQ IM HERE", "1.106", none);
    char reply[4];
    const double ns = MedianNs(calls, [&] {
        SendAll(fd, request);
        ReadExactly(fd, reply, sizeof reply);
    });
    SendAll(fd, BuildGoodbye());
    ReadExactly(fd, reply, sizeof reply);
    ::close(fd);
    server.join();
    ::close(lfd);
    return ns;
}

double BrokerCalls(TRPCBroker& b, int calls, bool threeLiterals) {
    return MedianNs(calls, [&] {
        b.SetRemoteProcedure(threeLiterals ? "XUS SIGNON SETUP" : "KMQ IM HERE");
        if (threeLiterals) {
            for (int i = 0; i < 3; ++i) {
                b.Param[i].Kind = literal;
                b.Param[i].Value = "value" + std::to_string(i);
            }
        }
        b.Call();
        g_sink = b.Results.size();
    });
}

void RoundTrip() {
    constexpr int kCalls = 20000;
    const double raw = RawPingPong(kCalls);
    {
        int port = 0;
        const int lfd = Listen(port);
        std::thread server(MinimalServer, lfd, true);
        {
            TRPCBroker b;
            b.SetServer("127.0.0.1");
            b.ListenerPort = port;
            b.SetTesselLogIn(false);
            b.SetConnected(true);
            const double viaBroker = BrokerCalls(b, kCalls, false);
            Print("rpc_roundtrip_echo", viaBroker / 1000, "us", raw / 1000, "ratio <= 1.15");
        }
        server.join();
        ::close(lfd);
    }
    try {
        kmqtest::DevServer dev;
        TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = dev.port();
        b.PresetAVCodes = "DEMO1234;DEMO1234!";
        b.SetConnected(true);
        const double imHere = BrokerCalls(b, kCalls, false);
        Print("rpc_roundtrip_devserver", imHere / 1000, "us", raw / 1000,
              "reported (devserver overhead)");
    } catch (const std::exception& e) {
        std::printf("rpc_roundtrip_devserver: not measured (%s)\n", e.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    ::setenv("KMQ_DEVSERVER", KMQ_DEVSERVER_PATH, 0);
#endif
    ::setenv("KMQ_TEST_TMP", "/tmp/kmq-bench", 0);
    EncodeList();
    ReplyRead();
    RoundTrip();
    return 0;
}
