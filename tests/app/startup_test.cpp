// patient-review itself, as a child process against the devserver: "/server= /port= /av="
// signs on without any window and reaches the main window; SIGTERM and SIGINT end it in
// order (the broker says goodbye) with exit status 0, also while the sign-on window is up.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DevServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program with its standard error in a pipe.
class Client {
public:
    explicit Client(const std::vector<std::string>& args) {
        int err[2];
        if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(err[1], 2);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::vector<std::string> all = {PATIENT_REVIEW_EXE};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(PATIENT_REVIEW_EXE, argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        m_err = err[0];
    }
    ~Client() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_err);
    }

    // Reads standard error until it holds the text (at most boundMs).
    bool WaitForStderr(const std::string& text, int boundMs = 60000) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        while (m_stderr.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{m_err, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(m_err, buf, sizeof buf);
            if (n <= 0) return m_stderr.find(text) != std::string::npos;
            m_stderr.append(buf, size_t(n));
        }
        return true;
    }

    // Waits for the process to end; its status as waitpid reports it, or -1 on time-out.
    int WaitForExit(int boundMs = 60000) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        while (Clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return status;
            }
            WaitForStderr("\x01never", 50);  // drains the pipe while waiting
        }
        return -1;
    }

    pid_t pid() const { return m_pid; }
    const std::string& stderrText() const { return m_stderr; }

private:
    pid_t m_pid = -1;
    int m_err = -1;
    std::string m_stderr;
};

bool WaitFor(const std::function<bool()>& condition, int boundMs = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class StartUp : public ::testing::TestWithParam<int> {};

TEST_P(StartUp, PresetCodesSignOnSilentlyAndTheSignalEndsInOrder) {
    kmqtest::DevServer dev;
    Client client({"/server=127.0.0.1", "/port=" + std::to_string(dev.port()),
                   "/av=DEMO1234;DEMO1234!", "/DEBUG"});
    // The call trace shows the user's line of "QELD TQELDUSER" "SIGNON": signed on with the
    // application context and an allowed client version.
    ASSERT_TRUE(client.WaitForStderr("\nDEMO,USER\n")) << client.stderrText();
    EXPECT_NE(client.stderrText().find("QELD GUI PARAMETER"), std::string::npos);
    EXPECT_NE(client.stderrText().find("Results " + std::string(65, '-') + "\nY\n"),
              std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return dev.stderrText().find("signed on") != std::string::npos; }));
    EXPECT_EQ(dev.stderrText().find("goodbye"), std::string::npos);

    ASSERT_EQ(::kill(client.pid(), GetParam()), 0);
    const int status = client.WaitForExit();
    ASSERT_NE(status, -1) << "the client did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(WaitFor([&] { return Count(dev.stderrText(), "goodbye") == 1; }))
        << dev.stderrText();
}

TEST_P(StartUp, SignalWhileTheSignOnWindowIsUpEndsTheStart) {
    kmqtest::DevServer dev;
    Client client({"/server=127.0.0.1", "/port=" + std::to_string(dev.port())});
    // Connected and called back: the sign-on window is waiting for codes.
    ASSERT_TRUE(WaitFor([&] { return dev.stderrText().find("called back") != std::string::npos; }))
        << dev.stderrText();
    ASSERT_EQ(::kill(client.pid(), GetParam()), 0);
    const int status = client.WaitForExit();
    ASSERT_NE(status, -1) << "the client did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dev.stderrText().find("signed on"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] {
        const std::string log = dev.stderrText();
        return log.find("goodbye") != std::string::npos ||
               log.find("without goodbye") != std::string::npos;
    })) << dev.stderrText();
}

// Runs the program with one argument and no server; answers its exit status (-1 when it
// did not end within boundMs) and what it printed on standard output. `display` false runs
// it with no display at all, true with the offscreen one.
int RunForOutput(const std::string& arg, bool display, std::string* out, int boundMs = 20000) {
    int pipeOut[2];
    if (::pipe2(pipeOut, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeOut[1], 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        if (display)
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        else
            ::unsetenv("QT_QPA_PLATFORM");
        std::string exe = PATIENT_REVIEW_EXE, a = arg;
        char* argv[] = {exe.data(), a.data(), nullptr};
        ::execv(PATIENT_REVIEW_EXE, argv);
        ::_exit(127);
    }
    ::close(pipeOut[1]);
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    int status = -1;
    bool open = true;
    while (Clock::now() < end) {
        if (open) {
            pollfd p{pipeOut[0], POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = ::read(pipeOut[0], buf, sizeof buf);
                if (n > 0)
                    out->append(buf, size_t(n));
                else
                    open = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        int st = 0;
        if (::waitpid(pid, &st, WNOHANG) == pid) {
            status = st;
            break;
        }
    }
    if (status == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(pipeOut[0]);
    return status;
}

TEST(CommandLine, HelpPrintsTheTableAndEndsWithOrWithoutADisplay) {
    for (const char* arg : {"--help", "-h", "/?"})
        for (bool display : {false, true}) {
            SCOPED_TRACE(std::string(arg) + (display ? " with a display" : " without a display"));
            std::string out;
            const int status = RunForOutput(arg, display, &out);
            ASSERT_NE(status, -1) << "the program did not end";
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            for (const char* option : {"/server=", "/port=", "/s=", "/p=", "/av=", "/demo",
                                       "/debug=", "/helpdir=", "--help"})
                EXPECT_NE(out.find(option), std::string::npos) << option << " missing in:\n" << out;
        }
}

INSTANTIATE_TEST_SUITE_P(Signals, StartUp, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

}  // namespace
