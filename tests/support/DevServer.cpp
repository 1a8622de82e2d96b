/*
 * Starts a server process for a test, learns its port from its standard output and ends it again.
 * The constructor forks and reads the child's output through a pipe until the line with the port
 * is complete. Ending goes through stop(), which the destructor, a failed start and direct callers
 * share. A positive m_pid marks a child not yet reaped, so a second stop() returns -1 and signals
 * nothing.
 */
#include "tests/support/DevServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kmqtest {

std::string TempDir() {
    const char* env = std::getenv("KMQ_TEST_TMP");
    std::string dir = env && *env ? env : "/tmp/kmqtest";
    std::string partial;
    std::stringstream ss(dir);
    std::string part;
    // Creates the folder level by level: /tmp/kmqtest gives "/", "/tmp/" and "/tmp/kmqtest/". For
    // levels that exist mkdir just fails, which is ignored.
    while (std::getline(ss, part, '/')) {
        partial += part + "/";
        ::mkdir(partial.c_str(), 0700);
    }
    return dir;
}

std::string UniqueTempPath(const std::string& stem, const std::string& ext) {
    static std::atomic<int> counter{0};
    // The pid keeps apart processes that share the folder, and the atomic counter keeps apart
    // threads. The unlink below clears a file left by an earlier process with the same pid.
    std::string p =
        TempDir() + "/" + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (!ext.empty()) p += "." + ext;
    ::unlink(p.c_str());
    return p;
}

DevServer::DevServer(std::vector<std::string> extraArgs, std::string dbPath) {
    const char* exe = std::getenv("KMQ_DEVSERVER");
    if (!exe || !*exe) throw std::runtime_error("KMQ_DEVSERVER is not set");
    m_db = dbPath.empty() ? UniqueTempPath("devserver", "db") : dbPath;
    m_errPath = UniqueTempPath("devserver", "log");

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {exe, "--port", "0", "--db", m_db};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // A test process that crashes takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], 1);
        const int err = ::open(m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::close(out[0]);
        // The pointers lead into args, which must stay unchanged until execv; the list has to end
        // with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string seen;
    const std::string marker = "listening on 127.0.0.1:";
    // Generous bound: a first start seeds the database.
    for (int waited = 0; waited < 120000;) {
        pollfd p{out[0], POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (r < 0 && errno == EINTR) continue;
        // Each poll that is not interrupted counts as a full 200 ms, even when output comes
        // sooner, so there are at most 600 rounds.
        waited += 200;
        if (r <= 0) continue;
        char buf[256];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        // The parent closed its own write end above, so a server that dies early gives end of file
        // here instead of using up the wait.
        if (n <= 0) break;
        seen.append(buf, size_t(n));
        const size_t at = seen.find(marker);
        // A read may cut the number in two, so the port counts only once the newline after the
        // marker has arrived.
        const size_t nl = at == std::string::npos ? at : seen.find('\n', at);
        if (nl != std::string::npos) {
            m_port = std::atoi(seen.c_str() + at + marker.size());
            break;
        }
    }
    ::close(out[0]);  // the server ignores SIGPIPE on stdout writes after this
    // A throwing constructor skips the destructor, so the child is stopped here; its log is read
    // after it has ended.
    if (m_port <= 0) {
        stop();
        throw std::runtime_error("morva-devserver did not start: " + stderrText());
    }
}

DevServer::~DevServer() { stop(); }

int DevServer::stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    // 200 tries with 50 ms pauses give the server about ten seconds before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            return status;
        }
        ::usleep(50000);
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
}

std::string DevServer::stderrText() const {
    std::ifstream in(m_errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace kmqtest
