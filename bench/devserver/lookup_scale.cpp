// lookup_scale: how the devserver's patient look-ups grow with its patient file.
//   lookup_scale_ptall      one 44-name page of "QELD GET PTALL" (forward and backward, from
//                           start texts spread over the alphabet as the long list sends them)
//   lookup_scale_ptlast5    "QELD GET PTLAST5" with a letter and four digits
//   lookup_scale_ptlast5_digits  "QELD GET PTLAST5" with four digits alone (its answer grows
//                           with the file: about 100 patients share four digits in a million)
// Each is the query's own share of a round trip through TRPCBroker: the look-up's round trip
// less a "KMQ IM HERE" round trip on the same connection right after it, the median of
// those differences against a devserver with 1,000,000 synthetic patients beside the same
// against one with 1,000, measured interleaved. The whole round trips are reported beside
// them (NAME_roundtrip), as is the "KMQ IM HERE" round trip itself.
//
// Both devservers run on one processor and this client on another (when this process may
// use two, and unless KMQ_BENCH_LOOKUP_PIN=0): a thread of either server then finds the same
// processor, neither server's look-ups run on a processor busier than the other's, and the
// two shares compare like for like. Left to the scheduler, each server's thread had fast
// and slow spells of its own (shares of 9 us and of 20 us), and the ratios of runs minutes
// apart ranged from 1.0 to 1.7.
//
// KMQ_BENCH_DB_1M / KMQ_BENCH_DB_1K name prepared database files (scripts/bench.sh makes
// them once per run); without them fresh ones are made here.

#include <sched.h>

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls_logic.h"
#include "tests/support/DevServer.h"

using namespace kmqbench;

namespace {

volatile size_t g_sink;

struct Server {
    std::unique_ptr<kmqtest::DevServer> dev;
    std::unique_ptr<kmq::TRPCBroker> broker;
};

Server Start(long patients, const char* dbEnv) {
    Server s;
    const char* db = std::getenv(dbEnv);
    const auto t0 = Clock::now();
    s.dev = std::make_unique<kmqtest::DevServer>(
        std::vector<std::string>{"--patients", std::to_string(patients)},
        db && *db ? std::string(db) : std::string());
    Note("lookup_scale: devserver with %ld patients ready in %.1f s", patients, NsSince(t0) / 1e9);
    s.broker = std::make_unique<kmq::TRPCBroker>();
    kmq::TRPCBroker& b = *s.broker;
    b.SetServer("127.0.0.1");
    b.ListenerPort = s.dev->port();
    b.PresetAVCodes = "DEMO1234;DEMO1234!";
    b.SetConnected(true);
    if (!b.CreateContext("QELD PATIENT REVIEW")) {
        std::fprintf(stderr, "lookup_scale: no application context\n");
        std::exit(1);
    }
    return s;
}

// The processors for the servers and for this client (TwoProcessors: the highest two this
// process may use); none when it may use only one or pinning is off.
struct Placement {
    int server = -1, client = -1;
};

Placement ChoosePlacement() {
    const char* pin = std::getenv("KMQ_BENCH_LOOKUP_PIN");
    if (pin && std::string(pin) == "0") return {};
    Placement p;
    if (!TwoProcessors(p.client, p.server)) return {};
    return p;
}

bool Pin(pid_t tid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Every thread of the server process (its workstation threads exist once connected).
void PinServer(pid_t pid, int cpu) {
    if (cpu < 0) return;
    const QStringList tasks =
        QDir(QString("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    int pinned = 0;
    for (const QString& t : tasks) pinned += Pin(pid_t(t.toInt()), cpu);
    Note("lookup_scale: %d threads of devserver %d on processor %d", pinned, int(pid), cpu);
}

struct Query {
    const char* procedure;
    std::vector<std::string> params;
};

size_t Run(kmq::TRPCBroker& b, const Query& q) {
    b.SetRemoteProcedure(q.procedure);
    for (size_t i = 0; i < q.params.size(); ++i) {
        b.Param[int(i)].Kind = kmq::literal;
        b.Param[int(i)].Value = q.params[i];
    }
    b.Call();
    if (!b.Results.empty() && b.Results[0].rfind("-1^", 0) == 0) {
        std::fprintf(stderr, "lookup_scale: %s refused: %s\n", q.procedure, b.Results[0].c_str());
        std::exit(1);
    }
    return b.Results.size();
}

const Query kImHere{"KMQ IM HERE", {}};

struct Samples {
    std::vector<double> roundTrip, imHere, share;
    size_t lines = 0;
};

// Each query run `reps` times per server, the two servers alternating query by query; every
// look-up is followed by a "KMQ IM HERE" on the same connection, and the difference of the
// two is the query's share of that round trip. An untimed "KMQ IM HERE" goes before each
// timed look-up, so that both timed calls find the server's thread just back from a call on
// that connection: otherwise the look-up alone pays for waking the thread after the other
// server's turn, which is no part of the query.
void Measure(const char* name, const std::vector<Query>& queries, int reps, Server& big,
             Server& small, const char* goal) {
    Samples sBig, sSmall;
    for (const Query& q : queries) {  // warm both page caches with the query once
        Run(*big.broker, q);
        Run(*small.broker, q);
    }
    for (int r = 0; r < reps; ++r) {
        for (const Query& q : queries) {
            // Which server goes first alternates, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const bool bigNow = (k == 0) == (r % 2 == 0);
                Server& s = bigNow ? big : small;
                Samples& out = bigNow ? sBig : sSmall;
                Run(*s.broker, kImHere);
                auto t = Clock::now();
                out.lines += Run(*s.broker, q);
                const double look = NsSince(t);
                t = Clock::now();
                Run(*s.broker, kImHere);
                const double ping = NsSince(t);
                out.roundTrip.push_back(look);
                out.imHere.push_back(ping);
                out.share.push_back(look - ping);
            }
        }
    }
    const double calls = double(reps) * double(queries.size());
    Note("%s: %.1f lines per answer at 1,000,000, %.1f at 1,000; KMQ IM HERE %.1f us and %.1f us",
         name, double(sBig.lines) / calls, double(sSmall.lines) / calls, Median(sBig.imHere) / 1000,
         Median(sSmall.imHere) / 1000);
    Note("%s: share quartiles %.1f-%.1f us at 1,000,000, %.1f-%.1f us at 1,000", name,
         Percentile(sBig.share, 0.25) / 1000, Percentile(sBig.share, 0.75) / 1000,
         Percentile(sSmall.share, 0.25) / 1000, Percentile(sSmall.share, 0.75) / 1000);
    PrintFigure(name, Median(sBig.share) / 1000, "us", Median(sSmall.share) / 1000, goal);
    PrintFigure(std::string(name) + "_roundtrip", Median(sBig.roundTrip) / 1000, "us",
                Median(sSmall.roundTrip) / 1000, "reported (whole round trips)");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
#endif
    Server big = Start(1000000, "KMQ_BENCH_DB_1M");
    Server small = Start(1000, "KMQ_BENCH_DB_1K");
    const Placement place = ChoosePlacement();
    PinServer(big.dev->pid(), place.server);
    PinServer(small.dev->pid(), place.server);
    if (place.client >= 0) {
        PinThisThread(place.client);
        Note("lookup_scale: this client on processor %d", place.client);
    }
    for (Server* s : {&big, &small}) {  // the first calls of a fresh connection
        auto t = Clock::now();
        Run(*s->broker, {"QELD GET PTALL", {"SMH~", "1"}});
        const double page = NsSince(t);
        t = Clock::now();
        Run(*s->broker, {"QELD GET PTLAST5", {"1234"}});
        Note("lookup_scale: first calls on a connection: page %.0f us, last 5 %.0f us", page / 1000,
             NsSince(t) / 1000);
    }

    // Start texts as the long list sends them: the predecessor of a paging position's text,
    // forward; and backward from the same texts; the end of the list backward.
    std::vector<Query> pages;
    const auto& alpha = kmq::lx::AlphaTable();
    for (int k = 0; k < 30; ++k) {
        const std::string start = kmq::lx::Predecessor(alpha[size_t(2 + k * 97 / 29)]);
        pages.push_back({"QELD GET PTALL", {start, "1"}});
        pages.push_back({"QELD GET PTALL", {start, "-1"}});
    }
    pages.push_back({"QELD GET PTALL", {"", "1"}});
    pages.push_back({"QELD GET PTALL", {"", "-1"}});
    Measure("lookup_scale_ptall", pages, 50, big, small,
            "ratio <= 1.30 (query share: round trip less KMQ IM HERE)");

    // Patients of the small file, found as a user would: a name from the list, its number
    // from the core data; then typed as its first letter and last four digits, and as the
    // four digits alone. Both files hold the small file's load-test patients.
    std::vector<Query> last5, digits;
    for (int k = 0; k < 30; ++k) {
        const std::string start = kmq::lx::Predecessor(alpha[size_t(2 + k * 97 / 29)]);
        Run(*small.broker, {"QELD GET PTALL", {start, "1"}});
        const std::vector<std::string> page = small.broker->Results;
        if (page.empty()) continue;
        const std::string& line = page[page.size() / 2];
        const std::string dfn = line.substr(0, line.find('^'));
        const std::string name = line.substr(line.find('^') + 1);
        Run(*small.broker, {"QELD PTINFO CORE", {dfn}});
        std::string ssn;
        for (const std::string& l : small.broker->Results) {
            // piece 7 of the core data
            size_t p = 0;
            for (int piece = 1; piece < 7 && p != std::string::npos; ++piece) {
                p = l.find('^', p);
                if (p != std::string::npos) ++p;
            }
            if (p != std::string::npos) ssn = l.substr(p, l.find('^', p) - p);
        }
        while (!ssn.empty() && (ssn.back() < '0' || ssn.back() > '9')) ssn.pop_back();
        if (ssn.size() < 4 || name.empty()) continue;
        const std::string four = ssn.substr(ssn.size() - 4);
        last5.push_back({"QELD GET PTLAST5", {name.substr(0, 1) + four}});
        digits.push_back({"QELD GET PTLAST5", {four}});
    }
    if (last5.size() < 20) {
        std::fprintf(stderr, "lookup_scale: found only %zu patients to look up\n", last5.size());
        return 1;
    }
    // More rounds than the pages: the share is a few microseconds of a round trip of 40.
    Measure("lookup_scale_ptlast5", last5, 200, big, small,
            "ratio <= 1.30 (query share: round trip less KMQ IM HERE)");
    Measure("lookup_scale_ptlast5_digits", digits, 50, big, small,
            "reported (the answer grows with the file)");
    g_sink = 0;
    return 0;
}
