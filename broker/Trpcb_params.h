#pragma once
// Parameters of a remote procedure call: TParams (ordered slots), TParamRecord (one
// parameter) and TMult (the subscript-to-value table of a list parameter). Plain C++ so the
// call encoder can read them without Qt.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kmq {

enum TParamType : uint8_t { literal = 0, reference = 1, list = 2, undefined = 3 };

// The word the application's call trace prints for a kind.
const char* ParamTypeName(TParamType kind);

class TParamRecord;

// Insertion-ordered entries; subscripts unique without regard to letter case. The first
// spelling of a subscript is the one kept.
class TMult {
public:
    struct Entry {
        std::string subscript;
        std::string value;
    };

    TMult() = default;
    explicit TMult(const TParamRecord* owner) : m_owner(owner) {}
    TMult(const TMult&) = delete;
    TMult& operator=(const TMult&) = delete;

    // Throws std::runtime_error ("<path>[<subscript>]\r\nis undefined") for a missing subscript.
    const std::string& Value(const std::string& subscript) const;
    void SetValue(const std::string& subscript, const std::string& value);
    std::string& operator[](const std::string& subscript);  // adds an empty entry when absent

    int Count() const;  // throws std::range_error above 65535 entries
    std::string FirstSubscript() const;
    std::string LastSubscript() const;
    std::string NextSubscript(const std::string& subscript, int direction) const;
    int IndexOfSubscript(const std::string& subscript) const;
    std::string SubscriptAt(int position) const;
    void ClearAll();
    void Assign(const TMult& source);
    void Assign(const std::vector<std::string>& lines);  // subscripts "0", "1", ...

    const std::vector<Entry>& Entries() const { return m_entries; }
    std::vector<Entry>& MutableEntries() { return m_entries; }  // for the encoder's write-back

    // "TMult_instance" or, inside a broker, "<broker>.Param[<i>].Mult".
    std::string Path() const;

private:
    static std::string Fold(const std::string& s);

    const TParamRecord* m_owner = nullptr;
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, size_t> m_index;  // folded subscript -> position
};

class TParams;

class TParamRecord {
public:
    TParamRecord(const TParams* owner, int index) : Mult(this), m_owner(owner), m_index(index) {}

    TParamType Kind = undefined;
    std::string Value;
    TMult Mult;

    const TParams* Owner() const { return m_owner; }
    int Index() const { return m_index; }

private:
    const TParams* m_owner;
    int m_index;
};

class TParams {
public:
    TParams() = default;
    TParams(const TParams&) = delete;
    TParams& operator=(const TParams&) = delete;

    // The record at index i, created (with the empty slots before it) on first use.
    TParamRecord& operator[](int i);
    TParamRecord& Param(int i) { return (*this)[i]; }
    // The record at i without creating it: null for an empty or absent slot.
    const TParamRecord* At(int i) const;
    int Count() const { return m_count; }
    // Empties every slot. The records are kept, cleared, and given out again by operator[],
    // so that a broker's calls do not allocate their parameters anew each time.
    void ClearAll();
    void Assign(const TParams& other);

    // Names the owning broker in TMult error texts; empty gives "TRPCBroker_instance".
    std::function<std::string()> OwnerName;

private:
    std::vector<std::unique_ptr<TParamRecord>> m_slots;  // records, in use or kept for reuse
    std::vector<bool> m_inUse;                           // slot i holds a parameter
    int m_count = 0;                                     // slots 0..m_count-1 count
};

}  // namespace kmq
