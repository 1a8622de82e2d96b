#pragma once
// Window-free rules of the long-list controls: piece and tab-position parsing, shown-text
// composition, the average-character-width rule and where tabbed parts are drawn, start texts
// of a paged list, the paging arithmetic and the focus moves. No Qt; texts are 8-bit server
// text (std::string, one byte per character).

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kmq {

// The exception the long-list controls raise to their caller; what() is one of the texts
// below, exactly.
class ELXListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kmq

namespace kmq::lx {

inline constexpr const char* kErrSync = "Error in Listbox data synchronization";
inline constexpr const char* kErrIndex = "List Index Out of Bounds";
inline constexpr const char* kErrTabOrder = "Tab positions must be in ascending order";
inline constexpr const char* kErrHideSynonyms = "Hide Synonyms only allowed on Long Lists";

inline constexpr int kMaxPieceValues = 40;     // shown pieces and tab positions kept at most
inline constexpr int kMaxHeldItems = 1000;     // a long list beyond this drops items before a fetch
inline constexpr int kMaxStartFrom = 128;      // a start text is cut to this before the control cut
inline constexpr int kNeedDataStartFrom = 64;  // longest StartFrom handed to OnNeedData
inline constexpr std::string_view kEndOfList = "\x7f\x7f\x7f";  // AlphaTable row 100

// Comma-separated integers: each part trimmed and read as a decimal integer with an optional
// sign; an unreadable part is 0.
std::vector<int> ParseIntList(std::string_view text);
// Piece numbers to show: the values greater than 0, at most 40.
std::vector<int> ParsePieces(std::string_view text);
// Tab positions: the non-zero values, at most 40; each absolute value must be greater than
// the one before, else ELXListError(kErrTabOrder).
std::vector<int> ParseTabPositions(std::string_view text);
// Values joined by "," without spaces (how the properties read back).
std::string JoinInts(const std::vector<int>& values);

// The shown text of a record: the whole record when pieces is empty, else each listed piece
// followed by separator, joined, with trailing blanks and control characters stripped.
std::string ShownText(std::string_view full, char delimiter, const std::vector<int>& pieces,
                      char separator);

// Average character width from the pixel width of the 52 letters "A".."Z" "a".."z":
// (w / 26 + 1) / 2 rounded to the nearest whole number, halves to even.
int AverageCharWidth(int widthOf52Letters);
// Character positions to pixels (sign kept) and pixels to characters (integer division).
std::vector<int> CharsToPixels(const std::vector<int>& chars, int avgWidth);
std::vector<int> PixelsToChars(const std::vector<int>& pixels, int avgWidth);

// Where each tab-separated part of a shown text starts, in pixels from the item's left edge,
// given the parts' pixel widths: the first at textLeft, each later one at the next tab
// position beyond where the text so far ends (right-aligned at a negative position, yet never
// over the text before it), and past the last position at the next multiple of eight average
// character widths.
std::vector<int> TabbedPartLefts(const std::vector<int>& widths, const std::vector<int>& tabs,
                                 int textLeft, int avgCharWidth);

// ASCII case folding, as the server's texts compare.
std::string UpperCase(std::string_view s);
int CompareText(std::string_view a, std::string_view b);  // <0, 0, >0 ignoring case
bool StartsText(std::string_view text, std::string_view prefix);

// The text just before s in the list's order: s upper-cased, less its last character, plus
// that character's code minus 1, plus "~". Empty stays empty.
std::string Predecessor(std::string_view s);
// A start text as it goes out: cut to 128 characters, then before the first character below
// code 32 (a tab-separated shown text gives its first piece).
std::string CutStartFrom(std::string_view s);

// 101 start texts for the paging scroll bar positions 0..100.
const std::array<std::string_view, 101>& AlphaTable();
// Paging scroll bar position for the top item: 0 when the top item lies in the short list,
// else the first row from 1 whose text is not less than topShown (ignoring case), at most 100.
int AlphaPosition(bool topInShortList, std::string_view topShown);

// Items dropped before a fetch when the list holds more than kMaxHeldItems: indices
// [first, first + count). Direction -1 drops from the last item back to
// max(currentTop + pageStep, shortCount); 0 every paged item; 1 the paged items above
// currentTop.
struct DropRange {
    int first = 0;
    int count = 0;
};
DropRange FetchDropRange(int direction, int itemCount, int shortCount, int currentTop,
                         int pageStep);

// Whether a fetched batch is in the fetch's own order, judged by the shown texts of its first
// and last records: descending for direction -1, ascending for 1 (ignoring case).
bool BatchInOrder(int direction, std::string_view firstShown, std::string_view lastShown);

// Paging scroll bar events.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, SetPosition, Other };

// Whether a line or page move from top must fetch first: up when fewer than a page lies above
// the top within the paged part, down when fewer than two pages remain below the window.
bool ScrollNeedsFetch(ScrollCode code, int topIndex, int itemCount, int shortCount, int pageStep);
// The top index after a line or page move from currentTop (already adjusted for fetched
// items), or after a set-position to position.
int ScrollTopAfter(ScrollCode code, int currentTop, int itemCount, int shortCount, int pageStep,
                   int position = 0);

// How a focus move reaches a target outside the window: pages or lines, up or down.
struct FocusMovePlan {
    ScrollCode code = ScrollCode::Other;
    int times = 0;
};
FocusMovePlan PlanFocusMove(int target, int topIndex, int pageStep);

// --- focus moves ---------------------------------------------------------------------------
// A focus move runs in three steps: plan the scroll the list makes first (PlanFocus), settle
// the target once the scroll and its fetches are done (SettleFocusTarget), then place the
// focus on a shown row and bring it into the window (ShownTarget, TopShowing). The list box
// runs the scroll and the native calls between them.

// Focus targets for the start and the end of the whole list.
inline constexpr int kFocusHome = -0x40000000;
inline constexpr int kFocusEnd = 0x40000000;

// The list as a focus move sees it at one moment.
struct ListView {
    int count = 0;
    int shortCount = 0;  // items at the top that paging never removes
    int top = 0;         // the top index
    int focus = -1;      // the focus index
    int pageStep = 1;
    bool longList = false;
    bool multiSelect = false;
};

// Whether row i is hidden (a synonym); an empty predicate hides nothing.
using RowHidden = std::function<bool(int)>;

// The navigation keys and the target each gives from the focus index.
enum class FocusKey { LineUp, LineDown, PageUp, PageDown, Home, End };
int FocusKeyTarget(FocusKey key, int focus, int pageStep);

struct FocusPlan {
    bool nowhere = false;  // an empty list that does not page: the focus goes to -1 at once
    // The scroll first: SetPosition 0 or 100 for Home and End of a long list, line or page
    // moves to reach a target outside the window, else Other (no scroll).
    ScrollCode code = ScrollCode::Other;
    int times = 0;
    int position = 0;  // of SetPosition
    int target = 0;    // the target before the scroll (Home and End resolved in a plain list)
    int travel = 1;    // the direction of travel, to step over hidden rows
    bool home = false, end = false;
};
FocusPlan PlanFocus(const ListView& before, int target);

// The target after the scroll: in a long list Home takes the focus the set-position left
// and End a page below it; any other target follows its item by shift (items the fetches put
// in above the top, less those dropped). Then clamped to the items; -1 when there are none.
int SettleFocusTarget(const FocusPlan& plan, const ListView& after, int shift);

// The next row from `from` in direction step (+1 or -1) that is not hidden, or -1.
int NextShown(int from, int step, int count, const RowHidden& hidden);
// A hidden target moves on to the next shown row in the direction of travel, else back the
// other way; a target with no shown row either way stays.
int ShownTarget(int target, int travel, int count, const RowHidden& hidden);
// The top index that brings the target into the window (the top rows and pageStep shown rows
// below it), or -1 when the window shows it already or the list selects many: the target
// itself when above the window, else pageStep shown rows above it.
int TopShowing(const ListView& view, int target, const RowHidden& hidden);

// Whether the top item lies in the short list (the paging bar then stands at 0).
inline bool TopInShortList(int shortCount, int top) { return shortCount > 0 && top < shortCount; }
// The paging bar position a scroll event moves to from `from`, by the bar's line or page,
// within 0..100 (other events keep it).
int BarPositionAfter(ScrollCode code, int from, int line, int page);

}  // namespace kmq::lx
