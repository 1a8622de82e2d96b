#pragma once
// Failed sign-ons counted across connections: per access code (by its keyed look-up value,
// never the code itself) and per peer address. Each failure holds its answer back a little
// longer than the one before; at the limit the code or the address is locked for a while,
// and every attempt with it is refused without being checked. Once a failure has been
// seen, an attempt counts from the moment it is admitted, so attempts side by side cannot
// pass the limit together; the server admits attempts only as it starts to check them on
// its hashing threads, so at most that many pass before the first failure is known.
// Thread-safe.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace devserver {

struct LockoutOptions {
    int codeAttempts = 5;   // --lockout-attempts: failures of one access code
    int peerAttempts = 20;  // --lockout-peer-attempts: failures from one address
    int seconds = 900;      // --lockout-time: how long a lock lasts, and a failure counts
    int delayMs = 250;      // --lockout-delay: the first failure's delay, doubled per failure
};
// The delay never grows past this many times the first one.
constexpr int kMaxDelayFactor = 32;

class SignOnGuard {
public:
    using Clock = std::chrono::steady_clock;
    explicit SignOnGuard(LockoutOptions options);

    struct Attempt {
        std::string peer, code;  // code empty: no access code could be read
    };
    // Admits one attempt, or nothing when the code or the address is locked (or the
    // attempts in flight would reach its limit). An admitted attempt ends with exactly one
    // of failed(), succeeded() or abandoned().
    std::optional<Attempt> admit(const std::string& peer, const std::string& code);
    // True while the address or the code is locked (a look only, nothing is counted).
    bool locked(const std::string& peer, const std::string& code);
    // Counts the failure; returns how long to hold the answer back. who and user name the
    // attempt in the log line of a lock (user: the user number, empty for an unknown code).
    std::chrono::milliseconds failed(const Attempt& a, const std::string& who,
                                     const std::string& user);
    void succeeded(const Attempt& a);  // the code's failures are forgotten
    // The attempt could not be checked (the server's fault): nothing is counted.
    void abandoned(const Attempt& a);

    const LockoutOptions& options() const { return m_options; }

private:
    struct Count {
        int failures = 0;
        int inFlight = 0;
        Clock::time_point lastFailure{}, lockedUntil{};
    };
    // The entry, its stale failures forgotten first.
    Count& entry(std::map<std::string, Count>& table, const std::string& key,
                 Clock::time_point now);
    bool blocked(const Count& c, int limit, Clock::time_point now) const;
    void release(std::map<std::string, Count>& table, const std::string& key);
    // Drops entries with nothing to remember when a table grows past its bound.
    void prune(std::map<std::string, Count>& table, Clock::time_point now);

    LockoutOptions m_options;
    std::mutex m_mutex;
    std::map<std::string, Count> m_codes, m_peers;
};

}  // namespace devserver
