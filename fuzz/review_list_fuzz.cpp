// The review list ("QELD GET PT OUTCOMES" lines) read into reviews and rows: every field is
// the piece it is named for, the highest completed section is one that reads "1", and the
// row orders are orderings of the rows. Input: the reply's lines, separated by line feeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/QELD_uObjects.h"
#include "broker/MFunStr.h"
#include "patient/QELD_uFrmPtMain_logic.h"

using namespace qeld;

namespace {

// The order is taken by value, so sorting it here leaves the caller's vector alone. Sorted, an
// ordering of n rows must read 0 to n-1: {2,0,1} passes for n = 3, while {0,0,2} fails at i = 1
// because a row is repeated and another is lost.
bool IsOrdering(std::vector<int> order, size_t n) {
    if (order.size() != n) return false;
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < n; ++i)
        if (order[i] != int(i)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    // The test is <= so that empty input still gives one empty line, which lines.front() needs
    // below. A closing line feed likewise adds a last empty line: "a\n" becomes "a" and "".
    for (size_t start = 0; start <= text.size();) {
        const size_t nl = text.find('\n', start);
        // On the last line nl is npos, and substr cuts the oversized length down to what is left.
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (lines.size() > 200) lines.resize(200);  // a list, not a sorting benchmark

    const bool none = ReplyListsNoReviews(lines);
    const std::string flag = kmq::Piece(lines.front(), 2);
    if (none != (flag.empty() || flag == "0")) std::abort();

    std::vector<OutcomeRowTexts> rows;
    for (const std::string& line : lines) {
        TQELD_Outcome o(nullptr);
        ReadOutcomeLine(o, line);
        if (o.ListFlag != kmq::Piece(line, 1) || o.RecordIen != kmq::Piece(line, 2) ||
            o.SortDate != kmq::Piece(line, 3) || o.RecordStatus != kmq::Piece(line, 5) ||
            o.ReviewType != kmq::Piece(line, 6))
            std::abort();
        // The six section flags sit in every second piece, 8, 10 and so on up to 18.
        for (int s = 1; s <= 6; ++s)
            if (o.SectionDone[size_t(s - 1)] != kmq::Piece(line, 6 + 2 * s)) std::abort();
        const int through = CompletedThroughOf(o);
        if (through < 0 || through > 6) std::abort();
        if (through > 0 && o.SectionDone[size_t(through - 1)] != "1") std::abort();
        // Gaps below are allowed: with only sections 1 and 3 reading "1", through must be 3.
        for (int s = through + 1; s <= 6; ++s)
            if (o.SectionDone[size_t(s - 1)] == "1") std::abort();
        if (EndsReviewList(o) != (o.ListFlag.empty() || o.ListFlag == "0")) std::abort();
        const OutcomeRowTexts row = OutcomeRow(o);
        if (o.ListFlag != "1") {
            for (const std::string& cell : row)
                if (!cell.empty()) std::abort();
        } else if (row[1] != o.SortDate || row[2] != o.ReviewDate + "@" + o.ReviewTime) {
            std::abort();
        }
        rows.push_back(row);
    }
    if (!IsOrdering(InitialOutcomeOrder(rows), rows.size())) std::abort();
    // Runs one step past either end, since a column outside the range must leave the rows in their
    // given order.
    for (int column = -1; column <= kOutcomeColumns; ++column) {
        const std::vector<int> order = ColumnOutcomeOrder(rows, column);
        if (!IsOrdering(order, rows.size())) std::abort();
        if (column < 0 || column >= kOutcomeColumns)
            for (size_t i = 0; i < order.size(); ++i)
                if (order[i] != int(i)) std::abort();
    }
    return 0;
}
