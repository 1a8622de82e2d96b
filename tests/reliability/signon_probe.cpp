// signon-probe: measures what an unauthenticated peer can make a devserver do. Not a test:
// it prints figures (run it against any build of the server to compare).
//   KMQ_DEVSERVER=PATH signon-probe hold N [server options...]
//       N connections from 127.0.0.2 that never sign on and keep calling "KMQ IM HERE";
//       then a workstation from 127.0.0.1 signs on and calls: held count, time or failure.
//   KMQ_DEVSERVER=PATH signon-probe guess SECONDS THREADS [server options...]
//       THREADS loops from 127.0.0.1 reconnecting and sending wrong codes for SECONDS:
//       guesses the server evaluated per second, for one access code and for many.
//   KMQ_DEVSERVER=PATH signon-probe memory N [server options...]
//       N connections from N addresses (127.0.1.x), each sends one wrong code at the same
//       moment: the server's resident memory idle, per held connection, and at its peak.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broker/Hash.h"
#include "tests/devserver/RawClient.h"
#include "tests/support/DevServer.h"

using kmqtest::DevServer;
using kmqtest::Lit;
using kmqtest::RawClient;
using Clock = std::chrono::steady_clock;

namespace {

// Finds the line that starts with key, such as "VmRSS:", and returns its number: "VmRSS:   5120
// kB" gives 5120, as atol skips the blanks and stops at the unit. Returns -1 if the line or the
// process does not exist.
long StatusKb(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

double Ms(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Fills the server with idle peers, keeps them alive from a second thread, then times one
// workstation's sign-on. Refused connections and a failed sign-on are results to print, not
// errors.
int Hold(int n, const std::vector<std::string>& args) {
    DevServer server(args);
    std::vector<std::unique_ptr<RawClient>> held;
    // Guards held, which the keeper thread empties entry by entry while this thread counts it.
    std::mutex mutex;
    for (int i = 0; i < n; ++i) {
        try {
            auto c =
                std::make_unique<RawClient>(server.port(), RawClient::Options{"127.0.0.2", ""});
            c->lines("KMQ IM HERE");
            std::lock_guard lock(mutex);
            held.push_back(std::move(c));
        } catch (const std::exception&) {
        }
    }
    std::atomic<bool> stop{false};
    // Each held connection keeps calling the keep-alive, the way the attack holds a slot.
    std::thread keeper([&] {
        // stop is read once per round, so the join at the end may wait for a full round and its
        // pause.
        while (!stop) {
            {
                std::lock_guard lock(mutex);
                for (auto& c : held) {
                    if (!c) continue;
                    try {
                        c->lines("KMQ IM HERE");
                    } catch (const std::exception&) {
                        // A dead connection becomes null rather than being erased, so the loop
                        // over held stays valid and the counts skip it.
                        c.reset();
                    }
                }
            }
            // The pause lies outside the lock's block; otherwise the counting below could hardly
            // get the mutex.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    size_t alive = 0;
    {
        std::lock_guard lock(mutex);
        // A connection the server has closed still counts until the keeper's next call on it
        // fails.
        for (auto& c : held) alive += c ? 1 : 0;
    }
    // The time covers connecting, signing on and one call, as a user would feel it.
    const auto t0 = Clock::now();
    std::string outcome;
    try {
        RawClient ws(server.port());
        ws.signOnWithContext("DEMO1234", "DEMO1234!");
        const auto r = ws.call("QELD GET PTALL", {Lit("SMI"), Lit("1")});
        outcome = r.error.empty() && !r.lines.empty() ? "signed on and called" : "call refused";
    } catch (const std::exception& e) {
        outcome = std::string("failed: ") + e.what();
    }
    const double ms = Ms(t0);
    // Gives the keeper time for another round, so connections closed to admit the workstation drop
    // out of the second count.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t aliveAfter = 0;
    {
        std::lock_guard lock(mutex);
        for (auto& c : held) aliveAfter += c ? 1 : 0;
    }
    stop = true;
    keeper.join();
    std::printf("hold: %d tried, %zu held from 127.0.0.2 (%zu still held after)\n", n, alive,
                aliveAfter);
    std::printf("hold: workstation from 127.0.0.1 %s in %.0f ms\n", outcome.c_str(), ms);
    return 0;
}

int Guess(int seconds, int threads, const std::vector<std::string>& args) {
    // Each pass has a server of its own, so locks and counts from the single-code pass cannot
    // affect the pass with many codes.
    for (const bool oneCode : {true, false}) {
        DevServer server(args);
        std::atomic<long> evaluated{0}, refused{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // k belongs to one thread and t is part of the name, so codes never repeat within
                // a pass: thread 2 at k = 17 sends GUESS2X17 with WRONG17!.
                long k = 0;
                // The outer loop reconnects after a lock or a broken connection; the inner one
                // reuses the connection while guesses are still being evaluated.
                while (!stop) {
                    try {
                        RawClient c(server.port());
                        while (!stop) {
                            const std::string access =
                                oneCode ? std::string("DEMO1234")
                                        : "GUESS" + std::to_string(t) + "X" + std::to_string(k);
                            const auto r = c.signOn(access, "WRONG" + std::to_string(k++) + "!");
                            // A lock-out reply means that the guess was not checked, so it is
                            // counted apart and kept out of the rate.
                            if (r.size() > 3 && r[3].find("Too many") != std::string::npos) {
                                ++refused;
                                break;
                            }
                            ++evaluated;
                        }
                    } catch (const std::exception&) {
                    }
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
        for (auto& th : pool) th.join();
        std::printf("guess (%s, %d threads, %d s): %ld evaluated, %.1f guesses/s; %ld refused\n",
                    oneCode ? "one access code" : "many access codes", threads, seconds,
                    evaluated.load(), double(evaluated) / seconds, refused.load());
    }
    return 0;
}

// Reads the server's memory at three points: before any peer, with all peers connected, and after
// they have all sent a wrong code at once.
int Memory(int n, const std::vector<std::string>& args) {
    DevServer server(args);
    // Lets the server settle after its start, so the idle figure is a steady base for the
    // difference.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long idle = StatusKb(server.pid(), "VmRSS:");
    std::vector<std::unique_ptr<RawClient>> peers;
    for (int i = 0; i < n; ++i) {
        const std::string addr = "127.0.1." + std::to_string(1 + i % 250);
        try {
            peers.push_back(
                std::make_unique<RawClient>(server.port(), RawClient::Options{addr, ""}));
            peers.back()->lines("KMQ IM HERE");
        } catch (const std::exception& e) {
            std::printf("memory: peer %d: %s\n", i, e.what());
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long held = StatusKb(server.pid(), "VmRSS:");
    std::atomic<int> go{0}, answered{0};
    std::vector<std::thread> pool;
    // The clock starts before the threads are created, so their start-up is part of the time
    // printed.
    const auto t0 = Clock::now();
    for (auto& p : peers)
        pool.emplace_back([&, c = p.get()] {
            while (!go) std::this_thread::yield();
            try {
                // The client's own memory address makes the codes differ between peers, so the
                // failures do not pile up on one access code.
                c->signOn("PEER" + std::to_string(reinterpret_cast<uintptr_t>(c) % 100000),
                          "WRONGCODE1!");
                ++answered;
            } catch (const std::exception&) {
            }
        });
    go = 1;
    for (auto& th : pool) th.join();
    const double ms = Ms(t0);
    // VmHWM is the kernel's record of the highest resident size, so a short peak during hashing
    // shows even though it is read after the replies.
    const long peak = StatusKb(server.pid(), "VmHWM:");
    // The cost per connection is the growth shared out: idle 8000 KB and held 9000 KB with 100
    // peers give 10.0 KB each. With no peers it prints 0.0 instead of dividing by zero.
    std::printf("memory: idle %ld KB; %zu connections held %ld KB (%.1f KB each)\n", idle,
                peers.size(), held, peers.empty() ? 0.0 : double(held - idle) / peers.size());
    std::printf("memory: %d of %zu wrong codes answered in %.0f ms; peak resident %ld KB\n",
                answered.load(), peers.size(), ms, peak);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Every mode needs at least one number; this check also makes argv + 3 below a valid start, at
    // worst of an empty range.
    if (argc < 3) {
        std::fprintf(stderr, "usage: signon-probe hold N | guess SECONDS THREADS | memory N\n");
        return 2;
    }
    const std::string mode = argv[1];
    try {
        // guess takes two numbers, so its server options start one place later: "guess 10 4
        // --lockout-delay 0" runs 4 threads for 10 seconds and passes on the last two words. With
        // one number it falls through to the unknown-mode message.
        if (mode == "guess" && argc >= 4)
            return Guess(std::atoi(argv[2]), std::atoi(argv[3]),
                         std::vector<std::string>(argv + 4, argv + argc));
        const std::vector<std::string> args(argv + 3, argv + argc);
        if (mode == "hold") return Hold(std::atoi(argv[2]), args);
        if (mode == "memory") return Memory(std::atoi(argv[2]), args);
    } catch (const std::exception& e) {
        // Exit code 1 means that the run itself failed, and 2 that the command line was wrong.
        std::fprintf(stderr, "signon-probe: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "signon-probe: unknown mode %s\n", mode.c_str());
    return 2;
}
