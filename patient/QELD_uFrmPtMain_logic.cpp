/*
 * Makes the patient window's decisions on plain strings and structs, touching no control and
 * keeping no state between calls. A typed text is classified, then normalised for its look-up;
 * reply lines become combo items, a seed entry or patient fields. OutcomeRow turns a review into
 * column texts, and the two order functions sort such rows but answer only indices, so the caller
 * moves the rows. DecideNext and BackTarget likewise name a step or a page and leave carrying it
 * out to the caller.
 */
#include "patient/QELD_uFrmPtMain_logic.h"

#include <algorithm>
#include <numeric>

#include "broker/MFunStr.h"
#include "review/QELD_uReviewModel.h"

namespace qeld {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsP(char c) { return c == 'P' || c == 'p'; }
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpperChar(c);
    return out;
}

// True for an empty text, so callers test the length as well.
bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

// Nine digits with "-" after the third and the fifth: "123-45-6789".
bool IsDashedNumber(std::string_view s) {
    if (s.size() != 11) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 3 || i == 6;
        if (dash ? s[i] != '-' : !IsDigit(s[i])) return false;
    }
    return true;
}

// Sets piece n (from 1) of a "^" line, adding delimiters when the line has fewer pieces.
std::string SetPiece(const std::string& line, int n, const std::string& value) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = line.find('^', start);
        pieces.push_back(
            line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    // Only ever grows, so pieces after n survive; n must be at least 1. Setting piece 4 of "7^X"
    // to "v" gives "7^X^^v".
    if (int(pieces.size()) < n) pieces.resize(size_t(n));
    pieces[size_t(n - 1)] = value;
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += '^';
        out += pieces[i];
    }
    return out;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that bytes above 127 sort after the ASCII ones whether or not
        // char is signed.
        const auto x = (unsigned char)UpperChar(a[i]), y = (unsigned char)UpperChar(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string JoinedRow(const OutcomeRowTexts& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        // The line break ranks below printable characters, so a column text ranks below a longer
        // one that begins with it, whatever the next columns hold.
        if (i) out += '\n';
        out += row[i];
    }
    return out;
}

std::vector<int> Identity(size_t n) {
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    return order;
}

}  // namespace

TypedTextForm ClassifyTypedText(std::string_view t) {
    // The length is tested first, which keeps t[0] and the substr calls in range. "1234" and
    // "S1234" pass; "12345" does not, as its first character is no letter, and ends as Name.
    if ((t.size() == 4 && AllDigits(t)) ||
        (t.size() == 5 && IsLetter(t[0]) && AllDigits(t.substr(1))))
        return TypedTextForm::Last5;
    if ((t.size() == 9 && AllDigits(t)) ||
        (t.size() == 10 && AllDigits(t.substr(0, 9)) && IsP(t[9])) || IsDashedNumber(t) ||
        (t.size() == 12 && IsDashedNumber(t.substr(0, 11)) && IsP(t[11])))
        return TypedTextForm::FullSsn;
    return TypedTextForm::Name;
}

std::string Last5LookupText(std::string_view text) { return Upper(text); }

std::string FullSsnLookupText(std::string_view text) {
    std::string out = Upper(text);
    // remove only moves the kept characters forward; erase then cuts the leftover tail. A closing
    // "p" stays, as a capital: "123-45-6789p" becomes "123456789P".
    out.erase(std::remove(out.begin(), out.end(), '-'), out.end());
    return out;
}

std::vector<std::string> MatchListItems(const std::vector<std::string>& reply) {
    std::vector<std::string> items;
    items.reserve(reply.size());
    for (const std::string& line : reply)
        items.push_back(SetPiece(line, 3, kmq::Piece(line, 4) + "   "));
    return items;
}

SeedEntry ReadSeedLine(const std::string& line) {
    SeedEntry e;
    e.DFN = kmq::Piece(line, 1);
    const std::string name = kmq::Piece(line, 2);
    e.FullName = kmq::Piece(name, ",", 1);
    e.FirstName = kmq::Piece(name, ",", 2);
    e.Item = e.DFN + "^" + e.FullName + ", " + e.FirstName;
    return e;
}

bool IsErrorReply(const std::vector<std::string>& reply) {
    return !reply.empty() && kmq::Piece(reply.front(), 1) == "-1";
}

void ApplyCoreReply(TQELD_Patient& patient, const std::vector<std::string>& reply) {
    patient.FullName.clear();
    patient.LastName.clear();
    patient.FirstName.clear();
    patient.SSN.clear();
    for (const std::string& line : reply) {
        patient.FullName = kmq::Piece(line, 5);
        patient.LastName = kmq::Piece(patient.FullName, ",", 1);
        patient.FirstName = kmq::Piece(patient.FullName, ",", 2);
        patient.SSN = kmq::Piece(line, 7);
    }
    // Runs for an empty reply too; both names are then empty and the text is "Patient:  ,\r".
    patient.HeaderText = "Patient:  " + patient.LastName + "," + patient.FirstName + "\r";
}

bool ReplyListsNoReviews(const std::vector<std::string>& reply) {
    const std::string flag = reply.empty() ? std::string() : kmq::Piece(reply.front(), 2);
    return flag.empty() || flag == "0";
}

bool EndsReviewList(const TQELD_Outcome& o) { return o.ListFlag.empty() || o.ListFlag == "0"; }

OutcomeRowTexts OutcomeRow(const TQELD_Outcome& o) {
    if (o.ListFlag != "1") return {};
    return {"", o.SortDate, o.ReviewDate + "@" + o.ReviewTime, RecordStatusLabel(o.RecordStatus),
            ReviewTypeLabel(o.ReviewType)};
}

std::vector<int> InitialOutcomeOrder(const std::vector<OutcomeRowTexts>& rows) {
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const auto& r : rows) keys.push_back(JoinedRow(r));
    std::vector<int> order = Identity(rows.size());
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // Must be a strict "greater": answering true for equal keys would break the ordering the
        // sort relies on. Equal rows keep their loaded order because the sort is stable.
        return CompareNoCase(keys[size_t(a)], keys[size_t(b)]) > 0;
    });
    return order;
}

std::vector<int> ColumnOutcomeOrder(const std::vector<OutcomeRowTexts>& rows, int column) {
    std::vector<int> order = Identity(rows.size());
    if (column < 0 || column >= kOutcomeColumns) return order;
    const size_t c = size_t(column);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int cmp = CompareNoCase(rows[size_t(a)][c], rows[size_t(b)][c]);
        // Texts "B", "a", "C" in column 3 give the order 1, 0, 2; in column 0 they would give 2,
        // 0, 1.
        return column == 0 ? cmp > 0 : cmp < 0;
    });
    return order;
}

NextStep DecideNext(const NextContext& x) {
    switch (x.page) {
        case pgConfirm:
            if (x.cannotSelect) return NextStep::ToSelection;
            return x.hasReviews ? NextStep::ToAction : NextStep::ToNewReview;
        case pgAction:
            if (x.actionIndex == 0) return NextStep::ToNewReview;
            if (x.actionIndex == 1) return NextStep::ToReviewList;
            return NextStep::None;
        case pgNewReview:
            if (x.newReviewIndex == 0) return NextStep::OpenPrePost;
            if (x.newReviewIndex == 1) return NextStep::OpenAnnual;
            return NextStep::None;
        case pgReviews:
            if (!x.selectedReview) return NextStep::None;
            // Completion is tested before the type: a completed Annual review shows its whole text
            // and does not go to the sections.
            if (x.selectedReview->RecordStatus == "C") return NextStep::ShowFullReview;
            if (x.selectedReview->ReviewType == "A") return NextStep::ToSections;
            return NextStep::None;  // an unfinished Pre/Post review is not resumed
        case pgSections:
            // Guards the array access below: rows 0 to 5 stand for sections 1 to 6, and -1 means
            // that no row is selected.
            if (!x.currentReview || x.sectionRow < 0 || x.sectionRow > 5) return NextStep::None;
            // Just "1" counts as stored; with another value, an empty one included, the section is
            // opened for resuming. Row 2 with "1" shows the text of section 3.
            return x.currentReview->SectionDone[size_t(x.sectionRow)] == "1"
                       ? NextStep::ShowSection
                       : NextStep::OpenAnnualSection;
        default:
            return NextStep::None;
    }
}

int BackTarget(int page, bool hasReviews, const std::string& recordStatus) {
    switch (page) {
        case pgConfirm:
            return pgSelect;
        case pgAction:
            return pgConfirm;
        case pgNewReview:
            // Undoes the step DecideNext took from page 1, which skips page 2 for a patient
            // without reviews.
            return hasReviews ? pgAction : pgConfirm;
        case pgReviews:
            return pgAction;
        case pgSections:
            return pgReviews;
        case pgText:
            // Mirrors the two ways into page 6: a review with status "C" came straight from the
            // list, others through the sections.
            return recordStatus != "C" ? pgSections : pgReviews;
        default:
            return -1;
    }
}

}  // namespace qeld
