/*
 * Stores the parameters of a call as numbered slots, each record holding a kind, a value and a
 * subscript table. The table keeps its entries in a vector in insertion order, while a hash map
 * from upper-cased subscript to position serves lookups, so both must change together. Slots
 * separate being allocated from being in use: clearing leaves most records allocated, and the next
 * indexing of that slot hands them out again.
 */
#include "broker/Trpcb_params.h"

#include <stdexcept>

namespace kmq {

const char* ParamTypeName(TParamType kind) {
    switch (kind) {
        case literal:
            return "literal";
        case reference:
            return "reference";
        case list:
            return "list";
        default:
            return "undefined";
    }
}

// Only a to z change, so "ab-1" and "AB-1" share one key; bytes outside ASCII stay as they are and
// must match exactly.
std::string TMult::Fold(const std::string& s) {
    std::string f(s);
    for (char& c : f)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return f;
}

std::string TMult::Path() const {
    if (!m_owner) return "TMult_instance";
    std::string broker;
    if (const TParams* params = m_owner->Owner(); params && params->OwnerName)
        broker = params->OwnerName();
    if (broker.empty()) broker = "TRPCBroker_instance";
    return broker + ".Param[" + std::to_string(m_owner->Index()) + "].Mult";
}

const std::string& TMult::Value(const std::string& subscript) const {
    auto it = m_index.find(Fold(subscript));
    if (it == m_index.end())
        throw std::runtime_error(Path() + "[" + subscript + "]\r\nis undefined");
    return m_entries[it->second].value;
}

void TMult::SetValue(const std::string& subscript, const std::string& value) {
    (*this)[subscript] = value;
}

std::string& TMult::operator[](const std::string& subscript) {
    // The size before the push is the new entry's position, so the map and the vector agree. The
    // returned reference lasts only until another entry is added, since the vector may then move.
    auto [it, added] = m_index.try_emplace(Fold(subscript), m_entries.size());
    if (added) m_entries.push_back({subscript, std::string()});
    return m_entries[it->second].value;
}

int TMult::Count() const {
    // The limit is checked here, not when entries are added.
    if (m_entries.size() > 65535) throw std::range_error("TMult holds more than 65535 entries");
    return static_cast<int>(m_entries.size());
}

std::string TMult::FirstSubscript() const {
    return m_entries.empty() ? std::string() : m_entries.front().subscript;
}

std::string TMult::LastSubscript() const {
    return m_entries.empty() ? std::string() : m_entries.back().subscript;
}

std::string TMult::NextSubscript(const std::string& subscript, int direction) const {
    // An empty subscript starts a walk: direction 1 gives the first entry, 0 or -1 the last.
    // Stepping past either end returns an empty string, which ends the walk.
    if (subscript.empty()) return direction < 1 ? LastSubscript() : FirstSubscript();
    const int i = IndexOfSubscript(subscript);
    if (i < 0 || direction == 0) return {};
    return SubscriptAt(direction > 0 ? i + 1 : i - 1);
}

int TMult::IndexOfSubscript(const std::string& subscript) const {
    auto it = m_index.find(Fold(subscript));
    return it == m_index.end() ? -1 : static_cast<int>(it->second);
}

std::string TMult::SubscriptAt(int position) const {
    if (position < 0 || position >= static_cast<int>(m_entries.size())) return {};
    return m_entries[position].subscript;
}

void TMult::ClearAll() {
    m_entries.clear();
    m_index.clear();
}

void TMult::Assign(const TMult& source) {
    // Clearing first would otherwise empty the source too.
    if (&source == this) return;
    ClearAll();
    for (const Entry& e : source.m_entries) SetValue(e.subscript, e.value);
}

void TMult::Assign(const std::vector<std::string>& lines) {
    ClearAll();
    for (size_t i = 0; i < lines.size(); ++i) SetValue(std::to_string(i), lines[i]);
}

TParamRecord& TParams::operator[](int i) {
    if (i < 0) throw std::out_of_range("parameter index below 0");
    if (i > 65534) throw std::out_of_range("parameter index above 65534");
    const size_t k = static_cast<size_t>(i);
    if (k >= m_slots.size()) {
        m_slots.resize(k + 1);
        m_inUse.resize(k + 1, false);
    }
    // Using index 2 on an empty list makes the count 3, while slots 0 and 1 stay unused and At
    // returns null for them.
    if (i >= m_count) m_count = i + 1;
    if (!m_inUse[k]) {
        if (!m_slots[k]) m_slots[k] = std::make_unique<TParamRecord>(this, i);
        m_inUse[k] = true;
    }
    return *m_slots[k];
}

void TParams::ClearAll() {
    for (size_t k = 0; k < static_cast<size_t>(m_count); ++k) {
        if (!m_inUse[k]) continue;
        m_inUse[k] = false;
        TParamRecord& r = *m_slots[k];
        // Clearing a vector or string normally keeps its capacity, so capacity shows the largest
        // past use, even if the contents are small now.
        if (r.Mult.Entries().capacity() > 1024 || r.Value.capacity() > 4096) {
            m_slots[k].reset();  // a large list or value is not kept
            continue;
        }
        r.Kind = undefined;
        r.Value.clear();
        r.Mult.ClearAll();
    }
    m_count = 0;
}

const TParamRecord* TParams::At(int i) const {
    if (i < 0 || i >= m_count || !m_inUse[static_cast<size_t>(i)]) return nullptr;
    return m_slots[static_cast<size_t>(i)].get();
}

void TParams::Assign(const TParams& other) {
    if (&other == this) return;
    ClearAll();
    for (int i = 0; i < other.Count(); ++i) {
        const TParamRecord* src = other.At(i);
        // Indexing comes before the null check, so an unused source slot becomes an undefined,
        // empty record in the copy.
        TParamRecord& dst = (*this)[i];
        if (!src) continue;
        dst.Value = src->Value;
        dst.Kind = src->Kind;
        dst.Mult.Assign(src->Mult);
    }
}

}  // namespace kmq
