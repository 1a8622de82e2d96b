#include "devserver/Lockout.h"

#include <algorithm>

#include "devserver/Log.h"

namespace devserver {
namespace {

// Beyond this many remembered codes or addresses, entries that hold no lock and no attempt
// are dropped, so that a flood of invented codes cannot grow the tables without bound.
constexpr size_t kMaxEntries = 20000;

}  // namespace

SignOnGuard::SignOnGuard(LockoutOptions options) : m_options(options) {}

SignOnGuard::Count& SignOnGuard::entry(std::map<std::string, Count>& table, const std::string& key,
                                       Clock::time_point now) {
    Count& c = table[key];
    const auto window = std::chrono::seconds(m_options.seconds);
    if (c.failures > 0 && now >= c.lockedUntil && now - c.lastFailure >= window) c.failures = 0;
    return c;
}

bool SignOnGuard::blocked(const Count& c, int limit, Clock::time_point now) const {
    // Attempts in flight count against the limit once a failure has been seen: many right
    // codes at once (a training room behind one address) pass, guesses side by side do not.
    return now < c.lockedUntil || (c.failures > 0 && c.failures + c.inFlight >= limit);
}

bool SignOnGuard::locked(const std::string& peer, const std::string& code) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    auto p = m_peers.find(peer);
    if (p != m_peers.end() && now < p->second.lockedUntil) return true;
    auto c = code.empty() ? m_codes.end() : m_codes.find(code);
    return c != m_codes.end() && now < c->second.lockedUntil;
}

std::optional<SignOnGuard::Attempt> SignOnGuard::admit(const std::string& peer,
                                                       const std::string& code) {
    const auto now = Clock::now();
    std::lock_guard lock(m_mutex);
    prune(m_peers, now);
    prune(m_codes, now);
    Count& p = entry(m_peers, peer, now);
    if (blocked(p, m_options.peerAttempts, now)) return std::nullopt;
    if (!code.empty()) {
        Count& c = entry(m_codes, code, now);
        if (blocked(c, m_options.codeAttempts, now)) return std::nullopt;
        ++c.inFlight;
    }
    ++p.inFlight;
    return Attempt{peer, code};
}

void SignOnGuard::release(std::map<std::string, Count>& table, const std::string& key) {
    auto it = table.find(key);
    if (it != table.end() && it->second.inFlight > 0) --it->second.inFlight;
}

std::chrono::milliseconds SignOnGuard::failed(const Attempt& a, const std::string& who,
                                              const std::string& user) {
    const auto now = Clock::now();
    const auto lockFor = std::chrono::seconds(m_options.seconds);
    std::lock_guard lock(m_mutex);
    int worst = 0;  // failures that decide the delay
    bool locked = false;
    auto count = [&](std::map<std::string, Count>& table, const std::string& key, int limit,
                     int free, const std::string& what) {
        release(table, key);
        Count& c = table[key];
        ++c.failures;
        c.lastFailure = now;
        worst = std::max(worst, c.failures - free);
        if (c.failures >= limit && now >= c.lockedUntil) {
            c.lockedUntil = now + lockFor;
            locked = true;
            LogLine("[" + who + "] sign-on locked for " + std::to_string(m_options.seconds) +
                    " seconds: " + what + " after " + std::to_string(c.failures) +
                    " failed attempts");
        }
    };
    // An address shared by a whole training room makes typing errors of many people: its
    // failures slow the answers only past half its limit.
    count(m_peers, a.peer, m_options.peerAttempts, m_options.peerAttempts / 2, "address " + a.peer);
    if (!a.code.empty())
        count(m_codes, a.code, m_options.codeAttempts, 0,
              user.empty() ? "an unknown access code" : "the access code of user " + user);
    if (locked || worst <= 0 || m_options.delayMs <= 0) return std::chrono::milliseconds(0);
    const int shift = std::min(worst - 1, 5);  // 2^5 = kMaxDelayFactor
    return std::chrono::milliseconds(int64_t(m_options.delayMs) << shift);
}

void SignOnGuard::succeeded(const Attempt& a) {
    std::lock_guard lock(m_mutex);
    release(m_peers, a.peer);
    if (!a.code.empty()) {
        release(m_codes, a.code);
        auto it = m_codes.find(a.code);
        if (it != m_codes.end() && Clock::now() >= it->second.lockedUntil) it->second.failures = 0;
    }
}

void SignOnGuard::abandoned(const Attempt& a) {
    std::lock_guard lock(m_mutex);
    release(m_peers, a.peer);
    if (!a.code.empty()) release(m_codes, a.code);
}

void SignOnGuard::prune(std::map<std::string, Count>& table, Clock::time_point now) {
    if (table.size() < kMaxEntries) return;
    const auto window = std::chrono::seconds(m_options.seconds);
    for (auto it = table.begin(); it != table.end();) {
        const Count& c = it->second;
        const bool idle = c.inFlight == 0 && now >= c.lockedUntil &&
                          (c.failures == 0 || now - c.lastFailure >= window);
        it = idle ? table.erase(it) : std::next(it);
    }
    // Still full of live entries: forget the ones without a lock, so the table stays bounded.
    for (auto it = table.begin(); it != table.end() && table.size() >= kMaxEntries;)
        it = it->second.inFlight == 0 && now >= it->second.lockedUntil ? table.erase(it)
                                                                       : std::next(it);
}

}  // namespace devserver
