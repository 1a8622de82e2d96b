// Window-free rules of the patient window: typed-text forms, reply lines, the review list's
// orders and the wizard's page flow.

#include <gtest/gtest.h>

#include <memory>

#include "patient/QELD_uFrmPtMain_logic.h"

using namespace qeld;

// Classification goes by the whole shape of the text, not its length. Four digits, alone or after
// one letter, give Last5. Nine digits, plain or dashed 3-2-4, with at most one trailing P of
// either case, give FullSsn. Everything else falls through to Name, even near misses: "12345" has
// a digit where the letter belongs, and "666-011-234" has nine digits but a misplaced dash.
TEST(TypedText, FormsTable) {
    using F = TypedTextForm;
    const struct {
        const char* text;
        F form;
    } rows[] = {
        {"1234", F::Last5},           {"s1234", F::Last5},
        {"S1234", F::Last5},          {"123", F::Name},
        {"123456", F::Name},          {"sm123", F::Name},
        {"12345", F::Name},           {"_1234", F::Name},
        {"S123X", F::Name},           {"666011234", F::FullSsn},
        {"666011234P", F::FullSsn},   {"666011234p", F::FullSsn},
        {"666-01-1234", F::FullSsn},  {"666-01-1234P", F::FullSsn},
        {"666-01-1234p", F::FullSsn}, {"666-011-234", F::Name},
        {"66601123", F::Name},        {"666011234X", F::Name},
        {"666-01-1234PP", F::Name},   {"6660112345", F::Name},
        {"SMITH", F::Name},           {"", F::Name},
        {"666 01 1234", F::Name},
    };
    // The quotes around the text keep the empty row recognisable in a failure message.
    for (const auto& r : rows) EXPECT_EQ(ClassifyTypedText(r.text), r.form) << '"' << r.text << '"';
}

TEST(TypedText, LookupParameters) {
    // The letter is raised to upper case for the look-up, so the small s that the classifier
    // accepts still finds its match.
    EXPECT_EQ(Last5LookupText("s1234"), "S1234");
    // Dashes are dropped and the suffix is raised: 666-01-1234p and 666011234P ask for the same
    // number.
    EXPECT_EQ(FullSsnLookupText("666-01-1234p"), "666011234P");
    EXPECT_EQ(FullSsnLookupText("666011234"), "666011234");
}

// The number in piece 3 is overwritten, so it does not reach the list; piece 4 stays where it was
// and later pieces pass through. Without a piece 4 only the three blanks are written, and a line
// that is too short is padded first: "7" becomes "7^^   ".
TEST(MatchListItems, PieceThreeBecomesPieceFourAndThreeBlanks) {
    EXPECT_EQ(MatchListItems({"29^SMITH,JOHN ALBERT^666-01-1234^09/09/1940",
                              "28^SMALLWOOD,GRACE^666-02-1234^03/03/1944^extra", "5^SHORT", "7"}),
              (std::vector<std::string>{"29^SMITH,JOHN ALBERT^09/09/1940   ^09/09/1940",
                                        "28^SMALLWOOD,GRACE^03/03/1944   ^03/03/1944^extra",
                                        "5^SHORT^   ", "7^^   "}));
    EXPECT_TRUE(MatchListItems({}).empty());
}

TEST(SeedLine, LastNameFirstNameAndItem) {
    SeedEntry e = ReadSeedLine("29^SMITH,JOHN ALBERT^09/09/1940");
    EXPECT_EQ(e.DFN, "29");
    // Here FullName holds only the part before the comma, unlike the core reply below, which puts
    // the whole name there.
    EXPECT_EQ(e.FullName, "SMITH");
    EXPECT_EQ(e.FirstName, "JOHN ALBERT");
    EXPECT_EQ(e.Item, "29^SMITH, JOHN ALBERT");
    e = ReadSeedLine("3^CHER");
    EXPECT_EQ(e.FullName, "CHER");
    EXPECT_EQ(e.FirstName, "");
    // The first name is the second comma piece alone, so "C" is dropped.
    EXPECT_EQ(ReadSeedLine("4^A,B,C").FirstName, "B");
    // A first piece of -1 marks a failed call. An empty reply is not an error, so callers must
    // handle it separately.
    EXPECT_TRUE(IsErrorReply({"-1^No patients."}));
    EXPECT_FALSE(IsErrorReply({"1^A,B"}));
    EXPECT_FALSE(IsErrorReply({}));
}

// Piece 5 of the reply is the name and piece 7 the number; the name is split at its comma into
// last and first name.
TEST(CoreReply, FillsNameNumberAndHeader) {
    TQELD_Patient p(nullptr);
    ApplyCoreReply(p, {"29^M^09/09/1940^85^SMITH,JOHN ALBERT^^666-01-1234"});
    EXPECT_EQ(p.FullName, "SMITH,JOHN ALBERT");
    EXPECT_EQ(p.LastName, "SMITH");
    EXPECT_EQ(p.FirstName, "JOHN ALBERT");
    EXPECT_EQ(p.SSN, "666-01-1234");
    EXPECT_EQ(p.HeaderText, "Patient:  SMITH,JOHN ALBERT\r");
    // The last line wins.
    ApplyCoreReply(p, {"1^^^^A,B^^1", "2^^^^C,D^^2"});
    EXPECT_EQ(p.FullName, "C,D");
    EXPECT_EQ(p.SSN, "2");
    // An empty or failed reply never leaves the previous patient's name behind.
    ApplyCoreReply(p, {});
    EXPECT_EQ(p.FullName, "");
    EXPECT_EQ(p.SSN, "");
    // The comma between last and first name is written even when both are empty, so a blank
    // patient still has this header.
    EXPECT_EQ(p.HeaderText, "Patient:  ,\r");
    ApplyCoreReply(p, {"-1^Patient not found."});
    EXPECT_EQ(p.LastName, "");
}

namespace {

// A review as one line of the review list gives it (the object cannot be copied).
std::unique_ptr<TQELD_Outcome> Review(const std::string& flag, const std::string& date,
                                      const std::string& time, const std::string& status,
                                      const std::string& type) {
    auto o = std::make_unique<TQELD_Outcome>(nullptr);
    o->ListFlag = flag;
    o->SortDate = date;
    // The first eight characters are the day: "20240314.1030" gives "20240314". A shorter or empty
    // date is taken as it is, since substr from position 0 accepts it.
    o->ReviewDate = date.substr(0, 8);
    o->ReviewTime = time;
    o->RecordStatus = status;
    o->ReviewType = type;
    return o;
}

const TQELD_Outcome& Outcome(const std::string& flag, const std::string& date,
                             const std::string& time, const std::string& status,
                             const std::string& type) {
    // The list owns the reviews until the program ends. When it grows, only the pointers move, so
    // references returned earlier stay valid.
    static std::vector<std::unique_ptr<TQELD_Outcome>> kept;
    kept.push_back(Review(flag, date, time, status, type));
    return *kept.back();
}

}  // namespace

TEST(ReviewList, NoReviewsAndEndOfList) {
    EXPECT_TRUE(ReplyListsNoReviews({"0^0"}));
    // A count without anything after it is also read as no reviews.
    EXPECT_TRUE(ReplyListsNoReviews({"1^"}));
    EXPECT_TRUE(ReplyListsNoReviews({}));
    EXPECT_FALSE(ReplyListsNoReviews({"1^12^..."}));
    EXPECT_TRUE(EndsReviewList(Outcome("0", "", "", "", "")));
    EXPECT_TRUE(EndsReviewList(Outcome("", "", "", "", "")));
    EXPECT_FALSE(EndsReviewList(Outcome("1", "", "", "", "")));
    // Flag 2 does not end the list, yet such a line yields an empty row, as the row test below
    // shows.
    EXPECT_FALSE(EndsReviewList(Outcome("2", "", "", "", "")));
}

TEST(ReviewList, RowTexts) {
    EXPECT_EQ(OutcomeRow(Outcome("1", "20240314.1030", "10:30", "C", "R")),
              (OutcomeRowTexts{"", "20240314.1030", "20240314@10:30", "Complete", "Pre/Post"}));
    EXPECT_EQ(OutcomeRow(Outcome("1", "20250602", "", "I", "A")),
              (OutcomeRowTexts{"", "20250602", "20250602@", "Incomplete", "Annual"}))
        << "a date without time still shows the @";
    EXPECT_EQ(OutcomeRow(Outcome("1", "x", "", "P", "Q"))[3], "Partial");
    // Unknown status and type codes give empty cells, not the raw letter.
    EXPECT_EQ(OutcomeRow(Outcome("1", "x", "", "Z", "Q"))[3], "");
    EXPECT_EQ(OutcomeRow(Outcome("1", "x", "", "Z", "Q"))[4], "");
    EXPECT_EQ(OutcomeRow(Outcome("2", "x", "t", "C", "R")), OutcomeRowTexts{})
        << "only flag 1 fills";
}

TEST(ReviewList, OrdersAfterLoadingAndByColumn) {
    const std::vector<OutcomeRowTexts> rows = {
        {"", "20240314.1030", "03/14/2024@10:30", "Complete", "Pre/Post"},
        {"", "20250602.1405", "06/02/2025@14:05", "Incomplete", "Annual"},
        {"", "20250320.0915", "03/20/2025@09:15", "Complete", "Annual"},
        {"", "20241118.1340", "11/18/2024@13:40", "partial", "Pre/Post"},
    };
    // The result holds row indexes in display order: row 1 (June 2025), row 2 (March 2025), row 3
    // (November 2024), row 0 (March 2024).
    EXPECT_EQ(InitialOutcomeOrder(rows), (std::vector<int>{1, 2, 3, 0})) << "newest first";
    EXPECT_EQ(ColumnOutcomeOrder(rows, 0), (std::vector<int>{0, 1, 2, 3}))
        << "equal captions keep order";
    EXPECT_EQ(ColumnOutcomeOrder(rows, 1), (std::vector<int>{0, 3, 2, 1}));
    // The text starts with the month, so 03/20/2025 comes before 11/18/2024.
    EXPECT_EQ(ColumnOutcomeOrder(rows, 2), (std::vector<int>{0, 2, 1, 3}))
        << "text, not date, order";
    EXPECT_EQ(ColumnOutcomeOrder(rows, 3), (std::vector<int>{0, 2, 1, 3})) << "case ignored";
    // Both Annual rows, 1 and 2, tie and keep their loaded order, as do Pre/Post rows 0 and 3.
    EXPECT_EQ(ColumnOutcomeOrder(rows, 4), (std::vector<int>{1, 2, 0, 3}));
    // Captions sort descending.
    std::vector<OutcomeRowTexts> captions = {{"a"}, {"C"}, {"b"}};
    // Descending without regard to case gives C, b, a; a plain character comparison would put the
    // capital last.
    EXPECT_EQ(ColumnOutcomeOrder(captions, 0), (std::vector<int>{1, 2, 0}));
}

TEST(PageFlow, NextTable) {
    // The table stores raw pointers to these three reviews, so they must outlive it.
    const auto done = Review("1", "", "", "C", "A");
    const auto annual = Review("1", "", "", "I", "A");
    // Section choices count from 0: choice 1 meets the second "1", a stored section to show, while
    // choice 2 meets the first "0" and opens that section for entry.
    annual->SectionDone = {"1", "1", "0", "0", "0", "0"};
    const auto prepost = Review("1", "", "", "I", "R");
    const struct {
        const char* name;
        NextContext x;
        NextStep step;
    } rows[] = {
        {"confirm, reviews", {pgConfirm, false, true}, NextStep::ToAction},
        {"confirm, none", {pgConfirm, false, false}, NextStep::ToNewReview},
        {"confirm, cannot select", {pgConfirm, true, true}, NextStep::ToSelection},
        {"action create", {pgAction, false, true, 0}, NextStep::ToNewReview},
        {"action open", {pgAction, false, true, 1}, NextStep::ToReviewList},
        {"action none chosen", {pgAction, false, true, -1}, NextStep::None},
        {"new Pre/Post", {pgNewReview, false, false, 0, 0}, NextStep::OpenPrePost},
        {"new Annual", {pgNewReview, false, false, 0, 1}, NextStep::OpenAnnual},
        {"reviews, nothing selected", {pgReviews}, NextStep::None},
        {"reviews, complete", {pgReviews, false, true, 1, 0, done.get()}, NextStep::ShowFullReview},
        {"reviews, unfinished Annual",
         {pgReviews, false, true, 1, 0, annual.get()},
         NextStep::ToSections},
        {"reviews, unfinished Pre/Post",
         {pgReviews, false, true, 1, 0, prepost.get()},
         NextStep::None},
        {"section stored",
         {pgSections, false, true, 1, 0, nullptr, 1, annual.get()},
         NextStep::ShowSection},
        {"section open",
         {pgSections, false, true, 1, 0, nullptr, 2, annual.get()},
         NextStep::OpenAnnualSection},
        {"section none",
         {pgSections, false, true, 1, 0, nullptr, -1, annual.get()},
         NextStep::None},
        {"select page", {pgSelect}, NextStep::None},
        {"text page", {pgText}, NextStep::None},
    };
    // Contexts are filled by position and omitted members take their defaults, so reordering the
    // fields of NextContext would change what these rows mean.
    for (const auto& r : rows) EXPECT_EQ(DecideNext(r.x), r.step) << r.name;
}

TEST(PageFlow, BackTable) {
    EXPECT_EQ(BackTarget(pgSelect, true, ""), -1);
    EXPECT_EQ(BackTarget(pgConfirm, true, ""), pgSelect);
    EXPECT_EQ(BackTarget(pgAction, true, ""), pgConfirm);
    EXPECT_EQ(BackTarget(pgNewReview, true, ""), pgAction);
    // Without reviews the confirmation page skips the action page on the way forward, so Back must
    // skip it too.
    EXPECT_EQ(BackTarget(pgNewReview, false, ""), pgConfirm);
    EXPECT_EQ(BackTarget(pgReviews, true, ""), pgAction);
    EXPECT_EQ(BackTarget(pgSections, true, ""), pgReviews);
    // The text page is reached from two places, and the review's status tells which: a stored
    // section of an unfinished review, or a completed review opened from the list.
    EXPECT_EQ(BackTarget(pgText, true, "I"), pgSections);
    EXPECT_EQ(BackTarget(pgText, true, "C"), pgReviews);
}
