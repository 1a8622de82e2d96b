/*
 * Deadlines are absolute, so retries and partial sends share one time budget. SendAll tries send
 * first and calls WaitReady only when the socket buffer is full. An expired deadline or a cancel
 * therefore goes unnoticed while the kernel keeps accepting bytes.
 */
#include "broker/WaitReady.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kmq {

namespace {
constexpr long long kMaxPollMs = 60000;
}

WaitResult WaitReady(int fd, short events, WaitClock::time_point deadline, int cancelFd) {
    for (;;) {
        int timeout = -1;
        if (deadline != kNoDeadline) {
            const long long left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - WaitClock::now())
                    .count();
            // The cast truncates, so 0.4 ms left counts as 0 and times out without a poll, even if
            // fd is ready.
            if (left <= 0) return WaitResult::TimedOut;
            timeout = int(std::min(left, kMaxPollMs));
        }
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int r = ::poll(p, cancelFd >= 0 ? 2 : 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (cancelFd >= 0 && p[1].revents) return WaitResult::Cancelled;
        // A poll that returned 0 loops: 150 s left takes polls of 60, 60 and 30 s.
        if (p[0].revents) return WaitResult::Ready;
    }
}

WaitResult SendAll(int fd, std::string_view data, WaitClock::time_point deadline, int cancelFd) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            data.remove_prefix(size_t(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return WaitResult::Failed;
        const WaitResult w = WaitReady(fd, POLLOUT, deadline, cancelFd);
        if (w != WaitResult::Ready) return w;
    }
    return WaitResult::Ready;
}

}  // namespace kmq
