/*
 * Stateless arithmetic and text rules for a paged list: the control passes in counts, indices and
 * texts, and gets back plans, index ranges or texts to act on. A focus move passes through
 * PlanFocus, SettleFocusTarget, ShownTarget and TopShowing in that order, since each takes indices
 * as they stand after the step before. Scrolling asks ScrollNeedsFetch first, may trim rows with
 * FetchDropRange, and then takes the new top from ScrollTopAfter. Text order everywhere rests on
 * CompareText, which the scroll bar table and the batch check share.
 */
#include "controls/LXCtrls_logic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "broker/MFunStr.h"

namespace kmq::lx {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

int ReadInt(std::string_view s) {
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. The
    // whole part must be consumed: "12a", an empty part and a number too large for int all give 0.
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return value;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::vector<int> ParseIntList(std::string_view text) {
    std::vector<int> values;
    // Blank text means no values, but once there is some text each comma adds a part: "1,,3" gives
    // 1, 0, 3 and "1," gives 1, 0.
    if (Trim(text).empty()) return values;
    for (;;) {
        const size_t comma = text.find(',');
        values.push_back(ReadInt(text.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return values;
}

std::vector<int> ParsePieces(std::string_view text) {
    std::vector<int> kept;
    for (int v : ParseIntList(text)) {
        // Rejected values do not use up the limit, which counts kept pieces only.
        if (v > 0 && kept.size() < kMaxPieceValues) kept.push_back(v);
    }
    return kept;
}

std::vector<int> ParseTabPositions(std::string_view text) {
    std::vector<int> kept;
    for (int v : ParseIntList(text)) {
        if (v != 0 && kept.size() < kMaxPieceValues) kept.push_back(v);
    }
    // Signs are ignored here because a negative position only marks right alignment. "5,-10,20"
    // passes, while "10,-10" throws since equal distances are not ascending. Values past the limit
    // were dropped above and are not checked.
    for (size_t i = 1; i < kept.size(); ++i) {
        if (std::abs(kept[i]) <= std::abs(kept[i - 1])) throw ELXListError(kErrTabOrder);
    }
    return kept;
}

std::string JoinInts(const std::vector<int>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

std::string ShownText(std::string_view full, char delimiter, const std::vector<int>& pieces,
                      char separator) {
    if (pieces.empty()) return std::string(full);
    const std::string_view delim(&delimiter, 1);
    std::string out;
    // Each piece gets a separator, even the last. With pieces 2,3 and a tab, "1^SMITH,ANN^x0042"
    // becomes name, tab, x0042, tab, and the loop below strips the final tab. A printable
    // separator would stay.
    for (int p : pieces) {
        out += kmq::Piece(full, delim, p);
        out += separator;
    }
    while (!out.empty() && static_cast<unsigned char>(out.back()) <= ' ') out.pop_back();
    return out;
}

int AverageCharWidth(int widthOf52Letters) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double w = (widthOf52Letters / 26.0 + 1.0) / 2.0;
    // A width of 312 gives (12 + 1) / 2 = 6.5 and rounds to 6, while 364 gives 7.5 and rounds to
    // 8. The floor of 1 keeps later divisions and tab steps from working with zero.
    return std::max(1, static_cast<int>(std::nearbyint(w)));
}

std::vector<int> CharsToPixels(const std::vector<int>& chars, int avgWidth) {
    std::vector<int> px;
    px.reserve(chars.size());
    for (int c : chars) px.push_back(c * avgWidth);
    return px;
}

std::vector<int> PixelsToChars(const std::vector<int>& pixels, int avgWidth) {
    std::vector<int> ch;
    ch.reserve(pixels.size());
    // Division truncates toward zero, so at width 6 both 47 and -47 keep their sign and become 7
    // and -7. A width of zero or less gives 0 instead of dividing.
    for (int p : pixels) ch.push_back(avgWidth > 0 ? p / avgWidth : 0);
    return ch;
}

// Walks the parts left to right, with x as the end of the text so far and next as the first unused
// tab. Widths 30, 20, 10, 10 with tabs 50, -120, textLeft 2 and character width 6 start at 2, 50,
// 110 and 144: the third ends at 120, and the fourth, with no tabs left, takes the next multiple
// of 48.
std::vector<int> TabbedPartLefts(const std::vector<int>& widths, const std::vector<int>& tabs,
                                 int textLeft, int avgCharWidth) {
    const int fallback = 8 * std::max(1, avgCharWidth);
    std::vector<int> lefts;
    lefts.reserve(widths.size());
    int x = textLeft;
    size_t next = 0;
    for (size_t k = 0; k < widths.size(); ++k) {
        int left = x;
        if (k > 0) {
            while (next < tabs.size() && std::abs(tabs[next]) <= x) ++next;
            if (next < tabs.size()) {
                const int stop = std::abs(tabs[next]);
                // A right-aligned part ends at the stop, unless it is too wide, in which case it
                // starts where the previous text ended.
                left = tabs[next] < 0 ? std::max(x, stop - widths[k]) : stop;
                ++next;
            } else {
                left = (x / fallback + 1) * fallback;
            }
        }
        lefts.push_back(left);
        x = left + widths[k];
    }
    return lefts;
}

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Upper(c);
    return out;
}

int CompareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Comparing as unsigned bytes puts codes above 127 after the ASCII letters whether or not
        // char is signed.
        const auto ca = static_cast<unsigned char>(Upper(a[i]));
        const auto cb = static_cast<unsigned char>(Upper(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With an equal common part the shorter text comes first, so "SMI" sorts before "SMITH".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && CompareText(text.substr(0, prefix.size()), prefix) == 0;
}

// "smith" becomes "SMITG~", which sorts after "SMITGZ" but before "SMITH". An ascending fetch that
// returns only names greater than its start text can therefore still return "SMITH" itself.
std::string Predecessor(std::string_view s) {
    std::string out = UpperCase(s);
    if (out.empty()) return out;
    // A last character of code 0 has no predecessor character; it is simply dropped.
    const auto last = static_cast<unsigned char>(out.back());
    out.pop_back();
    if (last > 0) out += static_cast<char>(last - 1);
    out += '~';
    return out;
}

std::string CutStartFrom(std::string_view s) {
    s = s.substr(0, kMaxStartFrom);
    for (size_t i = 0; i < s.size(); ++i) {
        // The unsigned cast keeps bytes above 127 from looking like negative control codes and
        // cutting the text early.
        if (static_cast<unsigned char>(s[i]) < 32) return std::string(s.substr(0, i));
    }
    return std::string(s);
}

// Rows must stay in ascending CompareText order, because AlphaPosition stops at the first row that
// is not less than its text.
const std::array<std::string_view, 101>& AlphaTable() {
    static const std::array<std::string_view, 101> table = {
        "",    " ",   "ACE", "ADG", "ALA",     "AMI", "ANA", "ANT", "ARE", "ASU", "AZO", "BCP",
        "BIC", "BOO", "BST", "CAF", "CAR",     "CD6", "CHE", "CHO", "CMC", "CON", "CPD", "CVI",
        "DAA", "DEF", "DEP", "DIA", "DIH",     "DIP", "DP ", "EAR", "EM ", "EPI", "ETH", "F2G",
        "FIB", "FML", "FUM", "GEL", "GLU",     "GPQ", "HAL", "HEM", "HIS", "HUN", "HYL", "IDS",
        "IND", "INT", "ISO", "KEX", "LAN",     "LEV", "LOY", "MAG", "MAX", "MER", "MET", "MIC",
        "MON", "MUD", "NAI", "NEU", "NIT",     "NUC", "OMP", "OTH", "P42", "PAR", "PEN", "PHA",
        "PHO", "PLA", "POL", "PRA", "PRO",     "PSE", "PYR", "RAN", "REP", "RIB", "SAA", "SCL",
        "SFL", "SMO", "SPO", "STR", "SUL",     "TAG", "TET", "THI", "TOL", "TRI", "TRY", "UNC",
        "VAR", "VIT", "WRO", "ZYM", kEndOfList};
    return table;
}

int AlphaPosition(bool topInShortList, std::string_view topShown) {
    if (topInShortList) return 0;
    const auto& table = AlphaTable();
    // Row 0 is left out because position 0 stands for the short list. "SMITH" passes SFL at row 84
    // and stops at SMO, so the bar stands at 85; a text beyond ZYM ends at 100.
    for (int row = 1; row < 100; ++row) {
        if (CompareText(table[row], topShown) >= 0) return row;
    }
    return 100;
}

// With 1200 items, 10 of them short, top 500 and page step 8, direction -1 drops 692 items from
// index 508, direction 1 drops 490 from index 10, and direction 0 drops 1190 from index 10.
// Exactly 1000 items drop nothing. The short list is kept in every case.
DropRange FetchDropRange(int direction, int itemCount, int shortCount, int currentTop,
                         int pageStep) {
    DropRange r;
    if (itemCount <= kMaxHeldItems) return r;
    shortCount = std::clamp(shortCount, 0, itemCount);
    if (direction < 0) {
        r.first = std::clamp(std::max(currentTop + pageStep, shortCount), 0, itemCount);
        r.count = itemCount - r.first;
    } else if (direction == 0) {
        r.first = shortCount;
        r.count = itemCount - shortCount;
    } else {
        r.first = shortCount;
        r.count = std::max(0, std::min(currentTop, itemCount) - shortCount);
    }
    return r;
}

bool BatchInOrder(int direction, std::string_view firstShown, std::string_view lastShown) {
    const int c = CompareText(firstShown, lastShown);
    // Equal first and last texts pass in both directions, so a batch of one record is in order.
    return direction < 0 ? c >= 0 : c <= 0;
}

// With 10 short items and page step 8, moving up fetches once the top is below 18. With 100 items,
// moving down fetches from top 84 on, where 99 < 16 + 84.
bool ScrollNeedsFetch(ScrollCode code, int topIndex, int itemCount, int shortCount, int pageStep) {
    switch (code) {
        case ScrollCode::LineUp:
        case ScrollCode::PageUp:
            return topIndex - pageStep < shortCount;
        case ScrollCode::LineDown:
        case ScrollCode::PageDown:
            return itemCount - 1 < 2 * pageStep + topIndex;
        default:
            return false;
    }
}

int ScrollTopAfter(ScrollCode code, int currentTop, int itemCount, int shortCount, int pageStep,
                   int position) {
    switch (code) {
        case ScrollCode::LineUp:
            return std::max(currentTop - 1, 0);
        case ScrollCode::PageUp:
            return std::max(currentTop - pageStep, 0);
        case ScrollCode::LineDown:
            // The outer max turns the -1 that an empty list produces into 0.
            return std::max(0, std::min(currentTop + 1, itemCount - 1));
        case ScrollCode::PageDown:
            return std::max(0, std::min(currentTop + pageStep, itemCount - 1));
        case ScrollCode::SetPosition:
            if (position <= 0) return 0;
            if (position >= 100) return std::max(itemCount - pageStep, 0);
            // A middle position puts the first paged item on top, just below the short list.
            return shortCount;
        default:
            return currentTop;
    }
}

// Offsets 0 to pageStep count as inside the window and need no scroll. With top 100 and page step
// 8, target 92 takes one PageUp, 95 five LineUps, 112 four LineDowns and 116 one PageDown, which
// leaves 116 on the window's last row.
FocusMovePlan PlanFocusMove(int target, int topIndex, int pageStep) {
    const int offset = target - topIndex;
    if (offset < 0) {
        if (offset == -pageStep) return {ScrollCode::PageUp, 1};
        return {ScrollCode::LineUp, -offset};
    }
    if (offset > pageStep) {
        if (offset == 2 * pageStep) return {ScrollCode::PageDown, 1};
        return {ScrollCode::LineDown, offset - pageStep};
    }
    return {};
}

// Results are not limited to the list here; SettleFocusTarget clamps them after the scroll, when
// the final count is known.
int FocusKeyTarget(FocusKey key, int focus, int pageStep) {
    switch (key) {
        case FocusKey::LineUp:
            return focus - 1;
        case FocusKey::LineDown:
            return focus + 1;
        case FocusKey::PageUp:
            return focus - pageStep;
        case FocusKey::PageDown:
            return focus + pageStep;
        case FocusKey::Home:
            return kFocusHome;
        case FocusKey::End:
            return kFocusEnd;
    }
    return focus;
}

FocusPlan PlanFocus(const ListView& before, int target) {
    FocusPlan plan;
    plan.home = target == kFocusHome;
    plan.end = target == kFocusEnd;
    plan.target = target;
    // An empty long list still pages: its moves fetch.
    if (before.count == 0 && !before.longList) {
        plan.nowhere = true;
        return plan;
    }
    if (!before.longList) {
        if (plan.home) plan.target = 0;
        if (plan.end) plan.target = before.count - 1;
        // A plain list plans no scroll, so code stays Other and only the target and travel matter.
        plan.travel = plan.target < before.focus ? -1 : 1;
        return plan;
    }
    if (plan.home || plan.end) {
        plan.code = ScrollCode::SetPosition;
        plan.times = 1;
        plan.position = plan.home ? 0 : 100;
        return plan;
    }
    plan.travel = target < before.focus ? -1 : 1;
    const FocusMovePlan move = PlanFocusMove(target, before.top, before.pageStep);
    plan.code = move.code;
    plan.times = move.times;
    return plan;
}

int SettleFocusTarget(const FocusPlan& plan, const ListView& after, int shift) {
    if (plan.nowhere || after.count == 0) return -1;
    int target = plan.target;
    if (after.longList && plan.home) {
        target = after.focus;
    } else if (after.longList && plan.end) {
        target = after.focus + after.pageStep;
    } else if (after.longList && plan.times > 0) {
        // Fetched rows renumber the list: if 44 rows went in above, target 12 is now 56. Without a
        // planned scroll the shift is ignored.
        target += shift;
    }
    return std::clamp(target, 0, after.count - 1);
}

int NextShown(int from, int step, int count, const RowHidden& hidden) {
    for (int i = from + step; i >= 0 && i < count; i += step) {
        // An empty std::function throws when called, so it is tested before the call. The row at
        // from itself is not examined.
        if (!hidden || !hidden(i)) return i;
    }
    return -1;
}

int ShownTarget(int target, int travel, int count, const RowHidden& hidden) {
    if (!hidden || !hidden(target)) return target;
    int next = NextShown(target, travel, count, hidden);
    if (next < 0) next = NextShown(target, -travel, count, hidden);
    return next >= 0 ? next : target;
}

int TopShowing(const ListView& view, int target, const RowHidden& hidden) {
    if (view.multiSelect) return -1;
    if (target < view.top) return target;
    if (target <= view.top + view.pageStep) return -1;
    if (!hidden) return target - view.pageStep;
    // Hidden rows take no room, so the climb counts shown rows only. With page step 3, target 10
    // and row 8 hidden, it passes 9 and 7 and ends at 6. It stops early when no shown row is left
    // above.
    int t = target;
    for (int i = 0; i < view.pageStep; ++i) {
        const int p = NextShown(t, -1, view.count, hidden);
        if (p < 0) break;
        t = p;
    }
    return t;
}

int BarPositionAfter(ScrollCode code, int from, int line, int page) {
    switch (code) {
        case ScrollCode::LineUp:
            from -= line;
            break;
        case ScrollCode::LineDown:
            from += line;
            break;
        case ScrollCode::PageUp:
            from -= page;
            break;
        case ScrollCode::PageDown:
            from += page;
            break;
        default:
            break;
    }
    return std::clamp(from, 0, 100);
}

}  // namespace kmq::lx
