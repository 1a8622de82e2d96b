// Broker benchmarks. Each figure is printed beside a baseline measured in the same run:
//   NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G)
//
// encode_list     encoding a call with a 10,000-entry list parameter, against memcpy of the
//                 same number of bytes; encode_list_linearity compares the cost per entry
//                 at 10,000 entries with that at 1,000
// reply_read      a 10 MB reply (100,000 lines of "QELD GET PTALL") read from a loopback
//                 socket through TRPCBroker::Call into Results (holding the lines of the
//                 call before, as when a window pages), against the floor of moving the
//                 bytes: a raw receive of the same reply from the same server in 32767-byte
//                 reads into one reused 32 KB buffer. Reported beside it against the same
//                 floor: reply_read_fresh into an empty Results; reply_read_reserved the raw
//                 receive of the whole reply into one reserved 10 MB buffer;
//                 reply_read_floor that plus one copy of the text; reply_read_reader,
//                 reply_read_lines (the reader splitting lines into warm strings as Call
//                 does) and reply_read_split take them apart, from memory
// rpc_roundtrip   median of 20,000 TRPCBroker::Call round trips ("KMQ IM HERE", and a call
//                 with 3 literals) against a minimal server that answers with fixed bytes,
//                 against a raw blocking socket ping-pong of the same request and reply
//                 bytes with that server (the client pinned to one processor and the
//                 server's threads to another for both); and the same calls against
//                 morva-devserver (its own overhead, reported apart, not pinned)
// client_instructions_per_call  instructions the client runs per "KMQ IM HERE" call
//                 (framing, parsing, bookkeeping; the kernel's work is not counted), counted
//                 by callgrind in a child process of this program over 10,000 calls after
//                 1,000 warm-up calls, against the raw ping-pong client's count measured the
//                 same way; the server runs natively in this process
//
// The broker and its raw baseline run interleaved in blocks, so that a slow spell of a
// noisy machine falls on both.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "broker/Trpcb.h"
#include "broker/WireCodec.h"
#include "tests/support/DevServer.h"

using namespace kmq;
using namespace kmqbench;

namespace {

volatile size_t g_sink;

// ------------------------------------------------------------------ encode_list

double EncodeNs(int entries, double* copyNs) {
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "QELD";
    p[1].Kind = list;
    for (int i = 0; i < entries; ++i)
        p[1].Mult.SetValue(std::to_string(i), "A line of section text " + std::to_string(i));
    const std::string sample = BuildCallMessageUnbounded("QELD OUTCOME SECTION TEXT", "0", p);
    std::string dst(sample.size(), '\0');
    const double enc = MedianNs(201, [&] {
        g_sink = BuildCallMessageUnbounded("QELD OUTCOME SECTION TEXT", "0", p).size();
    });
    *copyNs = MedianNs(201, [&] {
        std::memcpy(dst.data(), sample.data(), sample.size());
        g_sink = size_t(dst[dst.size() / 2]);
    });
    return enc;
}

void EncodeList() {
    double copy1k = 0, copy10k = 0;
    const double enc1k = EncodeNs(1000, &copy1k);
    const double enc10k = EncodeNs(10000, &copy10k);
    PrintFigure("encode_list", enc10k / 1000, "us", copy10k / 1000,
                "linear in entries; ratio reported");
    PrintFigure("encode_list_linearity", enc10k / 10000, "ns/entry", enc1k / 1000,
                "linear: about 1 (10,000 entries against 1,000)");
}

// ------------------------------------------------------------------ reply_read

constexpr int kReplyLines = 100000;
constexpr size_t kLineBytes = 100;  // with its CR LF: 100,000 lines are 10 MB

std::string PatientListText() {
    std::string text;
    text.reserve(kReplyLines * kLineBytes);
    char line[kLineBytes + 1];
    for (int i = 0; i < kReplyLines; ++i) {
        int n =
            std::snprintf(line, sizeof line, "%d^PATIENT%06d,FIRST M^%02d/%02d/19%02d^9000%05d^",
                          100000 + i, i, 1 + i % 12, 1 + i % 28, 20 + i % 60, i);
        while (n < int(kLineBytes) - 2) line[n++] = 'X';
        line[n++] = '\r';
        line[n++] = '\n';
        text.append(line, size_t(n));
    }
    return text;
}

void ReplyRead() {
    const std::string text = PatientListText();
    const std::string reply = EncodeReply(text);
    const std::string one = OneLineReply("1");
    const std::string setup = OneLineReply("S\r\nV\r\nU\r\n1\r\n0\r\n1");
    FixedReplyServer server([&](std::string_view body) -> const std::string& {
        if (body.find("QELD GET PTALL") != std::string_view::npos) return reply;
        if (body.find("ZPS SIGNON SETUP") != std::string_view::npos) return setup;
        return one;
    });

    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = server.port();
    b.SetTesselLogIn(false);
    b.SetConnected(true);
    auto brokerCall = [&] {
        b.SetRemoteProcedure("QELD GET PTALL");
        b.Param[0].Kind = literal;
        b.Param[0].Value = "A";
        b.Param[1].Kind = literal;
        b.Param[1].Value = "1";
        b.Call();
        g_sink = b.Results.size();
    };
    brokerCall();
    if (b.Results.size() != size_t(kReplyLines) || b.Results[7].size() != kLineBytes - 2) {
        std::fprintf(stderr, "reply_read: the broker read %zu lines, expected %d\n",
                     b.Results.size(), kReplyLines);
        std::exit(1);
    }

    // The raw client sends the same request bytes and reads in the broker's chunk size.
    TParams p;
    p[0].Kind = literal;
    p[0].Value = "A";
    p[1].Kind = literal;
    p[1].Value = "1";
    const std::string request = "{KMQ}" + BuildCallMessage("QELD GET PTALL", "0", p);
    const int raw = ConnectLoopback(server.port());
    // The floor: every piece lands in the same warm 32 KB buffer.
    std::vector<char> piece(32768);
    auto rawWarm = [&] {
        SendAll(raw, request);
        if (!ReadReplyPieces(raw, piece.data(), 32767)) std::exit(1);
        g_sink = size_t(piece[7]);
    };
    std::string buffer;
    buffer.reserve(reply.size() + 65536);
    auto rawCall = [&] {
        SendAll(raw, request);
        if (!ReadReplyRaw(raw, buffer, 32767)) std::exit(1);
        g_sink = buffer.size();
    };

    // Another buffer of the text's size, kept warm: the floor below adds one copy of the
    // text to the raw read, the least that lines in strings of their own cost.
    std::string second(text.size(), '\0');
    auto rawCallCopy = [&] {
        rawCall();
        std::memcpy(second.data(), buffer.data() + 2, text.size());
        g_sink = size_t(second[second.size() / 2]);
    };

    std::vector<double> viaBroker, viaWarm, viaRaw, viaBrokerFresh, viaRawCopy;
    for (int block = 0; block < 15; ++block) {
        for (int i = 0; i < 3; ++i) {
            auto t = Clock::now();
            rawWarm();
            viaWarm.push_back(NsSince(t));
            t = Clock::now();
            brokerCall();
            viaBroker.push_back(NsSince(t));
            t = Clock::now();
            rawCall();
            viaRaw.push_back(NsSince(t));
            t = Clock::now();
            rawCallCopy();
            viaRawCopy.push_back(NsSince(t));
        }
        // Into an empty Results that holds no memory: every line is a new allocation.
        std::vector<std::string>().swap(b.Results);
        const auto t = Clock::now();
        brokerCall();
        viaBrokerFresh.push_back(NsSince(t));
    }
    ::close(raw);
    if (b.Results.size() != size_t(kReplyLines) || b.Results.back().size() != kLineBytes - 2) {
        std::fprintf(stderr, "reply_read: the last call read %zu lines\n", b.Results.size());
        std::exit(1);
    }
    const double floorMs = Median(viaWarm) / 1e6;
    PrintFigure("reply_read", Median(viaBroker) / 1e6, "ms", floorMs,
                "ratio <= 1.25 (against the warm 32 KB floor)");
    PrintFigure("reply_read_fresh", Median(viaBrokerFresh) / 1e6, "ms", floorMs,
                "reported (Results empty before the call)");
    PrintFigure("reply_read_reserved", Median(viaRaw) / 1e6, "ms", floorMs,
                "reported (raw receive into one reserved 10 MB buffer)");
    PrintFigure("reply_read_floor", Median(viaRawCopy) / 1e6, "ms", floorMs,
                "reported (raw receive into 10 MB plus one copy of the text)");
}

void ReplyReadMemory() {
    const std::string text = PatientListText();
    const std::string reply = EncodeReply(text);

    // The reader alone (fed from memory in the same chunks) and the line split alone,
    // against memcpy of the same pieces into a reserved buffer.
    constexpr size_t kPiece = 32767;
    std::string copy;
    copy.reserve(reply.size());
    const double base = MedianNs(31, [&] {
        copy.clear();
        for (size_t off = 0; off < reply.size(); off += kPiece)
            copy.append(reply, off, std::min(kPiece, reply.size() - off));
        g_sink = copy.size();
    });
    const double read = MedianNs(31, [&] {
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
    // The reader with the lines streamed into warm strings, as TRPCBroker::Call reads.
    std::vector<std::string> held;
    const double streamed = MedianNs(31, [&] {
        ReplyReader r;
        Reply out;
        LineAssigner lines(held);
        for (size_t off = 0; off < reply.size(); off += kPiece) {
            const size_t n = std::min(kPiece, reply.size() - off);
            std::memcpy(r.prepare(n), reply.data() + off, n);
            r.commit(n);
            if (r.next(out, &lines) == ReadStatus::Ok) break;
        }
        g_sink = held.size();
    });
    if (held.size() != size_t(kReplyLines)) std::exit(1);
    std::vector<std::string> lines;
    const double split = MedianNs(31, [&] {
        lines.clear();
        SplitLines(text, lines);
        g_sink = lines.size();
    });
    PrintFigure("reply_read_reader", read / 1e6, "ms", base / 1e6, "reported (reader from memory)");
    PrintFigure("reply_read_lines", streamed / 1e6, "ms", base / 1e6,
                "reported (reader with lines into warm strings, from memory)");
    PrintFigure("reply_read_split", split / 1e6, "ms", base / 1e6,
                "reported (100,000 lines from memory)");
}

// ------------------------------------------------------------------ rpc_roundtrip

struct CallShape {
    const char* name;
    const char* procedure;
    int literals;
};
constexpr CallShape kShapes[] = {{"imhere", "KMQ IM HERE", 0}, {"3lit", "KMQ IM HERE", 3}};

void SetCall(TRPCBroker& b, const CallShape& s) {
    b.SetRemoteProcedure(s.procedure);
    for (int i = 0; i < s.literals; ++i) {
        b.Param[i].Kind = literal;
        b.Param[i].Value = "value" + std::to_string(i);
    }
}

std::string RequestBytes(const CallShape& s, const std::string& version) {
    TParams p;
    for (int i = 0; i < s.literals; ++i) {
        p[i].Kind = literal;
        p[i].Value = "value" + std::to_string(i);
    }
    return "{KMQ}" + BuildCallMessage(s.procedure, version, p);
}

// Median broker and raw round trips, interleaved in blocks of calls.
void Interleaved(TRPCBroker& b, const CallShape& s, int rawFd, int calls, double& brokerNs,
                 double& rawNs) {
    const std::string request = RequestBytes(s, b.RpcVersion());
    const std::string expect = OneLineReply("1");
    char reply[16];
    std::vector<double> tb, tr;
    tb.reserve(size_t(calls));
    tr.reserve(size_t(calls));
    constexpr int kBlock = 500;
    for (int done = 0; done < calls; done += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
            const auto t = Clock::now();
            SendAll(rawFd, request);
            ReadExactly(rawFd, reply, expect.size());
            tr.push_back(NsSince(t));
        }
        for (int i = 0; i < kBlock; ++i) {
            const auto t = Clock::now();
            SetCall(b, s);
            b.Call();
            g_sink = b.Results.size();
            tb.push_back(NsSince(t));
        }
    }
    if (b.Results.size() != 1 || b.Results[0] != "1") {
        std::fprintf(stderr, "rpc_roundtrip: unexpected reply\n");
        std::exit(1);
    }
    brokerNs = Median(std::move(tb));
    rawNs = Median(std::move(tr));
}

void RoundTrip() {
    constexpr int kCalls = 20000;
    const std::string one = OneLineReply("1");
    const std::string setup = OneLineReply("S\r\nV\r\nU\r\n1\r\n0\r\n1");
    double rawEcho[2] = {0, 0};
    {
        // The client on one processor and the server's threads on another, the same two for
        // the broker and its raw baseline: where the scheduler would put each thread (same
        // processor or not, which one wakes from idle) moves a loopback round trip by a
        // quarter from run to run, and would fall on the two differently.
        int clientCpu = -1, serverCpu = -1;
        cpu_set_t before;
        const bool pinned = TwoProcessors(clientCpu, serverCpu) &&
                            ::sched_getaffinity(0, sizeof before, &before) == 0;
        if (pinned) PinThisThread(clientCpu);
        FixedReplyServer server(
            [&](std::string_view body) -> const std::string& {
                return body.find("ZPS SIGNON SETUP") != std::string_view::npos ? setup : one;
            },
            pinned ? serverCpu : -1);
        TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = server.port();
        b.SetTesselLogIn(false);
        b.SetConnected(true);
        const int raw = ConnectLoopback(server.port());
        for (int k = 0; k < 2; ++k) {
            double viaBroker = 0;
            Interleaved(b, kShapes[k], raw, kCalls, viaBroker, rawEcho[k]);
            PrintFigure(std::string("rpc_roundtrip_") + kShapes[k].name, viaBroker / 1000, "us",
                        rawEcho[k] / 1000, "ratio <= 1.10");
        }
        ::close(raw);
        if (pinned) ::sched_setaffinity(0, sizeof before, &before);
    }
    try {
        kmqtest::DevServer dev;
        TRPCBroker b;
        b.SetServer("127.0.0.1");
        b.ListenerPort = dev.port();
        b.PresetAVCodes = "DEMO1234;DEMO1234!";
        b.SetConnected(true);
        // The devserver's own overhead: the broker against the devserver, beside the raw
        // ping-pong with the minimal server measured above.
        for (int k = 0; k < 2; ++k) {
            const double viaDev = MedianNs(kCalls, [&] {
                SetCall(b, kShapes[k]);
                b.Call();
                g_sink = b.Results.size();
            });
            PrintFigure(std::string("rpc_roundtrip_devserver_") + kShapes[k].name, viaDev / 1000,
                        "us", rawEcho[k] / 1000, "reported (devserver overhead)");
        }
    } catch (const std::exception& e) {
        std::printf("rpc_roundtrip_devserver: not measured (%s)\n", e.what());
    }
}

// ------------------------------------------------------------------ client_instructions

constexpr int kCountedCalls = 10000;

}  // namespace

// The calls callgrind counts (--toggle-collect names these two functions).
extern "C" __attribute__((noinline)) void kmqbench_measured_broker_calls(TRPCBroker* b, int n) {
    for (int i = 0; i < n; ++i) {
        SetCall(*b, kShapes[0]);
        b->Call();
        g_sink = b->Results.size();
    }
}

extern "C" __attribute__((noinline)) void kmqbench_measured_raw_calls(int fd,
                                                                      const std::string* request,
                                                                      size_t replyBytes, int n) {
    char reply[64];
    for (int i = 0; i < n; ++i) {
        SendAll(fd, *request);
        ReadExactly(fd, reply, replyBytes);
    }
}

namespace {

// The child under callgrind: warm-up calls, then the counted ones.
int CallgrindClient(int port, const std::string& mode) {
    if (mode == "raw") {
        const std::string request = RequestBytes(kShapes[0], "0");
        const size_t replyBytes = OneLineReply("1").size();
        const int fd = ConnectLoopback(port);
        char reply[64];
        for (int i = 0; i < 1000; ++i) {
            SendAll(fd, request);
            ReadExactly(fd, reply, replyBytes);
        }
        kmqbench_measured_raw_calls(fd, &request, replyBytes, kCountedCalls);
        ::close(fd);
        return 0;
    }
    TRPCBroker b;
    b.SetServer("127.0.0.1");
    b.ListenerPort = port;
    b.SetTesselLogIn(false);
    b.SetConnected(true);
    for (int i = 0; i < 1000; ++i) {
        SetCall(b, kShapes[0]);
        b.Call();
    }
    kmqbench_measured_broker_calls(&b, kCountedCalls);
    return b.Results.size() == 1 && b.Results[0] == "1" ? 0 : 1;
}

// Instructions counted by callgrind in `bench_broker callgrind-client PORT MODE`; 0 when
// valgrind is missing or the run fails.
double CountedInstructions(int port, const std::string& mode) {
    char self[4096];
    const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return 0;
    self[len] = '\0';
    const char* tmp = std::getenv("KMQ_TEST_TMP");
    const std::string out = std::string(tmp && *tmp ? tmp : "/tmp") + "/callgrind-" + mode + "-" +
                            std::to_string(::getpid()) + ".out";
    const std::string outArg = "--callgrind-out-file=" + out;
    const std::string portArg = std::to_string(port);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execlp("valgrind", "valgrind", "--tool=callgrind", "--collect-atstart=no",
                 "--toggle-collect=kmqbench_measured_*", outArg.c_str(), self, "callgrind-client",
                 portArg.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    double total = 0;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
            total = std::atof(line.c_str() + line.find(':') + 1);
    // KMQ_BENCH_KEEP_CALLGRIND=1 keeps the files for callgrind_annotate.
    const char* keep = std::getenv("KMQ_BENCH_KEEP_CALLGRIND");
    if (keep && *keep == '1')
        Note("client_instructions_per_call: callgrind output kept in %s", out.c_str());
    else
        std::remove(out.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return total;
}

void ClientInstructions() {
    const std::string one = OneLineReply("1");
    const std::string setup = OneLineReply("S\r\nV\r\nU\r\n1\r\n0\r\n1");
    FixedReplyServer server([&](std::string_view body) -> const std::string& {
        return body.find("ZPS SIGNON SETUP") != std::string_view::npos ? setup : one;
    });
    const double broker = CountedInstructions(server.port(), "broker");
    const double raw = CountedInstructions(server.port(), "raw");
    if (broker <= 0 || raw <= 0) {
        std::printf("client_instructions_per_call: not measured (valgrind missing or failed)\n");
        return;
    }
    PrintFigure("client_instructions_per_call", broker / kCountedCalls, "instructions",
                raw / kCountedCalls, "value <= 1500");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "callgrind-client") == 0) {
        QCoreApplication app(argc, argv);
        return CallgrindClient(std::atoi(argv[2]), argv[3]);
    }
    QCoreApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
#endif
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "encode_list") EncodeList();
    if (only.empty() || only == "reply_read") ReplyRead();
    if (only.empty() || only == "reply_read_memory") ReplyReadMemory();
    if (only.empty() || only == "rpc_roundtrip") RoundTrip();
    if (only.empty() || only == "client_instructions") ClientInstructions();
    return 0;
}
