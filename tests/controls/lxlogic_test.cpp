// Window-free rules of the long-list controls and the synthetic patient file.
#include <gtest/gtest.h>

#include "controls/LXCtrls_logic.h"
#include "controls/demo/SyntheticNames.h"

namespace lx = kmq::lx;

// Entries that are zero, negative or not wholly numeric are dropped without an error. Blanks
// around a number and a leading plus are accepted, but "3x" goes as a whole instead of being read
// as 3, so "+4,3x,5" gives 4 and 5.
TEST(LXParse, PiecesKeepPositiveValues) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"", ""},           {"2,3", "2,3"}, {"0,-1,2", "2"}, {" 1 , 2 ,x", "1,2"},
        {"+4,3x,5", "4,5"}, {"7", "7"},
    };
    for (const auto& r : rows) EXPECT_EQ(lx::JoinInts(lx::ParsePieces(r.in)), r.out) << r.in;
}

// Both parsers stop at forty values and ignore the rest without an error.
TEST(LXParse, AtMostFortyValues) {
    std::string many;
    for (int i = 1; i <= 45; ++i) many += std::to_string(i) + ",";
    EXPECT_EQ(lx::ParsePieces(many).size(), 40u);
    EXPECT_EQ(lx::ParseTabPositions(many).size(), 40u);
    // The last value is 40, so it is the first forty of the 45 entries that stay.
    EXPECT_EQ(lx::ParseTabPositions(many).back(), 40);
}

// Only zero is dropped here; a negative position is kept with its sign. The order check looks at
// absolute values and is strict: "-5,10" passes because 5 < 10, "10,-5" fails, and "5,-5" fails
// because the two are equal.
TEST(LXParse, TabPositionsAscendingByAbsoluteValue) {
    struct Row {
        const char* in;
        const char* out;  // nullptr: the order error
    } rows[] = {
        {"20,25,30", "20,25,30"}, {"10,0,-15", "10,-15"}, {"-5,10", "-5,10"}, {"10,-5", nullptr},
        {"5,5", nullptr},         {"5,-5", nullptr},      {"30,20", nullptr}, {"", ""},
    };
    for (const auto& r : rows) {
        if (r.out) {
            EXPECT_EQ(lx::JoinInts(lx::ParseTabPositions(r.in)), r.out) << r.in;
        } else {
            try {
                lx::ParseTabPositions(r.in);
                // Without this line a parse that returns normally would pass unnoticed, since the
                // only other check sits in the catch block.
                ADD_FAILURE() << "no error for " << r.in;
            } catch (const kmq::ELXListError& e) {
                EXPECT_STREQ(e.what(), "Tab positions must be in ascending order") << r.in;
            }
        }
    }
}

// The piece list decides both which pieces show and their order, so "3,1" turns "a^b^c" into "c
// a". An empty piece list shows the whole record, delimiters included. Stripping works on the
// right end only: in "1^^x1" the separator after the empty piece 2 stays as a leading blank.
TEST(LXShownText, PiecesJoinedAndTrailingBlanksStripped) {
    struct Row {
        const char* full;
        const char* pieces;
        char sep;
        const char* shown;
    } rows[] = {
        {"1^SMITH,JOHN^x1234", "2,3", ' ', "SMITH,JOHN x1234"},
        {"1^SMITH,JOHN^x1234", "2,3", '\t', "SMITH,JOHN\tx1234"},
        {"1^SMITH,JOHN^x1234", "", ' ', "1^SMITH,JOHN^x1234"},
        {"1^SMITH,JOHN", "2,3", '\t', "SMITH,JOHN"},  // missing piece: no trailing tab
        {"1^^x1", "2,3", ' ', " x1"},                 // empty inner piece keeps its place
        {"1^A  \x01^", "2,3", ' ', "A"},              // blanks and control characters stripped
        {"a^b^c", "3,1", ' ', "c a"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(lx::ShownText(r.full, '^', lx::ParsePieces(r.pieces), r.sep), r.shown) << r.full;
    // The delimiter is a parameter and not fixed to '^'; here piece 2 of a record split at '|' is
    // taken.
    EXPECT_EQ(lx::ShownText("a|b|c", '|', {2}, ' '), "b");
}

TEST(LXTabs, AverageWidthRoundsHalvesToEven) {
    // (w / 26 + 1) / 2: 338 -> 7, 260 -> 5.5 -> 6, 312 -> 6.5 -> 6, 364 -> 7.5 -> 8.
    EXPECT_EQ(lx::AverageCharWidth(338), 7);
    // 260 / 26 = 10, plus 1 is 11, halved is 5.5, and the even neighbour is 6. Rounding halves up
    // would give the same here.
    EXPECT_EQ(lx::AverageCharWidth(260), 6);
    // This is the case that tells the rounding rules apart: 312 / 26 = 12, plus 1 is 13, halved is
    // 6.5. Half to even gives 6, while rounding halves up would give 7 and shift every tab
    // computed from it.
    EXPECT_EQ(lx::AverageCharWidth(312), 6);
    EXPECT_EQ(lx::AverageCharWidth(364), 8);
    EXPECT_EQ(lx::AverageCharWidth(350), 7);  // 7.23
    // Each position is multiplied by the average width and keeps its sign, because the sign
    // carries the alignment: 20 * 7 = 140 and -25 * 7 = -175.
    EXPECT_EQ(lx::CharsToPixels({20, -25}, 7), (std::vector<int>{140, -175}));
    // The way back cuts toward zero and does not round: -178 / 7 is -25.4 and gives -25, and 6 / 7
    // is 0.86 and gives 0.
    EXPECT_EQ(lx::PixelsToChars({140, -178, 6}, 7), (std::vector<int>{20, -25, 0}));
}

// Pixel widths of the parts, tab positions, the text's left inset; average character width 7,
// so the positions past the last tab are multiples of 56.
TEST(LXTabs, PartsStartAtTheNextTabPositionBeyondTheText) {
    // A part goes to the first tab strictly beyond the end of the text before it. With inset 2 and
    // width 60 the text ends at 62, so tab 50 is skipped and 100 is used. With width 48 it ends
    // exactly at 50, which does not count as beyond, so the part moves on to 56.
    struct Row {
        const char* what;
        std::vector<int> widths, tabs;
        int textLeft;
        // A negative tab gives the right edge of its part: at -80 a part 20 wide starts at 80 - 20
        // = 60. A part 60 wide would start at 20, inside the text that ends at 32, so it is pushed
        // to 32.
        std::vector<int> lefts;
    } rows[] = {
        {"at the tab", {30, 20}, {50}, 2, {2, 50}},
        {"a long first part skips a tab it ran over", {60, 20}, {50, 100}, 2, {2, 100}},
        {"text ending on a tab moves on", {48, 5}, {50}, 2, {2, 56}},
        {"right-aligned at a negative tab", {30, 20}, {-80}, 2, {2, 60}},
        {"right-aligned never over the text before", {30, 60}, {-80}, 2, {2, 32}},
        {"past the last tab", {30, 20, 10}, {50}, 2, {2, 50, 112}},
        {"after the check column", {10, 10}, {20}, 17, {17, 56}},
        {"one part", {30}, {50}, 2, {2}},
    };
    // The width 7 matters once the tabs are used up: the step is then 8 * 7 = 56. After a part at
    // 50 that is 20 wide the text ends at 70, and the next multiple is 112.
    for (const Row& r : rows) {
        EXPECT_EQ(lx::TabbedPartLefts(r.widths, r.tabs, r.textLeft, 7), r.lefts) << r.what;
    }
}

TEST(LXStartText, PredecessorAndCut) {
    // The text is put in upper case, its last character lowered by one and '~' added. "SMH~" sorts
    // after names that begin with SMH followed by a letter and before "SMI", so a forward fetch
    // from it begins with the first SMI name.
    EXPECT_EQ(lx::Predecessor("smi"), "SMH~");
    // The step down is on the character code, so 'A' becomes '@' and does not wrap round or stop
    // at the letters.
    EXPECT_EQ(lx::Predecessor("A"), "@~");
    // An empty text has no last character to lower and stays empty, which a fetch takes as the
    // start or end of the file.
    EXPECT_EQ(lx::Predecessor(""), "");
    // The start text ends at the first tab, so only the first shown piece is used as the key.
    EXPECT_EQ(lx::CutStartFrom("SMITH,JOHN\tx1234"), "SMITH,JOHN");
    EXPECT_EQ(lx::CutStartFrom(std::string(200, 'A')).size(), 128u);
    // The tab stands at index 130, beyond the limit, so here the length of 128 decides and not the
    // tab.
    EXPECT_EQ(lx::CutStartFrom(std::string(130, 'A') + "\t"), std::string(128, 'A'));
}

// The table maps 101 rows, 0 to 100, to start texts. Rows 0, 1 and 100 are special: empty, a
// single blank, and a text of 0x7f characters that sorts after the letters.
TEST(LXAlpha, TableAndPosition) {
    const auto& t = lx::AlphaTable();
    EXPECT_EQ(t[0], "");
    EXPECT_EQ(t[1], " ");
    EXPECT_EQ(t[2], "ACE");
    EXPECT_EQ(t[30], "DP ");
    EXPECT_EQ(t[32], "EM ");
    EXPECT_EQ(t[99], "ZYM");
    EXPECT_EQ(t[100], "\x7f\x7f\x7f");
    // The search for a position relies on rising rows, so neighbours must differ and not just be
    // in order. The loop covers the pairs from rows 1 and 2 up to rows 98 and 99.
    for (size_t i = 2; i < 100; ++i) EXPECT_LT(lx::CompareText(t[i - 1], t[i]), 0) << i;
    // With the first argument true the answer is row 0 whatever the text is; the same "ZZZ" gives
    // 100 below when it is false.
    EXPECT_EQ(lx::AlphaPosition(true, "ZZZ"), 0);
    // The position is the first row not less than the text: "AARON" sorts before "ACE", so it gets
    // row 2. The next line shows that case does not matter.
    EXPECT_EQ(lx::AlphaPosition(false, "AARON"), 2);
    EXPECT_EQ(lx::AlphaPosition(false, "ace"), 2);
    EXPECT_EQ(lx::AlphaPosition(false, "SMITH,JOHN"), 85);  // first row >= "SMI..." is "SMO"
    // "ZZZ" lies beyond "ZYM" in row 99, so the closing row 100 is the first that is not less.
    EXPECT_EQ(lx::AlphaPosition(false, "ZZZ"), 100);
    // An empty text gives row 1 and not row 0, although row 0 is the empty string.
    EXPECT_EQ(lx::AlphaPosition(false, ""), 1);
}

TEST(LXPaging, DropRangeOnlyBeyondTheBound) {
    struct Row {
        // The short list fills the indexes below shortCount and must survive each drop. first and
        // n describe one unbroken run of paged items to delete.
        int dir, count, shortCount, top, page, first, n;
    } rows[] = {
        {1, 1000, 2, 900, 10, 0, 0},      // not over the bound: nothing dropped
        {1, 1044, 2, 1000, 10, 2, 998},   // the paged items above the top
        {1, 1044, 0, -1, 10, 0, 0},       // no remembered top
        {-1, 1044, 2, 20, 10, 30, 1014},  // from the last back to top + page
        {-1, 1044, 40, 5, 10, 40, 1004},  // never into the short list
        {0, 1044, 3, 500, 10, 3, 1041},
    };
    // In direction 1, with top 1000 and 2 short items, the run starts at 2 and has 1000 - 2 = 998
    // items. In direction -1 it starts at top + page = 30 and has 1044 - 30 = 1014. With 40 short
    // items, 5 + 10 = 15 would cut into them, so it starts at 40. Direction 0 drops the whole
    // paged part.
    for (const auto& r : rows) {
        const lx::DropRange d = lx::FetchDropRange(r.dir, r.count, r.shortCount, r.top, r.page);
        EXPECT_EQ(d.first, r.first) << r.dir << " " << r.count;
        EXPECT_EQ(d.count, r.n) << r.dir << " " << r.count;
    }
}

TEST(LXPaging, BatchOrderAndScrollRules) {
    // A batch for direction -1 has to fall and one for direction 1 has to rise. Case is ignored:
    // by character code "adams" would come after "SMITH", and the two mixed-case checks would turn
    // out the other way.
    EXPECT_TRUE(lx::BatchInOrder(-1, "SMITH", "ADAMS"));
    EXPECT_FALSE(lx::BatchInOrder(-1, "adams", "SMITH"));
    EXPECT_TRUE(lx::BatchInOrder(1, "adams", "SMITH"));
    EXPECT_FALSE(lx::BatchInOrder(1, "SMITH", "ADAMS"));
    using lx::ScrollCode;
    // Going up, a fetch is due while the top is less than a page step below the start of the paged
    // part: 2 + 10 = 12, so 11 asks and 12 does not.
    EXPECT_TRUE(lx::ScrollNeedsFetch(ScrollCode::LineUp, 11, 100, 2, 10));
    EXPECT_FALSE(lx::ScrollNeedsFetch(ScrollCode::LineUp, 12, 100, 2, 10));
    // Going down, a fetch is due once no more than two page steps are left from the top: 100 - 80
    // = 20 asks, 100 - 79 = 21 does not.
    EXPECT_TRUE(lx::ScrollNeedsFetch(ScrollCode::PageDown, 80, 100, 0, 10));
    EXPECT_FALSE(lx::ScrollNeedsFetch(ScrollCode::PageDown, 79, 100, 0, 10));
    // The new top is held within the items: 95 + 10 would be 105 and becomes the last index, 99.
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::PageDown, 95, 100, 0, 10), 99);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::PageUp, 5, 100, 0, 10), 0);
    // Position 0 brings the short list into view, position 100 leaves a page step below the top
    // (100 - 10 = 90), and a position between them puts the top on the first paged item, 3.
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 0), 0);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 40), 3);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 100), 90);
    // The arguments are target, top and page step. Top 50 with step 10 covers rows 50 to 60, both
    // included. Target 40 is a full page step above it and takes one PageUp; 47 is three rows
    // above and takes three LineUp steps.
    const auto up = lx::PlanFocusMove(40, 50, 10);
    EXPECT_EQ(up.code, ScrollCode::PageUp);
    const auto lines = lx::PlanFocusMove(47, 50, 10);
    EXPECT_EQ(lines.code, ScrollCode::LineUp);
    EXPECT_EQ(lines.times, 3);
    // The distance down is counted from the bottom row 60: 70 is a full step away and pages, while
    // 61 is one row away and moves by a line.
    const auto page = lx::PlanFocusMove(70, 50, 10);
    EXPECT_EQ(page.code, ScrollCode::PageDown);
    const auto down = lx::PlanFocusMove(61, 50, 10);
    EXPECT_EQ(down.code, ScrollCode::LineDown);
    EXPECT_EQ(down.times, 1);
    // A target already in the window needs no scroll, which is told by times being 0 whatever the
    // code is.
    EXPECT_EQ(lx::PlanFocusMove(55, 50, 10).times, 0);
}

// One focus move as the list box runs it: the plan from the list before, the settled target
// from the list after the scroll (with the items its fetches put in above the top, less those
// dropped, as shift), and the top that brings the focus into the window (-1: none). The
// "after" columns are what the paging rules leave (page step 10, batches of 44).
TEST(LXFocus, MovesAtTheEndsAcrossTheShortListAndWithFetchedPages) {
    using lx::FocusKey;
    using lx::ScrollCode;
    // The state of the list at one moment, all in item indexes. A focus of -1 means that no item
    // has it.
    struct Side {
        int count, shortCount, top, focus;
    };
    struct Row {
        const char* what;
        bool longList, multiSelect;
        Side before;
        FocusKey key;
        // True just for an empty plain list. An empty long list still gets a plan, because a jump
        // may fetch items for it.
        bool nowhere;
        ScrollCode code;
        int times, position, travel;
        // After a line or page scroll the focus here is still the old index, without the shift:
        // the row that drops 1013 items has 1025 in a list of 61. After a jump that finds items it
        // is the new top.
        Side after;
        // The old target plus shift, held within the new list, is the settled target. Line up from
        // 5 aims at 4; 44 items come in above, so it settles on 48. Line down from 1025 aims at
        // 1026; 1013 items above the top go, so it settles on 13.
        int shift, settled, top;
    } rows[] = {
        {"line down inside the window",
         true,
         false,
         {100, 2, 50, 55},
         FocusKey::LineDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {100, 2, 50, 55},
         0,
         56,
         -1},
        {"line down from the bottom row",
         true,
         false,
         {100, 2, 50, 60},
         FocusKey::LineDown,
         false,
         ScrollCode::LineDown,
         1,
         0,
         1,
         {100, 2, 51, 60},
         0,
         61,
         -1},
        {"page down from the bottom row",
         true,
         false,
         {100, 2, 50, 60},
         FocusKey::PageDown,
         false,
         ScrollCode::PageDown,
         1,
         0,
         1,
         {100, 2, 60, 60},
         0,
         70,
         -1},
        {"page down from inside the window",
         true,
         false,
         {100, 2, 50, 55},
         FocusKey::PageDown,
         false,
         ScrollCode::LineDown,
         5,
         0,
         1,
         {100, 2, 55, 55},
         0,
         65,
         -1},
        {"line down on the last item of the file",
         true,
         false,
         {100, 0, 89, 99},
         FocusKey::LineDown,
         false,
         ScrollCode::LineDown,
         1,
         0,
         1,
         {100, 0, 90, 99},
         0,
         99,
         -1},
        {"page down near the end of the file",
         true,
         false,
         {100, 0, 89, 99},
         FocusKey::PageDown,
         false,
         ScrollCode::PageDown,
         1,
         0,
         1,
         {100, 0, 99, 99},
         0,
         99,
         -1},
        {"page up from the top row",
         true,
         false,
         {100, 2, 50, 50},
         FocusKey::PageUp,
         false,
         ScrollCode::PageUp,
         1,
         0,
         -1,
         {100, 2, 40, 50},
         0,
         40,
         -1},
        {"page up from inside the window",
         true,
         false,
         {100, 2, 50, 55},
         FocusKey::PageUp,
         false,
         ScrollCode::LineUp,
         5,
         0,
         -1,
         {100, 2, 45, 55},
         0,
         45,
         -1},
        {"line up near the start of the held items: a page comes in above",
         true,
         false,
         {100, 0, 5, 5},
         FocusKey::LineUp,
         false,
         ScrollCode::LineUp,
         1,
         0,
         -1,
         {144, 0, 48, 5},
         44,
         48,
         -1},
        {"line up from the first paged item past the short list",
         true,
         false,
         {47, 3, 3, 3},
         FocusKey::LineUp,
         false,
         ScrollCode::LineUp,
         1,
         0,
         -1,
         {91, 3, 46, 3},
         44,
         46,
         -1},
        {"line down past a full list drops the items above the top",
         true,
         false,
         {1030, 2, 1015, 1025},
         FocusKey::LineDown,
         false,
         ScrollCode::LineDown,
         1,
         0,
         1,
         {61, 2, 3, 1025},
         -1013,
         13,
         -1},
        {"line up on the first item of the file",
         true,
         false,
         {44, 0, 0, 0},
         FocusKey::LineUp,
         false,
         ScrollCode::LineUp,
         1,
         0,
         -1,
         {44, 0, 0, 0},
         0,
         0,
         -1},
        {"line down inside the short list",
         true,
         false,
         {47, 3, 0, 1},
         FocusKey::LineDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {47, 3, 0, 1},
         0,
         2,
         -1},
        {"line down from the short list into the paged part",
         true,
         false,
         {47, 3, 0, 2},
         FocusKey::LineDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {47, 3, 0, 2},
         0,
         3,
         -1},
        {"home jumps to the start of the file",
         true,
         false,
         {500, 3, 250, 255},
         FocusKey::Home,
         false,
         ScrollCode::SetPosition,
         1,
         0,
         1,
         {47, 3, 0, 0},
         0,
         0,
         -1},
        {"end jumps to the last page and a page below its top",
         true,
         false,
         {500, 3, 250, 255},
         FocusKey::End,
         false,
         ScrollCode::SetPosition,
         1,
         100,
         1,
         {47, 3, 37, 37},
         0,
         46,
         -1},
        {"end of an empty long list that stays empty",
         true,
         false,
         {0, 0, 0, -1},
         FocusKey::End,
         false,
         ScrollCode::SetPosition,
         1,
         100,
         1,
         {0, 0, 0, -1},
         0,
         -1,
         -1},
        {"line down in an empty long list",
         true,
         false,
         {0, 0, 0, -1},
         FocusKey::LineDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {0, 0, 0, -1},
         0,
         -1,
         -1},
        {"end of a plain list scrolls it into the window",
         false,
         false,
         {20, 0, 0, 5},
         FocusKey::End,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {20, 0, 0, 5},
         0,
         19,
         9},
        {"home of a plain list scrolls it back",
         false,
         false,
         {20, 0, 9, 15},
         FocusKey::Home,
         false,
         ScrollCode::Other,
         0,
         0,
         -1,
         {20, 0, 9, 15},
         0,
         0,
         0},
        {"line up on the first item of a plain list",
         false,
         false,
         {20, 0, 0, 0},
         FocusKey::LineUp,
         false,
         ScrollCode::Other,
         0,
         0,
         -1,
         {20, 0, 0, 0},
         0,
         0,
         -1},
        {"line down with no focus yet",
         false,
         false,
         {20, 0, 0, -1},
         FocusKey::LineDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {20, 0, 0, -1},
         0,
         0,
         -1},
        {"page down past the window of a plain list",
         false,
         false,
         {20, 0, 0, 5},
         FocusKey::PageDown,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {20, 0, 0, 5},
         0,
         15,
         5},
        {"a list selecting many leaves the window",
         false,
         true,
         {20, 0, 0, 5},
         FocusKey::End,
         false,
         ScrollCode::Other,
         0,
         0,
         1,
         {20, 0, 0, 5},
         0,
         19,
         -1},
        {"an empty plain list has no focus",
         false,
         false,
         {0, 0, 0, -1},
         FocusKey::Home,
         true,
         ScrollCode::Other,
         0,
         0,
         1,
         {0, 0, 0, -1},
         0,
         -1,
         -1},
    };
    const int page = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const lx::ListView before{r.before.count, r.before.shortCount, r.before.top, r.before.focus,
                                  page,           r.longList,          r.multiSelect};
        // The key is first turned into a target from the old focus and the page step, and the plan
        // is made from that target and the list as it stood before any scroll.
        const lx::FocusPlan plan =
            lx::PlanFocus(before, lx::FocusKeyTarget(r.key, r.before.focus, page));
        EXPECT_EQ(plan.nowhere, r.nowhere);
        EXPECT_EQ(plan.code, r.code);
        EXPECT_EQ(plan.times, r.times);
        // The position has a meaning only for a jump, 0 for Home and 100 for End; for the other
        // codes the table just holds a filler 0.
        if (r.code == ScrollCode::SetPosition) {
            EXPECT_EQ(plan.position, r.position);
        }
        // The travel direction decides which way hidden rows are skipped. Home in a long list
        // travels down, since the search starts at the first item, while Home in a plain list
        // travels up.
        EXPECT_EQ(plan.travel, r.travel);
        const lx::ListView after{r.after.count, r.after.shortCount, r.after.top,  r.after.focus,
                                 page,          r.longList,         r.multiSelect};
        // End shows why settling needs the new list: the jump leaves the top at 37, a page step
        // below it is 47, and the last of the 47 items is 46.
        const int settled = lx::SettleFocusTarget(plan, after, r.shift);
        EXPECT_EQ(settled, r.settled);
        // A settled target of -1 means there is no item to show, so no top is asked for. The empty
        // predicate in the next call stands for no hidden rows.
        if (settled >= 0) {
            EXPECT_EQ(lx::TopShowing(after, settled, {}), r.top);
        }
    }
}

// Hidden rows (synonyms) as a mask: 'x' hidden, '.' shown.
TEST(LXFocus, HiddenRowsAreSteppedOver) {
    // The target itself is tried first, then rows in the direction of travel, then rows the other
    // way. In "....xx" from 4 going down nothing is left below, so the search turns back and finds
    // 3.
    struct Row {
        const char* mask;
        int target, travel, shown;
    } targets[] = {
        {"..x....", 2, 1, 3},                        // on in the direction of travel
        {"..x....", 2, -1, 1}, {"....xx", 4, 1, 3},  // nothing shown below: back the other way
        {"xx....", 1, -1, 2},  {"xxx", 1, 1, 1},     // nothing shown at all: the target stays
        {"......", 3, 1, 3},
    };
    for (const Row& r : targets) {
        const std::string mask = r.mask;
        // The predicate refers to mask, so mask has to outlive it. The index is not checked, so
        // the walk must not ask about a row outside the list.
        const lx::RowHidden hidden = [&](int i) { return mask[size_t(i)] == 'x'; };
        EXPECT_EQ(lx::ShownTarget(r.target, r.travel, int(mask.size()), hidden), r.shown)
            << r.mask << " " << r.target;
    }

    // The new top is found by counting pageStep shown rows upward from the target, because hidden
    // rows take no space. Subtracting pageStep from the index would put the target above the
    // bottom of the window.
    struct TopRow {
        const char* mask;
        int top, pageStep, target, newTop;
    } tops[] = {
        {"....xx....", 0, 3, 8, 3},   // three shown rows above 8 are 7, 6 and 3
        {"..........", 0, 3, 8, 5},   // none hidden: a page above
        {"xx........", 0, 3, 4, 2},   // the walk stops at the first shown row
        {"..........", 5, 3, 2, 2},   // above the window: the target is the top
        {"....xx....", 0, 3, 3, -1},  // inside the window
    };
    for (const TopRow& r : tops) {
        const std::string mask = r.mask;
        const lx::RowHidden hidden = [&](int i) { return mask[size_t(i)] == 'x'; };
        lx::ListView view;
        view.count = int(mask.size());
        view.top = r.top;
        view.pageStep = r.pageStep;
        view.longList = true;
        EXPECT_EQ(lx::TopShowing(view, r.target, hidden), r.newTop) << r.mask << " " << r.target;
    }

    // NextShown starts beside the given row and does not test that row itself, so -1 is a valid
    // start for finding the first shown row. It returns -1 when the rows run out.
    const std::string mask = "xx..x";
    const lx::RowHidden hidden = [&](int i) { return mask[size_t(i)] == 'x'; };
    EXPECT_EQ(lx::NextShown(-1, 1, 5, hidden), 2);
    EXPECT_EQ(lx::NextShown(3, 1, 5, hidden), -1);
    EXPECT_EQ(lx::NextShown(2, -1, 5, hidden), -1);
    EXPECT_EQ(lx::NextShown(2, -1, 5, {}), 1);
}

TEST(LXPaging, BarPositionMovesByTheBarsStepsWithinItsEnds) {
    using lx::ScrollCode;
    // The bar runs from 0 to 100 with a line step of 1 and a page step of 10. 95 + 10 stops at 100
    // and 5 - 10 stops at 0, while a set position is taken as it is.
    struct Row {
        ScrollCode code;
        int from, expected;
    } rows[] = {
        {ScrollCode::LineDown, 0, 1},   {ScrollCode::LineUp, 0, 0},
        {ScrollCode::PageUp, 5, 0},     {ScrollCode::PageDown, 95, 100},
        {ScrollCode::PageDown, 40, 50}, {ScrollCode::SetPosition, 42, 42},
    };
    for (const Row& r : rows)
        EXPECT_EQ(lx::BarPositionAfter(r.code, r.from, 1, 10), r.expected) << r.from;
    // The short list ends just before index 3, so a top of 3 is already in the paged part. With no
    // short items even a top of 0 is not in the short list.
    EXPECT_TRUE(lx::TopInShortList(3, 2));
    EXPECT_FALSE(lx::TopInShortList(3, 3));
    EXPECT_FALSE(lx::TopInShortList(0, 0));
}

TEST(LXSynthetic, MillionSortedAndPagedLikeTheServer) {
    const auto& m = lx::SyntheticNames::Million();
    ASSERT_EQ(m.size(), 1000000u);
    // Sampling a neighbouring pair at each 997th index keeps the test quick. The comparison is
    // strict, so equal names in a sampled pair fail too.
    for (size_t i = 1; i < m.size(); i += 997) ASSERT_LT(m.Name(i - 1), m.Name(i)) << i;
    // The stride ends at index 999992 and misses the last pair, so that pair is checked by itself.
    EXPECT_LT(m.Name(m.size() - 2), m.Name(m.size() - 1));
    const auto first = m.Fetch("", 1);
    ASSERT_EQ(first.size(), 44u);
    EXPECT_EQ(first[0], m.Record(0));
    // This start is what Predecessor gives for "smi", so the two together must lead to the first
    // SMI name.
    const auto after = m.Fetch("SMH~", 1);
    ASSERT_FALSE(after.empty());
    // The name is the second piece, so its first three letters begin just after the first '^'.
    EXPECT_EQ(after[0].substr(after[0].find('^') + 1, 3), "SMI");
    // Direction -1: names before the start, descending; empty start: the last names.
    const auto last = m.Fetch("", -1);
    ASSERT_EQ(last.size(), 44u);
    EXPECT_EQ(last[0], m.Record(m.size() - 1));
    // The batch runs downward, so its 44th record is the lowest: index size - 44.
    EXPECT_EQ(last[43], m.Record(m.size() - 44));
    const std::string key(m.Name(100));
    const auto before = m.Fetch(key, -1);
    ASSERT_EQ(before.size(), 44u);
    // The start name is left out: going back from name 100 the first record is 99. If it were
    // included, the paged list would get the same item twice.
    EXPECT_EQ(before[0], m.Record(99));
    // At either end of the file the result is an empty batch and not an error.
    EXPECT_EQ(m.Fetch(m.Name(0), -1).size(), 0u);
    EXPECT_EQ(m.Fetch(m.Name(m.size() - 1), 1).size(), 0u);
}
