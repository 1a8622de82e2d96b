// The one wait helper on real socket pairs: what ends a wait, which end wins when two are
// due, a signal in the middle, and sends that outgrow the socket's buffer.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "broker/WaitReady.h"

using namespace kmq;

namespace {

// Owns both ends of a connected socket pair and closes them when the scope ends. A test that
// closes an end itself sets it to -1, so that the destructor does not close the same descriptor
// number a second time.
struct Pair {
    int a = -1, b = -1;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair() {
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
    }
};

WaitClock::time_point In(int ms) { return WaitClock::now() + std::chrono::milliseconds(ms); }

void Put(int fd) { ASSERT_EQ(::write(fd, "x", 1), 1); }

// Fills fd's send buffer so that the next send would block.
void Fill(int fd) {
    const std::string chunk(65536, 'f');
    // A partial send still returns a positive count, so the loop goes on until nothing more fits.
    // MSG_DONTWAIT turns the block that would follow into an error, which leaves errno for the
    // check below.
    while (::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
}

int g_signals = 0;
void CountSignal(int) { ++g_signals; }

}  // namespace

TEST(WaitReady, WhatEndsTheWait) {
    struct Case {
        const char* name;
        bool data, cancel, cancelGiven;
        int deadlineMs;
        WaitResult want;
    };
    // The rows also fix the order of checks: a cancel beats waiting data, and so does a deadline
    // that has already passed, here 5 ms ago.
    const Case cases[] = {
        {"data waiting", true, false, true, 2000, WaitResult::Ready},
        {"data, no cancel descriptor", true, false, false, 2000, WaitResult::Ready},
        {"nothing before the deadline", false, false, true, 30, WaitResult::TimedOut},
        {"deadline already passed, data waiting", true, false, true, -5, WaitResult::TimedOut},
        {"cancel", false, true, true, 2000, WaitResult::Cancelled},
        {"cancel wins over data", true, true, true, 2000, WaitResult::Cancelled},
        {"cancel with no deadline", false, true, true, 0, WaitResult::Cancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair sock, stop;
        if (c.data) Put(sock.b);
        if (c.cancel) Put(stop.b);
        // A deadlineMs of 0 selects kNoDeadline rather than a deadline of now, so that row ends
        // only because the cancel byte is there.
        const auto deadline = c.deadlineMs == 0 ? kNoDeadline : In(c.deadlineMs);
        EXPECT_EQ(WaitReady(sock.a, POLLIN, deadline, c.cancelGiven ? stop.a : -1), c.want);
    }
}

TEST(WaitReady, HangUpsEndTheWait) {
    {
        Pair sock;
        ::close(sock.b);
        sock.b = -1;
        EXPECT_EQ(WaitReady(sock.a, POLLIN, In(2000)), WaitResult::Ready)
            << "a closed peer is for the following read to report";
    }
    {
        Pair sock, stop;
        ::close(stop.b);
        stop.b = -1;
        EXPECT_EQ(WaitReady(sock.a, POLLIN, In(2000), stop.a), WaitResult::Cancelled)
            << "a stop pipe whose writer is gone stops the wait";
    }
}

TEST(WaitReady, ASignalResumesTheWait) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = CountSignal;  // no SA_RESTART: poll returns EINTR
    ASSERT_EQ(::sigaction(SIGALRM, &sa, &old), 0);
    g_signals = 0;
    itimerval t{};
    // it_interval stays zero, so the timer fires once, 20 ms on and well inside the 300 ms wait
    // below. The interrupted wait has to go on to its deadline and report TimedOut, not a failure.
    t.it_value.tv_usec = 20000;
    ASSERT_EQ(::setitimer(ITIMER_REAL, &t, nullptr), 0);
    Pair sock;
    EXPECT_EQ(WaitReady(sock.a, POLLIN, In(300)), WaitResult::TimedOut);
    EXPECT_EQ(g_signals, 1) << "the signal came during the wait";
    ::sigaction(SIGALRM, &old, nullptr);
}

TEST(SendAll, SendsMoreThanTheBufferHoldsAsThePeerReads) {
    Pair sock;
    std::string big(4 << 20, '\0');  // far more than a socket buffer holds
    // The repeating alphabet makes lost or reordered pieces show up in the final comparison, which
    // a run of equal bytes would hide.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    std::string received;
    std::thread reader([&] {
        char buf[65536];
        // The size is tested before recv: sock.a stays open, so one more recv after the last byte
        // would block and the join would never return.
        for (ssize_t n;
             received.size() < big.size() && (n = ::recv(sock.b, buf, sizeof buf, 0)) > 0;)
            received.append(buf, size_t(n));
    });
    EXPECT_EQ(SendAll(sock.a, big, In(20000)), WaitResult::Ready);
    reader.join();
    EXPECT_TRUE(received == big) << received.size() << " of " << big.size() << " bytes";
}

TEST(SendAll, AFullBufferEndsAtTheDeadlineOrTheCancel) {
    {
        Pair sock;
        Fill(sock.a);
        EXPECT_EQ(SendAll(sock.a, "more", In(30)), WaitResult::TimedOut);
    }
    {
        Pair sock, stop;
        Fill(sock.a);
        Put(stop.b);
        EXPECT_EQ(SendAll(sock.a, "more", In(2000), stop.a), WaitResult::Cancelled);
    }
    {
        Pair sock;
        ::close(sock.b);
        sock.b = -1;
        EXPECT_EQ(SendAll(sock.a, "to nobody", In(2000)), WaitResult::Failed);
        // The default action of SIGPIPE would end the whole test program, so the send has to
        // suppress it and leave EPIPE in errno.
        EXPECT_EQ(errno, EPIPE) << "no SIGPIPE: the failure is returned";
    }
}
