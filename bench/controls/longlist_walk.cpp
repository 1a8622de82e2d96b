// longlist_walk: a real TLXComboBox, set up as the patient window sets up its patient combo,
// paging through 1,000,000 devserver patients with "QELD GET PTALL" on a real broker: from
// the top to the end by page-down, then jumps to 30 paging scroll positions, each followed
// by 40 page-downs. After every step the items the list holds are counted.
//   longlist_walk_items_held  the most items held after any step (the list drops items
//                             beyond 1,000 before it fetches)
//   longlist_walk_step        the median step (page-down or jump) against one "QELD GET
//                             PTALL" round trip of the same broker, measured in the same run
//   longlist_walk_step_p99, longlist_jump   reported beside it
//   longlist_walk_memory      this program's resident memory once the walk from the top has
//                             reached the end, against the same once started (the broker
//                             signed on, the list shown with its first page)
//
// KMQ_BENCH_DB_1M names a prepared database file (scripts/bench.sh makes it once per run);
// without it a fresh one is made here.

#include <QApplication>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "broker/Trpcb.h"
#include "controls/LXCtrls.h"
#include "tests/support/DevServer.h"

using namespace kmqbench;
using kmq::lx::ScrollCode;

namespace {

void CallPatientPage(kmq::TRPCBroker& b, const std::string& start, int direction) {
    // As the patient window pages: the start text (a text) and the direction (a number).
    b.SetRemoteProcedure("QELD GET PTALL");
    b.Param[0].Kind = kmq::literal;
    b.Param[0].Value = start;
    b.Param[1].Kind = kmq::literal;
    b.Param[1].Value = std::to_string(direction);
    b.Call();
}

// VmRSS of this process, in MiB.
double ResidentMib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#ifdef KMQ_DEVSERVER_PATH
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
#endif
    kmq::SetLXErrorReporter(
        [](QWidget*, const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });

    const char* db = std::getenv("KMQ_BENCH_DB_1M");
    const auto t0 = Clock::now();
    kmqtest::DevServer dev({"--patients", "1000000"}, db && *db ? std::string(db) : std::string());
    Note("longlist_walk: devserver with 1,000,000 patients ready in %.1f s", NsSince(t0) / 1e9);
    kmq::TRPCBroker broker;
    broker.SetServer("127.0.0.1");
    broker.ListenerPort = dev.port();
    broker.PresetAVCodes = "DEMO1234;DEMO1234!";
    broker.SetConnected(true);
    if (!broker.CreateContext("QELD PATIENT REVIEW")) {
        std::fprintf(stderr, "longlist_walk: no application context\n");
        return 1;
    }

    // The last patient of the whole file, to know the walk reached the end.
    CallPatientPage(broker, "", -1);
    const std::string lastRecord = broker.Results.empty() ? "" : broker.Results.back();

    // Baseline: one page round trip, from start texts spread over the alphabet.
    std::vector<double> roundTrips;
    const auto& alpha = kmq::lx::AlphaTable();
    for (int r = 0; r < 10; ++r) {
        for (int k = 0; k < 40; ++k) {
            const std::string start = kmq::lx::Predecessor(alpha[size_t(2 + k * 97 / 39)]);
            const auto t = Clock::now();
            CallPatientPage(broker, start, 1);
            roundTrips.push_back(NsSince(t));
        }
    }
    const double roundTrip = Median(roundTrips);

    kmq::TLXComboBox combo;
    combo.setFixedSize(217, 195);
    combo.setStyle(kmq::lxcsSimple);
    combo.setLongList(true);
    combo.setSorted(false);
    combo.setPieces(QStringLiteral("2,3"));
    combo.setTabPositions(QStringLiteral("20,25,30"));
    combo.show();
    long long fetches = 0;
    combo.OnNeedData = [&](QObject*, const QString& start, int direction, int) {
        ++fetches;
        CallPatientPage(broker, start.toLatin1().toStdString(), direction);
        combo.AddPage(broker.Results);
    };
    kmq::TLXListBox* list = combo.List();
    combo.InitLongList(QString());
    QScrollBar* bar = list->PagingScrollBar();
    app.processEvents();
    const double startedMib = ResidentMib();

    std::vector<double> steps, jumps;
    int held = list->Count();
    auto step = [&](auto&& move) {
        const auto t = Clock::now();
        move();
        const double ns = NsSince(t);
        // The queued calls a step leaves (the view's answer to its scroll bar's new range, one
        // per fetch) are delivered, as the event loop does between a person's key presses;
        // the walk never returns to the loop, and without this 22,000 of them held 4 MiB.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        steps.push_back(ns);
        held = std::max(held, list->Count());
        return ns;
    };
    auto pageDown = [&] { bar->triggerAction(QAbstractSlider::SliderPageStepAdd); };

    const auto walkStart = Clock::now();
    QString lastTop;
    for (int still = 0; still < 3;) {
        step(pageDown);
        const QString top = list->ShownTextOf(list->TopIndex());
        still = top == lastTop ? still + 1 : 0;
        lastTop = top;
        if (steps.size() % 20000 == 0)
            Note("longlist_walk: %zu steps, at %s, holding %d", steps.size(),
                 qPrintable(top.section(QLatin1Char('\t'), 0, 0)), list->Count());
    }
    app.processEvents();
    const double walkedMib = ResidentMib();
    const bool reachedEnd =
        list->Count() > 0 && list->Strings(list->Count() - 1).toStdString() == lastRecord;
    Note("longlist_walk: %zu page-downs, %lld fetches, %.1f s, page step %d, end reached: %s",
         steps.size(), fetches, NsSince(walkStart) / 1e9, list->PageStep(),
         reachedEnd ? "yes" : "NO");

    for (int k = 0; k < 30; ++k) {
        const int position = 1 + (k * 98) / 29;
        jumps.push_back(step([&] { list->ScrollLongList(ScrollCode::SetPosition, position); }));
        for (int s = 0; s < 40; ++s) step(pageDown);
    }
    Note("longlist_walk: %zu steps in all, %lld fetches", steps.size(), fetches);

    PrintFigure("longlist_walk_items_held", held, "items", kmq::lx::kMaxHeldItems,
                "<= 1100 items at every step");
    PrintFigure("longlist_walk_memory", walkedMib, "MiB", startedMib,
                "ratio <= 1.20 (resident after walking to the end against after start-up)");
    PrintFigure("longlist_walk_step", Median(steps) / 1000, "us", roundTrip / 1000,
                "median step <= 2 round trips");
    PrintFigure("longlist_walk_step_p99", Percentile(steps, 0.99) / 1000, "us", roundTrip / 1000,
                "reported");
    PrintFigure("longlist_jump", Median(jumps) / 1000, "us", roundTrip / 1000, "reported");
    return reachedEnd ? 0 : 1;
}
