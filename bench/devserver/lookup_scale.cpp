// lookup_scale: how the devserver's patient look-ups grow with its patient file.
//   lookup_scale_ptall      one 44-name page of "QELD GET PTALL" (forward and backward, from
//                           start texts spread over the alphabet as the long list sends them)
//   lookup_scale_ptlast5    "QELD GET PTLAST5" with a letter and four digits
//   lookup_scale_ptlast5_digits  "QELD GET PTLAST5" with four digits alone (its answer grows
//                           with the file: about 100 patients share four digits in a million)
// Each is the median round trip through TRPCBroker against a devserver with 1,000,000
// synthetic patients, beside the same calls against one with 1,000, measured interleaved.
//
// KMQ_BENCH_DB_1M / KMQ_BENCH_DB_1K name prepared database files (scripts/bench.sh makes
// them once per run); without them fresh ones are made here.

#include <QCoreApplication>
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

// Median round trip of each server over the queries, each query run `reps` times per server,
// the two servers alternating query by query.
void Measure(const char* name, const std::vector<Query>& queries, int reps, Server& big,
             Server& small, const char* goal) {
    std::vector<double> tBig, tSmall;
    size_t linesBig = 0, linesSmall = 0;
    for (const Query& q : queries) {  // warm both page caches with the query once
        Run(*big.broker, q);
        Run(*small.broker, q);
    }
    for (int r = 0; r < reps; ++r) {
        for (const Query& q : queries) {
            // Which server goes first alternates, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const bool bigNow = (k == 0) == (r % 2 == 0);
                const auto t = Clock::now();
                (bigNow ? linesBig : linesSmall) += Run(*(bigNow ? big : small).broker, q);
                (bigNow ? tBig : tSmall).push_back(NsSince(t));
            }
        }
    }
    const double calls = double(reps) * double(queries.size());
    Note("%s: %.1f lines per answer at 1,000,000, %.1f at 1,000", name, double(linesBig) / calls,
         double(linesSmall) / calls);
    PrintFigure(name, Median(tBig) / 1000, "us", Median(tSmall) / 1000, goal);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
#endif
    Server big = Start(1000000, "KMQ_BENCH_DB_1M");
    Server small = Start(1000, "KMQ_BENCH_DB_1K");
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
    Measure("lookup_scale_ptall", pages, 50, big, small, "ratio <= 2 (indexed, not scanned)");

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
    Measure("lookup_scale_ptlast5", last5, 50, big, small, "ratio <= 2 (indexed, not scanned)");
    Measure("lookup_scale_ptlast5_digits", digits, 50, big, small,
            "reported (the answer grows with the file)");
    g_sink = 0;
    return 0;
}
