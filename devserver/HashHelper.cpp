/*
 * Runs the hashing program as a child process and exchanges length-prefixed messages with it over
 * a socket pair. hash() starts the child if needed, sends code and setting, and reads a length and
 * then that many bytes, all against one deadline. A failure after the start ends in stop(),
 * because a half-finished exchange leaves the stream at an unknown position. m_pid and m_fd are
 * set and cleared together, and each child is reaped before another replaces it.
 */
#include "devserver/HashHelper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "broker/WaitReady.h"

extern char** environ;

namespace devserver {
namespace {

using Clock = kmq::WaitClock;

// Most significant byte first: 300 goes out as 0, 0, 1, 44.
void PutLength(std::string& out, size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((n >> shift) & 0xff));
}

// Reads exactly n bytes by the deadline; why says what went wrong.
bool ReceiveAll(int fd, char* p, size_t n, Clock::time_point deadline, std::string* why) {
    // A stream socket may deliver a message in pieces, so p and n move on by what arrived. The
    // deadline is a fixed point in time, so many small pieces cannot stretch the wait.
    while (n > 0) {
        switch (kmq::WaitReady(fd, POLLIN, deadline)) {
            case kmq::WaitResult::Ready:
                break;
            case kmq::WaitResult::TimedOut:
                *why = "no answer in time";
                return false;
            default:
                *why = std::strerror(errno);
                return false;
        }
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // A helper that dies before reading all of a request resets the connection.
            *why = r == 0 || errno == ECONNRESET ? "it ended" : std::strerror(errno);
            return false;
        }
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool IsExecutable(const std::filesystem::path& p) {
    std::error_code ec;
    // access() with X_OK also accepts a directory that may be searched, hence the test for a
    // regular file.
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

// For /opt/bin/server this tries /opt/bin/morva-hasher, then
// /opt/libexec/morva-devserver/morva-hasher, with the ".." folded away in the result.
std::string FindHasherProgram(const std::string& serverPath) {
    const std::filesystem::path dir = std::filesystem::path(serverPath).parent_path();
    for (const auto& p :
         {dir / "morva-hasher", dir / ".." / "libexec" / "morva-devserver" / "morva-hasher"})
        if (IsExecutable(p)) return p.lexically_normal().string();
    return {};
}

HashHelper::HashHelper(std::string program, std::chrono::milliseconds answerLimit)
    : m_program(std::move(program)), m_answerLimit(answerLimit) {}

HashHelper::~HashHelper() { stop(); }

bool HashHelper::start(std::string* why) {
    if (m_pid > 0) {
        // One that ended while idle is replaced now rather than failing the next hash.
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its id once it has ended, which
        // also reaps it. The id must be forgotten then, since the system may reuse it and stop()
        // would kill a stranger.
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_pid = -1;
        ::close(m_fd);
        m_fd = -1;
    }
    int sv[2];
    // Close-on-exec keeps both ends out of other programs the server may start; the dup2 below
    // gives the child a copy without that flag.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        *why = std::string("socketpair: ") + std::strerror(errno);
        return false;
    }
    // The child gets its end as standard input, /dev/null as standard output (the server's
    // output is read by whoever started it) and the server's standard error; nothing else
    // of the server's descriptors, its default signal handling and an empty signal mask.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sv[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(m_program.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, so the message uses rc.
    const int rc = ::posix_spawn(&pid, m_program.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        *why = "cannot start " + m_program + ": " + std::strerror(rc);
        return false;
    }
    m_pid = pid;
    // The server now holds only its own end. Had it kept the child's end open too, the child's
    // death would not show as end of stream in ReceiveAll.
    m_fd = sv[0];
    return true;
}

std::string HashHelper::stop() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_pid <= 0) return {};
    ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t r;
    // A child that ended earlier stays a zombie until this wait, so the kill cannot hit a reused
    // id and the status still tells how it really ended.
    while ((r = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    if (r < 0) return {};
    // SIGKILL is ours unless the helper had ended before.
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
        return std::string("it was ended by signal ") + ::strsignal(WTERMSIG(status));
    return {};
}

std::optional<std::string> HashHelper::hash(std::string_view code, std::string_view setting,
                                            std::string* why) {
    // crypt refuses phrases this long too; a setting this long is no setting crypt knows.
    if (code.size() > kMaxHelperCode || setting.size() > kMaxHelperSetting) return std::string();
    if (!start(why)) return std::nullopt;
    std::string request;
    // Reserving the full size, with 8 bytes for the two lengths, keeps append from reallocating
    // and leaving copies of the code in freed memory that the wipe below would miss.
    request.reserve(8 + code.size() + setting.size());
    PutLength(request, code.size());
    request.append(code);
    PutLength(request, setting.size());
    request.append(setting);
    const auto deadline = Clock::now() + m_answerLimit;
    const bool sent = kmq::SendAll(m_fd, request, deadline) == kmq::WaitResult::Ready;
    ::explicit_bzero(request.data(), request.size());
    std::string failure;
    unsigned char head[4];
    std::string out;
    if (!sent) {
        failure = "it took no request";
    } else if (ReceiveAll(m_fd, reinterpret_cast<char*>(head), 4, deadline, &failure)) {
        const size_t n =
            size_t(head[0]) << 24 | size_t(head[1]) << 16 | size_t(head[2]) << 8 | size_t(head[3]);
        // Checked before resize, since four stray bytes could otherwise ask for up to 4 GB; the
        // limit is 4096 + 512 = 4608 bytes.
        if (n > kMaxHelperSetting + 512) {
            failure = "it answered out of turn";
        } else {
            out.resize(n);
            if (ReceiveAll(m_fd, out.data(), n, deadline, &failure)) return out;
        }
    }
    // Were the child kept after a timeout, its late answer would be read as the reply to the next
    // request and pass for the hash of another code.
    const std::string ended = stop();
    *why = ended.empty() ? failure : failure + "; " + ended;
    return std::nullopt;
}

}  // namespace devserver
