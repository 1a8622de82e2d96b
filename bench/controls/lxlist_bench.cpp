// lxlist-bench: paging a TLXListBox through the synthetic million.
//   walk: from the top to the end by page-down on the paging scroll bar;
//   jumps: 30 letter positions of the paging scroll bar.
// Each figure is printed as NAME: VALUE UNIT (baseline VALUE UNIT, ratio R, goal G); the
// time baseline is a page-down in a plain list of 1000 items, measured in the same run.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "controls/LXCtrls.h"
#include "controls/demo/SyntheticNames.h"

namespace {

using Clock = std::chrono::steady_clock;
using kmq::lx::ScrollCode;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// A default-constructed Stats is all zeros, which is also what Summarise returns for an empty
// sample list.
struct Stats {
    double mean = 0, p99 = 0, max = 0;
};

// The samples come in by value because they are sorted here, so the caller's vector keeps its
// measuring order. The p99 is the element at index size x 0.99 rounded down: 200 samples give
// index 198, the second largest. The min keeps the index inside the vector.
Stats Summarise(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::sort(v.begin(), v.end());
    s.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
    s.max = v.back();
    return s;
}

// One unit serves both the value and the baseline, so they must be measured alike. A baseline of
// zero or less prints ratio 0.00 instead of dividing. The goal is only text here; main decides the
// exit status itself.
void Print(const char* name, double value, const char* unit, double baseline, const char* goal) {
    std::printf("%s: %.2f %s (baseline %.2f %s, ratio %.2f, goal %s)\n", name, value, unit,
                baseline, unit, baseline > 0 ? value / baseline : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before QApplication is constructed, since the platform plugin is chosen
    // there. A platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kmq::SetLXErrorReporter(
        [](QWidget*, const QString& m) { std::fprintf(stderr, "error: %s\n", qPrintable(m)); });
    const auto& names = kmq::lx::SyntheticNames::Million();

    // Baseline: page-down through a plain list of 1000 items, no paging.
    std::vector<double> plainSteps;
    {
        // The inner scope destroys this list before the paged one is built and frees the name for
        // the summary below.
        kmq::TLXListBox plain;
        plain.resize(240, 400);
        plain.show();
        plain.setPieces(QStringLiteral("2,3"));
        plain.setTabPositions(QStringLiteral("20"));
        for (size_t i = 0; i < 1000; ++i) plain.Add(QString::fromStdString(names.Record(i)));
        plain.MoveFocus(0);
        for (int round = 0; round < 20; ++round) {
            plain.MoveFocus(0);
            // The loop ends only when the focus sits on the last item, so it relies on MoveFocus
            // stopping there when focus plus page step goes past the end. Each round puts the
            // focus back to 0 first and outside the timing.
            while (plain.FocusIndex() < plain.Count() - 1) {
                const auto t0 = Clock::now();
                plain.MoveFocus(plain.FocusIndex() + plain.PageStep());
                plainSteps.push_back(Micros(Clock::now() - t0));
            }
        }
    }
    const Stats plain = Summarise(plainSteps);

    kmq::TLXListBox list;
    list.resize(240, 400);
    list.show();
    list.setLongList(true);
    list.setPieces(QStringLiteral("2,3"));
    list.setTabPositions(QStringLiteral("20"));
    long long fetches = 0;
    // The handler is in place before InitLongList, so a fetch made by that call is answered and
    // counted too. It adds its page to the list before it returns, which puts the fetch inside the
    // timed step.
    list.OnNeedData = [&](QObject*, const QString& start, int dir, int) {
        ++fetches;
        list.AddPage(names.Fetch(start.toLatin1().toStdString(), dir));
    };
    list.Add(QStringLiteral("0^PROGRAM,ADDED^x0000"));  // a short-list record, kept throughout
    list.InitLongList(QString());
    QScrollBar* bar = list.PagingScrollBar();

    std::printf("walk: page step %d, printing every 2000 steps\n", list.PageStep());
    std::printf("%8s  %-24s %6s %8s %10s\n", "step", "top item", "held", "max", "us/step");
    std::vector<double> walkSteps;
    int heldMax = list.Count(), still = 0;
    QString lastTop;
    const auto walkStart = Clock::now();
    // The walk stops after three page-downs in a row that leave the top item unchanged. Tops A, B,
    // B, B, B give still = 0, 0, 1, 2, 3, so those last three steps are among the timed ones as
    // well.
    while (still < 3) {
        const auto t0 = Clock::now();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // The clock is read before the counting, text look-up and printing below, so a sample
        // holds the page-down alone.
        walkSteps.push_back(Micros(Clock::now() - t0));
        heldMax = std::max(heldMax, list.Count());
        const QString top = list.ShownTextOf(list.TopIndex()).section(QLatin1Char('\t'), 0, 0);
        still = top == lastTop ? still + 1 : 0;
        lastTop = top;
        if (walkSteps.size() % 2000 == 0 || still == 3)
            std::printf("%8zu  %-24s %6d %8d %10.1f\n", walkSteps.size(), qPrintable(top),
                        list.Count(), heldMax, walkSteps.back());
    }
    const double walkSeconds = std::chrono::duration<double>(Clock::now() - walkStart).count();
    // An unmoving top shows only that paging stopped. Comparing the last held item with the
    // source's last record shows that it stopped at the end.
    const bool reachedEnd =
        list.Strings(list.Count() - 1) == QString::fromStdString(names.Record(names.size() - 1));
    const Stats walk = Summarise(walkSteps);
    std::printf("walk: %zu steps, %lld fetches, %.2f s, end reached: %s\n", walkSteps.size(),
                fetches, walkSeconds, reachedEnd ? "yes" : "NO");

    // Jumps to 30 letter positions spread over the paging scroll bar.
    std::vector<double> jumpSteps;
    int jumpHeldMax = 0;
    std::printf("jumps: 30 letter positions, each followed by 40 page-downs\n");
    std::printf("%8s  %-4s %-24s %6s %10s\n", "jump", "row", "top item", "held", "us");
    for (int k = 0; k < 30; ++k) {
        // Integer division spreads the 30 jumps over positions 1 to 99: k = 0 gives 1, k = 1 gives
        // 1 + 98 / 29 = 4, and k = 29 gives 99.
        const int p = 1 + (k * 98) / 29;
        const auto t0 = Clock::now();
        list.ScrollLongList(ScrollCode::SetPosition, p);
        jumpSteps.push_back(Micros(Clock::now() - t0));
        const QString top = list.ShownTextOf(list.TopIndex()).section(QLatin1Char('\t'), 0, 0);
        // Taken before the page-downs, so the printed row describes the jump itself.
        const int heldAfterJump = list.Count();
        // Then page down a little from each letter, so the drop rule is exercised there too.
        for (int s = 0; s < 40; ++s) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            jumpHeldMax = std::max(jumpHeldMax, list.Count());
        }
        jumpHeldMax = std::max(jumpHeldMax, list.Count());
        std::printf("%8d  %-4s %-24s %6d %10.1f\n", k + 1,
                    std::string(kmq::lx::AlphaTable()[size_t(p)]).c_str(), qPrintable(top),
                    heldAfterJump, jumpSteps.back());
    }
    const Stats jump = Summarise(jumpSteps);

    // The held counts are set against the list's own limit, while the goal of 1100 leaves room for
    // a page fetched on top of it.
    const double bound = kmq::lx::kMaxHeldItems;
    Print("walk_items_held_max", heldMax, "items", bound, "<= 1100");
    Print("walk_step_time_mean", walk.mean, "us", plain.mean, "< 1000 us");
    Print("walk_step_time_p99", walk.p99, "us", plain.p99, "< 5000 us");
    Print("walk_step_time_max", walk.max, "us", plain.max, "< 50000 us");
    Print("jump_items_held_max", jumpHeldMax, "items", bound, "<= 1100");
    Print("jump_time_mean", jump.mean, "us", plain.mean, "< 5000 us");
    Print("jump_time_max", jump.max, "us", plain.max, "< 50000 us");
    // Only reaching the end and the two held counts decide the exit status. The time goals are
    // printed for the reader and cannot fail the run.
    return reachedEnd && heldMax <= 1100 && jumpHeldMax <= 1100 ? 0 : 1;
}
