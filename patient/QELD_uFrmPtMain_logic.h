#pragma once
// Window-free rules of the patient window: the form of typed look-up text, the lines of the
// seed and look-up replies, the patient's core data, the review list's column texts and sort
// orders, and which page Next and Back lead to. No Qt; texts are the broker's 8-bit texts.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/QELD_uObjects.h"

namespace qeld {

// ---------------------------------------------------------------- finding a patient

// What a typed text asks for:
// - Last5: four digits, or a letter A-Z/a-z and four digits;
// - FullSsn: nine digits, optionally followed by "P"/"p", or the same with "-" as the 4th
//   and 7th character (eleven or twelve characters);
// - Name: anything else (the combo's own look-up by name applies).
enum class TypedTextForm { Name, Last5, FullSsn };
TypedTextForm ClassifyTypedText(std::string_view text);

// The parameter of "QELD GET PTLAST5": the text in capitals.
std::string Last5LookupText(std::string_view text);
// The parameter of "QELD FULLSSN": the text without "-", in capitals.
std::string FullSsnLookupText(std::string_view text);

// The combo's items for a look-up reply: piece 3 of every line replaced by piece 4 and three
// blanks ("^" added where a line has fewer pieces).
std::vector<std::string> MatchListItems(const std::vector<std::string>& reply);

// The two lines put under the matches of a look-up, before all names follow.
constexpr const char* kMatchSeparatorItem =
    "^____________________________________________________________________________";
constexpr const char* kMatchEmptyItem = "^ ";

// The start text of the seed call of "QELD GET PTALL" and its direction.
constexpr const char* kSeedStartText = "AA@~";
constexpr const char* kSeedDirection = "1";
// The first long-list page asked for at activation.
constexpr const char* kFirstPageStartText = "SMI";
constexpr int kFirstPageDirection = 1;

// One seed line "DFN^LAST,FIRST MIDDLE^...": the patient number, the last name, the part
// after the first "," up to the next one, and the combo item "DFN^LAST, FIRST".
struct SeedEntry {
    std::string DFN;
    std::string FullName;  // the last name only
    std::string FirstName;
    std::string Item;
};
SeedEntry ReadSeedLine(const std::string& line);

// Piece 1 of the first line is "-1": the reply carries an error text in piece 2.
bool IsErrorReply(const std::vector<std::string>& reply);

// Fills the patient from a "QELD PTINFO CORE" reply (the last line wins): FullName piece 5,
// LastName and FirstName its first and second ","-parts, SSN piece 7, and HeaderText
// "Patient:  LAST,FIRST\r". The name fields are emptied first, so an empty or failed reply
// can never leave the previous patient's name under the new number.
void ApplyCoreReply(TQELD_Patient& patient, const std::vector<std::string>& reply);

// ---------------------------------------------------------------- the review list

constexpr int kOutcomeColumns = 5;  // caption, SortDate, "Date", "Status", "Type"
using OutcomeRowTexts = std::array<std::string, kOutcomeColumns>;

// The reply lists no reviews: piece 2 of its first line is "0" or empty (an empty reply
// counts as one line of empty pieces).
bool ReplyListsNoReviews(const std::vector<std::string>& reply);
// A review line ends the list: its ListFlag is empty or "0".
bool EndsReviewList(const TQELD_Outcome& outcome);
// The column texts of a row for a review whose ListFlag is "1" (status and type by their
// labels of the review model); other flags leave the columns empty.
OutcomeRowTexts OutcomeRow(const TQELD_Outcome& outcome);

// The row order after loading: descending by the column texts joined with line breaks,
// ignoring case (SortDate decides first). Answers row indices in display order.
std::vector<int> InitialOutcomeOrder(const std::vector<OutcomeRowTexts>& rows);
// The row order after a click on a column header: column 0 compares the captions,
// descending; columns 1 to 4 that column's text, ascending; texts compared ignoring case.
// Rows that compare equal keep their order.
std::vector<int> ColumnOutcomeOrder(const std::vector<OutcomeRowTexts>& rows, int column);

// ---------------------------------------------------------------- wizard pages

enum PtMainPage {
    pgSelect = 0,
    pgConfirm = 1,
    pgAction = 2,
    pgNewReview = 3,
    pgReviews = 4,
    pgSections = 5,
    pgText = 6,
};

// What Next does on a page, given the state it reads there.
enum class NextStep {
    None,               // nothing happens
    ToSelection,        // the confirmed record cannot be selected: back to patient selection
    ToAction,           // page 2
    ToNewReview,        // page 3
    ToReviewList,       // load the review list, page 4
    OpenPrePost,        // a new Pre/Post review
    OpenAnnual,         // a new Annual review at section 1
    ShowFullReview,     // a completed review's whole text, page 6
    ToSections,         // an unfinished Annual review's sections, page 5
    OpenAnnualSection,  // resume the Annual review at the chosen section
    ShowSection,        // a stored section's text, page 6
};

struct NextContext {
    int page = pgSelect;
    bool cannotSelect = false;                      // page 1: an error notification was shown
    bool hasReviews = false;                        // page 1: after loading the review list
    int actionIndex = 0;                            // page 2: cbxAction
    int newReviewIndex = 0;                         // page 3: cbxNewReview
    const TQELD_Outcome* selectedReview = nullptr;  // page 4: the selected row's review
    int sectionRow = -1;  // page 5: the selected row (row r is section r + 1)
    const TQELD_Outcome* currentReview = nullptr;  // page 5
};
NextStep DecideNext(const NextContext& context);

// The page Back leads to, or -1 when Back does nothing there. Page 3 goes to 2 when the
// patient has reviews, else 1; page 6 to 5 unless the review is complete ("C"), else 4.
int BackTarget(int page, bool hasReviews, const std::string& recordStatus);

}  // namespace qeld
