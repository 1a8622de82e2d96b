/*
 * Turns the text of a fault option into a plan and decides, call by call, whether that plan
 * strikes now. ParseFault looks the name up in one table, which also supplies the names for
 * messages. A FaultInjector is then asked at three points: the handshake, before a procedure and
 * after it. Each question tests the plan's kind and procedure first and takes from the shared
 * atomic count last, so a call that does not match uses up no injection.
 */
#include "devserver/Fault.h"

namespace devserver {
namespace {

struct Entry {
    const char* name;
    FaultKind kind;
    bool takesProcedure;
};

// Each kind here is answered by exactly one of atHandshake, beforeCall and afterCall; a kind added
// without joining one of their tests would parse but never strike.
const Entry kFaults[] = {
    {"handshake-lost", FaultKind::HandshakeLost, false},
    {"no-callback", FaultKind::NoCallback, false},
    {"callback-stranger", FaultKind::CallbackStranger, false},
    {"garbage", FaultKind::Garbage, true},
    {"error-segment", FaultKind::ErrorSegment, true},
    {"server-error", FaultKind::ServerError, true},
    {"slow", FaultKind::Slow, true},
    {"cut-reply", FaultKind::CutReply, true},
    {"drop-after-commit", FaultKind::DropAfterCommit, true},
};

const char kDefaultCommitProcedure[] = "QELD OUTCOME SECTION TEXT";

bool IsHandshakeFault(FaultKind k) {
    return k == FaultKind::HandshakeLost || k == FaultKind::NoCallback ||
           k == FaultKind::CallbackStranger;
}

bool IsBeforeCallFault(FaultKind k) {
    return k == FaultKind::Garbage || k == FaultKind::ErrorSegment || k == FaultKind::ServerError;
}

// A reply that reports no failure of any kind: no error segment, no server error, no "-1^".
bool Succeeded(std::string_view reply) {
    // Layout: a zero byte (empty error segment), a length byte m, m bytes, the text, one closing
    // byte. With m = 0 and 7 bytes in all, the text is the 4 bytes from offset 2. The second size
    // test keeps size - 3 - m from wrapping below zero.
    if (reply.size() < 3 || reply[0] != 0) return false;
    const size_t m = static_cast<unsigned char>(reply[1]);
    if (reply.size() < 3 + m) return false;
    const std::string_view text = reply.substr(2 + m, reply.size() - 3 - m);
    return !(text.substr(0, 1) == "\x18" || text.substr(0, 3) == "-1^");
}

}  // namespace

std::optional<FaultPlan> ParseFault(std::string_view text, std::string* why) {
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    const Entry* found = nullptr;
    for (const Entry& e : kFaults)
        if (name == e.name) found = &e;
    if (!found) {
        *why = "unknown fault '" + std::string(name) + "' (one of " + FaultNames() + ")";
        return std::nullopt;
    }
    FaultPlan plan;
    plan.kind = found->kind;
    // Only the first colon splits, so a procedure name may itself hold colons; "slow:" is refused
    // rather than read as any call.
    if (colon != std::string_view::npos) {
        if (!found->takesProcedure) {
            *why = std::string(found->name) + " happens at the handshake and takes no procedure";
            return std::nullopt;
        }
        plan.procedure = std::string(text.substr(colon + 1));
        if (plan.procedure.empty()) {
            *why = "an empty procedure name after ':'";
            return std::nullopt;
        }
    } else if (plan.kind == FaultKind::DropAfterCommit) {
        plan.procedure = kDefaultCommitProcedure;
    }
    return plan;
}

const char* FaultName(FaultKind kind) {
    for (const Entry& e : kFaults)
        if (e.kind == kind) return e.name;
    return "none";
}

std::string FaultNames() {
    std::string out;
    for (const Entry& e : kFaults) out += (out.empty() ? "" : ", ") + std::string(e.name);
    return out;
}

std::string Describe(const FaultPlan& plan) {
    std::string out = FaultName(plan.kind);
    if (!plan.procedure.empty()) out += ":" + plan.procedure;
    out += ", " + std::to_string(plan.count) + (plan.count == 1 ? " time" : " times");
    if (plan.kind == FaultKind::Slow) out += ", " + std::to_string(plan.delayMs) + " ms late";
    return out;
}

// m_left reads m_plan, not the moved-from parameter, which relies on m_plan being declared first.
FaultInjector::FaultInjector(FaultPlan plan)
    : m_plan(std::move(plan)), m_left(m_plan.kind == FaultKind::None ? 0 : m_plan.count) {}

bool FaultInjector::take() {
    int n = m_left.load();
    // A failed exchange reloads n. When two threads race for the last injection, one leaves with n
    // = 1 and true, the other sees 0 and gets false.
    while (n > 0 && !m_left.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

bool FaultInjector::matches(std::string_view procedure) const {
    return m_plan.procedure.empty() || procedure == m_plan.procedure;
}

bool FaultInjector::atHandshake() { return IsHandshakeFault(m_plan.kind) && take(); }

bool FaultInjector::beforeCall(std::string_view procedure) {
    return IsBeforeCallFault(m_plan.kind) && matches(procedure) && take();
}

bool FaultInjector::afterCall(std::string_view procedure, std::string_view replyBytes) {
    const FaultKind k = m_plan.kind;
    if (k != FaultKind::Slow && k != FaultKind::CutReply && k != FaultKind::DropAfterCommit)
        return false;
    if (!matches(procedure)) return false;
    // Tested before take(), so a failed call leaves the injection for a later one that succeeds.
    if (k == FaultKind::DropAfterCommit && !Succeeded(replyBytes)) return false;
    return take();
}

std::string FaultInjector::garbage() {
    // xorshift32: the same bytes on every run with the same seed.
    uint32_t x = m_plan.seed * 2654435761u + m_garbageCount.fetch_add(1) + 1;
    // Zero is xorshift's fixed point and would yield nothing but zero bytes.
    if (x == 0) x = 1;
    std::string out;
    out.reserve(kFaultGarbageBytes);
    while (out.size() < kFaultGarbageBytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        char c = static_cast<char>(x & 0xff);
        if (c == '\x04') c = '\x05';  // never an end marker: no reply ever ends
        out.push_back(c);
    }
    return out;
}

}  // namespace devserver
