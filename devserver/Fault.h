#pragma once
// Fault injection: the server misbehaves on purpose, a bounded number of times, so that
// workstations can be tested against every way a real server or network lets them down.
// Off unless "--fault NAME[:PROC]" is given. One FaultInjector is shared by every
// workstation thread; the count of injections left is the only state and is atomic.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

enum class FaultKind {
    None,
    // at the handshake (no procedure)
    HandshakeLost,     // answers "(connection lost)" instead of "accept"
    NoCallback,        // answers "accept" and never connects back
    CallbackStranger,  // connects back from another loopback address
    // instead of the procedure (it does not run)
    Garbage,       // pseudo-random bytes without an end marker, then serves on
    ErrorSegment,  // an error text in the first reply segment
    ServerError,   // a reply text starting with byte 24
    // after the procedure has run
    Slow,             // the reply goes out late (--fault-delay)
    CutReply,         // half the reply, then the connection is closed
    DropAfterCommit,  // the procedure succeeded; the connection is closed without a reply
};

struct FaultPlan {
    FaultKind kind = FaultKind::None;
    std::string procedure;  // calls it applies to; empty: any call
    int count = 1;          // injections in the server's whole run
    int delayMs = 35000;    // how late a Slow reply is (past the client's 30-second floor)
    uint32_t seed = 1;      // for Garbage
};

// The texts the injected errors carry.
inline constexpr std::string_view kFaultErrorSegment =
    "Injected fault: the server refused the call.";
inline constexpr std::string_view kFaultServerError = "INJECTED^FAULT+1";
inline constexpr size_t kFaultGarbageBytes = 64;

// "NAME" or "NAME:PROC" into a plan (count, delay and seed keep their defaults). A
// handshake fault takes no procedure; drop-after-commit defaults to
// "QELD OUTCOME SECTION TEXT". On failure *why says what is wrong.
std::optional<FaultPlan> ParseFault(std::string_view text, std::string* why);
const char* FaultName(FaultKind kind);
// The names, comma-separated, for the usage text.
std::string FaultNames();
// "NAME[:PROC], N time(s)" for the log.
std::string Describe(const FaultPlan& plan);

class FaultInjector {
public:
    explicit FaultInjector(FaultPlan plan);

    const FaultPlan& plan() const { return m_plan; }
    // Each answers true, using up one injection, when the plan's fault applies here:
    // at a handshake; before a call's procedure runs; after it has run, with the reply
    // bytes it produced (drop-after-commit only after a reply without any error).
    bool atHandshake();
    bool beforeCall(std::string_view procedure);
    bool afterCall(std::string_view procedure, std::string_view replyBytes);
    // The bytes of one Garbage answer: fixed by the seed and the injection's number.
    std::string garbage();

private:
    bool matches(std::string_view procedure) const;
    bool take();

    FaultPlan m_plan;
    std::atomic<int> m_left;
    std::atomic<uint32_t> m_garbageCount{0};
};

}  // namespace devserver
