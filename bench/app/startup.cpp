// startup: patient-review from process start to a window painted, offscreen, against a
// minimal Qt Widgets program showing one window, started the same way in the same run.
//   startup_signon_window   start (no codes) to the sign-on window painted, against the
//                           minimal window
//   startup_patient_window  start with preset codes (silent sign-on against morva-devserver
//                           on loopback) to the patient window painted, against the minimal
//                           window that first signs on silently through a bare broker to the
//                           same devserver with the same codes (the server's hashing of the
//                           codes falls on both)
//   startup_peak_memory     peak resident memory up to the patient window
//   startup_devserver_signon  the devserver's share: handshake, sign-on and the application
//                           context through a bare broker, reported beside the baseline
//   startup_patient_window_client  startup_patient_window less that share, round by round
// A probe plugin (QT_QPA_GENERIC_PLUGINS) in the started program reports when each window is
// first painted; the programs themselves are not changed. Medians of 15 rounds, the three
// programs started in turn within each round.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/BenchSupport.h"
#include "broker/Trpcb.h"
#include "tests/support/DevServer.h"

using namespace kmqbench;

namespace {

long long MonotonicNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// VmHWM of a running process, in KiB.
long PeakKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Started {
    double ms = 0;  // process start to the window painted
    long peakKib = 0;
};

// Starts argv with the probe and waits for the first paint of a window whose class name
// ends with windowClass; then ends the program with SIGTERM.
Started StartUntilPainted(const std::vector<std::string>& argv, const std::string& windowClass,
                          const std::string& scratch) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) std::exit(1);
    const long long t0 = MonotonicNs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFd[0]);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QT_QPA_GENERIC_PLUGINS", "kmqwindowprobe", 1);
        ::setenv("QT_PLUGIN_PATH", KMQ_PROBE_PLUGIN_DIR, 1);
        ::setenv("KMQ_PROBE_FD", std::to_string(pipeFd[1]).c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (scratch + "/user").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (scratch + "/system").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    Started s;
    std::string buffer;
    bool found = false;
    const long long limit = t0 + 30'000'000'000LL;
    while (!found && MonotonicNs() < limit) {
        pollfd p{pipeFd[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char chunk[1024];
        const ssize_t n = ::read(pipeFd[0], chunk, sizeof chunk);
        if (n <= 0) break;  // the program ended without showing the window
        buffer.append(chunk, size_t(n));
        size_t eol;
        while (!found && (eol = buffer.find('\n')) != std::string::npos) {
            const std::string line = buffer.substr(0, eol);
            buffer.erase(0, eol + 1);
            const long long at = std::atoll(line.c_str());
            const size_t a = line.find(' ') + 1, b = line.find(' ', a);
            const std::string cls = line.substr(a, b - a);
            if (cls.size() >= windowClass.size() &&
                cls.compare(cls.size() - windowClass.size(), windowClass.size(), windowClass) ==
                    0) {
                found = true;
                s.ms = double(at - t0) / 1e6;
                s.peakKib = PeakKib(pid);
            }
        }
    }
    ::kill(pid, found ? SIGTERM : SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFd[0]);
    if (!found) {
        std::fprintf(stderr, "startup: %s never painted %s\n", argv[0].c_str(),
                     windowClass.c_str());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PrepareDevServerEnvironment(KMQ_DEVSERVER_PATH);
    const std::string scratch = std::getenv("KMQ_TEST_TMP");
    kmqtest::DevServer dev;
    const std::string port = std::to_string(dev.port());

    const std::vector<std::string> minimal = {KMQ_MINIMAL_WINDOW};
    const std::vector<std::string> signOn = {KMQ_PATIENT_REVIEW, "/server=127.0.0.1",
                                             "/port=" + port};
    const std::vector<std::string> preset = {KMQ_PATIENT_REVIEW, "/server=127.0.0.1",
                                             "/port=" + port, "/av=DEMO1234;DEMO1234!"};
    const std::vector<std::string> minimalSignOn = {KMQ_MINIMAL_WINDOW, "127.0.0.1", port,
                                                    "DEMO1234;DEMO1234!"};
    // One start of each first: the registry defaults are written, the files are in the cache.
    StartUntilPainted(minimal, "QMainWindow", scratch);
    StartUntilPainted(minimalSignOn, "QMainWindow", scratch);
    StartUntilPainted(signOn, "TfrmSignon", scratch);
    StartUntilPainted(preset, "TQELD_frmPtMain", scratch);

    std::vector<double> tMin, tMinSign, tSign, tPat, mMin, mPat, tServer, tClient;
    for (int round = 0; round < 15; ++round) {
        const Started a = StartUntilPainted(minimal, "QMainWindow", scratch);
        const Started b = StartUntilPainted(signOn, "TfrmSignon", scratch);
        const Started a2 = StartUntilPainted(minimalSignOn, "QMainWindow", scratch);
        const Started c = StartUntilPainted(preset, "TQELD_frmPtMain", scratch);
        tMin.push_back(a.ms);
        tMinSign.push_back(a2.ms);
        tSign.push_back(b.ms);
        tPat.push_back(c.ms);
        mMin.push_back(double(a.peakKib) / 1024);
        mPat.push_back(double(c.peakKib) / 1024);
        // The devserver's own part of the silent start: connect, sign on, context.
        const auto t = Clock::now();
        {
            kmq::TRPCBroker b;
            b.SetServer("127.0.0.1");
            b.ListenerPort = dev.port();
            b.PresetAVCodes = "DEMO1234;DEMO1234!";
            b.SetConnected(true);
            b.CreateContext("QELD PATIENT REVIEW");
        }
        tServer.push_back(NsSince(t) / 1e6);
        tClient.push_back(c.ms - tServer.back());
    }
    PrintFigure("startup_signon_window", Median(tSign), "ms", Median(tMin), "ratio <= 1.30");
    PrintFigure("startup_patient_window", Median(tPat), "ms", Median(tMinSign),
                "ratio <= 1.25 (against a minimal window with a bare silent sign-on)");
    PrintFigure("startup_peak_memory", Median(mPat), "MiB", Median(mMin), "reported");
    PrintFigure(
        "startup_devserver_signon", Median(tServer), "ms", Median(tMin),
        "reported (the devserver's part of startup_patient_window, against the minimal window)");
    PrintFigure("startup_patient_window_client", Median(tClient), "ms", Median(tMin),
                "reported (startup_patient_window less the devserver's part, same round)");
    return 0;
}
