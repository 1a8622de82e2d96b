#pragma once
// Waiting on one socket until a deadline, and sending all of a buffer within it: the one
// poll loop of the broker, the proxy client, the devserver and the tests. No Qt.

#include <chrono>
#include <string_view>

namespace kmq {

using WaitClock = std::chrono::steady_clock;
inline constexpr WaitClock::time_point kNoDeadline = WaitClock::time_point::max();

enum class WaitResult {
    Ready,      // fd is ready for the events, or has an error or hang-up to report
    TimedOut,   // the deadline passed first
    Cancelled,  // cancelFd became readable (or hung up) first
    Failed,     // poll (or, for SendAll, send) failed; errno says why
};

// Waits until fd is ready for events (POLLIN, POLLOUT), the deadline passes, or cancelFd
// (-1: none) becomes readable; a pending cancel wins over a ready fd. A signal (EINTR)
// resumes the wait with the time left; a long wait is cut into polls of at most a minute.
WaitResult WaitReady(int fd, short events, WaitClock::time_point deadline, int cancelFd = -1);

// Sends all of data on the socket fd without blocking in send (MSG_NOSIGNAL, MSG_DONTWAIT),
// waiting for room with WaitReady while its buffer is full. Ready once everything is sent.
WaitResult SendAll(int fd, std::string_view data, WaitClock::time_point deadline,
                   int cancelFd = -1);

}  // namespace kmq
