// Composition of a review's whole text from its stored blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/QELD_uObjects.h"
#include "broker/Hash.h"
#include "review/QELD_uGetters_logic.h"

using namespace qeld;

namespace {

// Blocks of n lines per section, each line naming its section; records the sections asked.
struct Blocks {
    // Size of every block; tests change it to make the expected totals differ.
    size_t lines = 25;
    std::vector<std::string> asked;
    std::vector<std::string> failing;  // sections whose fetch brings nothing
    // Stands in for the fetch of a stored section. The request is recorded before the failure
    // check, so a failing section still counts as asked.
    std::vector<std::string> operator()(const std::string& section) {
        asked.push_back(section);
        if (std::find(failing.begin(), failing.end(), section) != failing.end()) return {};
        std::vector<std::string> out;
        for (size_t i = 0; i < lines; ++i)
            out.push_back("s" + section + " line " + std::to_string(i));
        return out;
    }
};

void Fill(TQELD_Patient& p) {
    p.FullName = "SMITH,JOHN ALBERT";
    p.SSN = "666-01-1234";
}

}  // namespace

// The total is 3 heading lines, 6 blocks of 25 and 5 separators, which makes 158.
TEST(ComposeReviewText, AnnualHasSixBlocksWithAnEmptyLineBetween) {
    TQELD_Patient p(nullptr);
    Fill(p);
    Blocks blocks;
    // Passed by reference so that the requests are recorded in this object; a copy would leave
    // `asked` empty here.
    const auto text = ComposeReviewText(p, "A", std::ref(blocks));
    EXPECT_EQ(text.size(), 3u + 6 * 25 + 5) << "158 lines for six blocks of 25";
    EXPECT_EQ(blocks.asked, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(text[0], "PATIENT:  SMITH,JOHN ALBERT");
    EXPECT_EQ(text[1], "SSN:  666-01-1234");
    EXPECT_EQ(text[2], "");
    EXPECT_EQ(text[3], "s1 line 0");
    // Index 28: three heading lines and the 25 lines of section 1 come before it.
    EXPECT_EQ(text[3 + 25], "") << "an empty line after section 1";
    EXPECT_EQ(text[3 + 26], "s2 line 0");
    EXPECT_EQ(text.back(), "s6 line 24") << "nothing after section 6";
}

// Type "R" asks for section 1 only and puts an extra empty line before it, giving 3 + 1 + 54
// lines. An unknown type yields just the heading.
TEST(ComposeReviewText, PrePostOtherTypesAndFailedSections) {
    TQELD_Patient p(nullptr);
    Fill(p);
    Blocks blocks;
    blocks.lines = 54;
    auto text = ComposeReviewText(p, "R", std::ref(blocks));
    ASSERT_EQ(text.size(), 3u + 1 + 54);
    EXPECT_EQ(text[3], "");
    EXPECT_EQ(text[4], "s1 line 0");
    EXPECT_EQ(blocks.asked, std::vector<std::string>{"1"});

    // The record accumulates over calls, so it is emptied to prove that type "X" asks for nothing.
    blocks.asked.clear();
    text = ComposeReviewText(p, "X", std::ref(blocks));
    EXPECT_EQ(text,
              (std::vector<std::string>{"PATIENT:  SMITH,JOHN ALBERT", "SSN:  666-01-1234", ""}));
    EXPECT_TRUE(blocks.asked.empty());

    // A section that could not be read adds nothing; the others still follow.
    Blocks some;
    some.lines = 2;
    some.failing = {"3"};
    text = ComposeReviewText(p, "A", std::ref(some));
    // Five sections of 2 lines remain, but all 5 separators stay, so the total is 18 lines.
    EXPECT_EQ(text.size(), 3u + 5 * 2 + 5);
    EXPECT_EQ(some.asked.size(), 6u);
}

// With MaskIdentity set, the name and number are enciphered while their labels stay readable.
TEST(ComposeReviewText, MaskedIdentityTravelsEnciphered) {
    TQELD_Patient p(nullptr);
    Fill(p);
    p.MaskIdentity = true;
    Blocks blocks;
    const auto text = ComposeReviewText(p, "R", std::ref(blocks));
    const std::string name = text[0].substr(std::string("PATIENT:  ").size());
    const std::string ssn = text[1].substr(std::string("SSN:  ").size());
    ASSERT_EQ(text[0].rfind("PATIENT:  ", 0), 0u);
    EXPECT_NE(name, "SMITH,JOHN ALBERT");
    EXPECT_NE(ssn, "666-01-1234");
    // Deciphering must restore the exact value, so a reader of the text can recover it.
    EXPECT_EQ(kmq::Decrypt(name), std::optional<std::string>("SMITH,JOHN ALBERT"));
    EXPECT_EQ(kmq::Decrypt(ssn), std::optional<std::string>("666-01-1234"));
    p.MaskIdentity = false;
    EXPECT_EQ(ComposeReviewText(p, "R", std::ref(blocks))[0], "PATIENT:  SMITH,JOHN ALBERT");
}
