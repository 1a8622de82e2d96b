// Window-free rules of the long-list controls and the synthetic patient file.
#include <gtest/gtest.h>

#include "controls/LXCtrls_logic.h"
#include "controls/demo/SyntheticNames.h"

namespace lx = kmq::lx;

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

TEST(LXParse, AtMostFortyValues) {
    std::string many;
    for (int i = 1; i <= 45; ++i) many += std::to_string(i) + ",";
    EXPECT_EQ(lx::ParsePieces(many).size(), 40u);
    EXPECT_EQ(lx::ParseTabPositions(many).size(), 40u);
    EXPECT_EQ(lx::ParseTabPositions(many).back(), 40);
}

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
                ADD_FAILURE() << "no error for " << r.in;
            } catch (const kmq::ELXListError& e) {
                EXPECT_STREQ(e.what(), "Tab positions must be in ascending order") << r.in;
            }
        }
    }
}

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
    EXPECT_EQ(lx::ShownText("a|b|c", '|', {2}, ' '), "b");
}

TEST(LXTabs, AverageWidthRoundsHalvesToEven) {
    // (w / 26 + 1) / 2: 338 -> 7, 260 -> 5.5 -> 6, 312 -> 6.5 -> 6, 364 -> 7.5 -> 8.
    EXPECT_EQ(lx::AverageCharWidth(338), 7);
    EXPECT_EQ(lx::AverageCharWidth(260), 6);
    EXPECT_EQ(lx::AverageCharWidth(312), 6);
    EXPECT_EQ(lx::AverageCharWidth(364), 8);
    EXPECT_EQ(lx::AverageCharWidth(350), 7);  // 7.23
    EXPECT_EQ(lx::CharsToPixels({20, -25}, 7), (std::vector<int>{140, -175}));
    EXPECT_EQ(lx::PixelsToChars({140, -178, 6}, 7), (std::vector<int>{20, -25, 0}));
}

TEST(LXStartText, PredecessorAndCut) {
    EXPECT_EQ(lx::Predecessor("smi"), "SMH~");
    EXPECT_EQ(lx::Predecessor("A"), "@~");
    EXPECT_EQ(lx::Predecessor(""), "");
    EXPECT_EQ(lx::CutStartFrom("SMITH,JOHN\tx1234"), "SMITH,JOHN");
    EXPECT_EQ(lx::CutStartFrom(std::string(200, 'A')).size(), 128u);
    EXPECT_EQ(lx::CutStartFrom(std::string(130, 'A') + "\t"), std::string(128, 'A'));
}

TEST(LXAlpha, TableAndPosition) {
    const auto& t = lx::AlphaTable();
    EXPECT_EQ(t[0], "");
    EXPECT_EQ(t[1], " ");
    EXPECT_EQ(t[2], "ACE");
    EXPECT_EQ(t[30], "DP ");
    EXPECT_EQ(t[32], "EM ");
    EXPECT_EQ(t[99], "ZYM");
    EXPECT_EQ(t[100], "\x7f\x7f\x7f");
    for (size_t i = 2; i < 100; ++i) EXPECT_LT(lx::CompareText(t[i - 1], t[i]), 0) << i;
    EXPECT_EQ(lx::AlphaPosition(true, "ZZZ"), 0);
    EXPECT_EQ(lx::AlphaPosition(false, "AARON"), 2);
    EXPECT_EQ(lx::AlphaPosition(false, "ace"), 2);
    EXPECT_EQ(lx::AlphaPosition(false, "SMITH,JOHN"), 85);  // first row >= "SMI..." is "SMO"
    EXPECT_EQ(lx::AlphaPosition(false, "ZZZ"), 100);
    EXPECT_EQ(lx::AlphaPosition(false, ""), 1);
}

TEST(LXPaging, DropRangeOnlyBeyondTheBound) {
    struct Row {
        int dir, count, shortCount, top, page, first, n;
    } rows[] = {
        {1, 1000, 2, 900, 10, 0, 0},      // not over the bound: nothing dropped
        {1, 1044, 2, 1000, 10, 2, 998},   // the paged items above the top
        {1, 1044, 0, -1, 10, 0, 0},       // no remembered top
        {-1, 1044, 2, 20, 10, 30, 1014},  // from the last back to top + page
        {-1, 1044, 40, 5, 10, 40, 1004},  // never into the short list
        {0, 1044, 3, 500, 10, 3, 1041},
    };
    for (const auto& r : rows) {
        const lx::DropRange d = lx::FetchDropRange(r.dir, r.count, r.shortCount, r.top, r.page);
        EXPECT_EQ(d.first, r.first) << r.dir << " " << r.count;
        EXPECT_EQ(d.count, r.n) << r.dir << " " << r.count;
    }
}

TEST(LXPaging, BatchOrderAndScrollRules) {
    EXPECT_TRUE(lx::BatchInOrder(-1, "SMITH", "ADAMS"));
    EXPECT_FALSE(lx::BatchInOrder(-1, "adams", "SMITH"));
    EXPECT_TRUE(lx::BatchInOrder(1, "adams", "SMITH"));
    EXPECT_FALSE(lx::BatchInOrder(1, "SMITH", "ADAMS"));
    using lx::ScrollCode;
    EXPECT_TRUE(lx::ScrollNeedsFetch(ScrollCode::LineUp, 11, 100, 2, 10));
    EXPECT_FALSE(lx::ScrollNeedsFetch(ScrollCode::LineUp, 12, 100, 2, 10));
    EXPECT_TRUE(lx::ScrollNeedsFetch(ScrollCode::PageDown, 80, 100, 0, 10));
    EXPECT_FALSE(lx::ScrollNeedsFetch(ScrollCode::PageDown, 79, 100, 0, 10));
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::PageDown, 95, 100, 0, 10), 99);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::PageUp, 5, 100, 0, 10), 0);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 0), 0);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 40), 3);
    EXPECT_EQ(lx::ScrollTopAfter(ScrollCode::SetPosition, 50, 100, 3, 10, 100), 90);
    const auto up = lx::PlanFocusMove(40, 50, 10);
    EXPECT_EQ(up.code, ScrollCode::PageUp);
    const auto lines = lx::PlanFocusMove(47, 50, 10);
    EXPECT_EQ(lines.code, ScrollCode::LineUp);
    EXPECT_EQ(lines.times, 3);
    const auto page = lx::PlanFocusMove(70, 50, 10);
    EXPECT_EQ(page.code, ScrollCode::PageDown);
    const auto down = lx::PlanFocusMove(61, 50, 10);
    EXPECT_EQ(down.code, ScrollCode::LineDown);
    EXPECT_EQ(down.times, 1);
    EXPECT_EQ(lx::PlanFocusMove(55, 50, 10).times, 0);
}

TEST(LXSynthetic, MillionSortedAndPagedLikeTheServer) {
    const auto& m = lx::SyntheticNames::Million();
    ASSERT_EQ(m.size(), 1000000u);
    for (size_t i = 1; i < m.size(); i += 997) ASSERT_LT(m.Name(i - 1), m.Name(i)) << i;
    EXPECT_LT(m.Name(m.size() - 2), m.Name(m.size() - 1));
    const auto first = m.Fetch("", 1);
    ASSERT_EQ(first.size(), 44u);
    EXPECT_EQ(first[0], m.Record(0));
    const auto after = m.Fetch("SMH~", 1);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].substr(after[0].find('^') + 1, 3), "SMI");
    // Direction -1: names before the start, descending; empty start: the last names.
    const auto last = m.Fetch("", -1);
    ASSERT_EQ(last.size(), 44u);
    EXPECT_EQ(last[0], m.Record(m.size() - 1));
    EXPECT_EQ(last[43], m.Record(m.size() - 44));
    const std::string key(m.Name(100));
    const auto before = m.Fetch(key, -1);
    ASSERT_EQ(before.size(), 44u);
    EXPECT_EQ(before[0], m.Record(99));
    EXPECT_EQ(m.Fetch(m.Name(0), -1).size(), 0u);
    EXPECT_EQ(m.Fetch(m.Name(m.size() - 1), 1).size(), 0u);
}
