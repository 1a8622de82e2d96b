#pragma once
// A synthetic sorted patient file of 1,000,000 names, made in memory, answering paged
// requests the way the server's patient list does ("QELD GET PTALL": start text and
// direction, 44 lines a batch). Used by the demo, the tests and the benchmark; no Qt.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kmq::lx {

class SyntheticNames {
public:
    static constexpr size_t kBatch = 44;

    // The shared million, built on first use (about a second).
    static const SyntheticNames& Million();

    // Names "LAST,FIRST" of surnames x firstNames, in ascending byte order.
    SyntheticNames(const std::vector<std::string>& surnames,
                   const std::vector<std::string>& firstNames);

    size_t size() const { return m_offsets.size(); }
    std::string_view Name(size_t i) const;
    // The record of name i: "DFN^LAST,FIRST^xNNNN" (DFN is i + 1).
    std::string Record(size_t i) const;

    // One batch after startFrom (direction 1, ascending, names greater than startFrom) or
    // before it (direction -1, descending, names less than startFrom; an empty startFrom gives
    // the last names). Comparison is by bytes of the upper-case name.
    std::vector<std::string> Fetch(std::string_view startFrom, int direction,
                                   size_t batch = kBatch) const;

    // Index of the first name not less than s.
    size_t LowerBound(std::string_view s) const;

private:
    std::string m_text;               // all names back to back
    std::vector<uint32_t> m_offsets;  // start of each name in m_text
};

}  // namespace kmq::lx
