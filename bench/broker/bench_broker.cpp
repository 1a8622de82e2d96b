// Broker benchmarks. Each figure is printed beside a baseline measured in the same run:
//   NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G)
//
// encode_list     encoding a call with a 10,000-entry list parameter, against memcpy of the
//                 same number of bytes; encode_list_linearity compares the cost per entry
//                 at 10,000 entries with that at 1,000
// reply_read      a 10 MB reply (100,000 lines of "QELD GET PTALL") read from a loopback
//                 socket through TRPCBroker::Call into Results, against a raw recv loop of
//                 the same bytes from the same server into a reserved buffer (the
//                 broker's Results holding the lines of the call before, as when a window
//                 pages); reply_read_fresh into an empty Results; reply_read_floor the raw
//                 read plus one copy of the text, the least any list of lines in strings of
//                 their own costs; reply_read_reader and reply_read_split take the reader and
//                 the line split apart, fed from memory
// rpc_roundtrip   median of 20,000 TRPCBroker::Call round trips ("KMQ IM HERE", and a call
//                 with 3 literals) against a minimal server that answers with fixed bytes,
//                 against a raw blocking socket ping-pong of the same request and reply
//                 bytes with that server; and the same calls against morva-devserver (its own
//                 overhead, reported apart)
//
// The broker and its raw baseline run interleaved in blocks, so that a slow spell of a
// noisy machine falls on both.

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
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

    std::vector<double> viaBroker, viaRaw, viaBrokerFresh, viaRawCopy;
    for (int block = 0; block < 15; ++block) {
        for (int i = 0; i < 3; ++i) {
            auto t = Clock::now();
            rawCall();
            viaRaw.push_back(NsSince(t));
            t = Clock::now();
            brokerCall();
            viaBroker.push_back(NsSince(t));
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
    const double rawMs = Median(viaRaw) / 1e6;
    PrintFigure("reply_read", Median(viaBroker) / 1e6, "ms", rawMs, "ratio <= 1.25");
    PrintFigure("reply_read_fresh", Median(viaBrokerFresh) / 1e6, "ms", rawMs,
                "reported (Results empty before the call)");
    PrintFigure("reply_read_floor", Median(viaRawCopy) / 1e6, "ms", rawMs,
                "reported (raw read plus one copy of the text)");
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
    std::vector<std::string> lines;
    const double split = MedianNs(31, [&] {
        lines.clear();
        SplitLines(text, lines);
        g_sink = lines.size();
    });
    PrintFigure("reply_read_reader", read / 1e6, "ms", base / 1e6, "reported (reader from memory)");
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
        FixedReplyServer server([&](std::string_view body) -> const std::string& {
            return body.find("ZPS SIGNON SETUP") != std::string_view::npos ? setup : one;
        });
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
                        rawEcho[k] / 1000, "ratio <= 1.15");
        }
        ::close(raw);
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
#endif
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "encode_list") EncodeList();
    if (only.empty() || only == "reply_read") ReplyRead();
    if (only.empty() || only == "reply_read_memory") ReplyReadMemory();
    if (only.empty() || only == "rpc_roundtrip") RoundTrip();
    return 0;
}
