#pragma once
// The text composers and the store operations of the interview windows.
//
// Composition (QELD_uSetters_text.cpp, no windows, in reviewcore): the one block of a
// Pre/Post review and the block of each Annual section, line by line, from a snapshot of
// the wizard's answer boxes. The lines are the stored format; the server, the mail message
// and the viewer show them as they are.
//
// Signing and storing (QELD_uSetters.cpp, in qeldapp): the signature check, the review
// record, the store calls, the continue question after an Annual section and the
// completion of a review. GUI thread only; every call goes through CallServer.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeld {

// One drop-down answer box as the composers see it.
struct BoxState {
    int index = -1;    // selected item, -1 for none
    std::string text;  // the selected item's whole text (empty for none)
    bool enabled = false;
};

// The answers of a wizard window at the moment of signing.
struct AnswerSnapshot {
    std::map<std::string, BoxState> boxes;  // by object name
    std::string description;                // memoAnnual1a, lines separated by line breaks
    bool trainingDateEnabled = false;
    std::string trainingDate;  // DateTimePickerAnnual's date, already in short-date form

    // A box missing from the snapshot reads as unanswered and disabled.
    BoxState box(const std::string& name) const;
};

// The three values a block's header takes from the signed-on user and the clock.
struct BlockHeader {
    std::string coordinator;  // the user's UserName
    std::string division;     // the user's Division
    std::string completed;    // CompletionStamp()
};

// Kinds of control AddAnswerLine writes.
struct AnswerControl {
    enum Kind { TabPage, Label, GroupBox, DropDown, MultiLine, SingleLine };
    Kind kind = DropDown;
    std::string text;                     // caption, entry text, or the selected item's text
    bool hasSelection = false;            // drop-down: an item is selected
    bool enabled = true;                  // group box
    std::vector<AnswerControl> children;  // tab page
};

// The lines one control adds after `prefix`:
//   tab page    each child in order, with the same prefix;
//   label       prefix + caption, when the caption is not empty;
//   group box   prefix + caption, when the group box is enabled;
//   drop-down   prefix + the selected item's text, or prefix + "-1--Not Required";
//   multi-line  the prefix alone, then each line of the entry (nothing more when empty);
//   single-line prefix + text, or prefix + "-1--Not Required" when empty.
// A drop-down box is written with its selection whether it is enabled or not.
void AddAnswerLine(std::vector<std::string>& lines, std::string_view prefix,
                   const AnswerControl& control);
void AddAnswerLine(std::vector<std::string>& lines, std::string_view prefix, const BoxState& box);

// The lines of a multi-line entry's text: split at CR, LF or CR LF; a break at the very end
// adds no empty line; an empty text has no lines.
std::vector<std::string> EntryLines(std::string_view text);

// The Pre/Post block (always 54 lines).
std::vector<std::string> ComposePrePostText(const AnswerSnapshot& answers,
                                            const BlockHeader& header);

// The block of Annual section 1 to 6; empty for other numbers.
std::vector<std::string> ComposeAnnualSectionText(int section, const AnswerSnapshot& answers,
                                                  const BlockHeader& header);

// A date in the regional short-date form. Two-digit years are widened to four, so that a
// stored date keeps its century.
std::string RegionalShortDate(const QDate& date, const QLocale& locale = QLocale::system());
// The completion stamp: the short date, one blank and the regional long time (without a
// time-zone name); only the date when the time is exactly midnight.
std::string CompletionStamp(const QDateTime& when, const QLocale& locale = QLocale::system());

// The most one stored line may hold: a list entry of a call carries at most 999 bytes.
inline constexpr size_t kMaxStoredLineBytes = 999;
// The most a whole block may hold with the call's other fields in one frame (99999 bytes,
// minus room for the procedure name, the literal parameters and the counted fields).
inline constexpr size_t kMaxStoredBlockBytes = 99000;

// Why the description entry's text cannot be stored as typed, or nothing when it can: a line
// longer than one stored line can carry, characters outside the server's 8-bit character
// set, or a text too large for one store call. The message is for the coordinator.
std::optional<std::string> DescriptionProblem(const QString& text);

// The stored size of a block in the store call's list parameter.
size_t StoredBlockBytes(const std::vector<std::string>& lines);

// ---------------------------------------------------------------- signing and storing

class TQELD_frmAnnual;
class TQELD_frmPrePost;

// The messages of signing and storing ("\r" is a line break).
inline constexpr const char* kEnterSignatureText =
    "Please enter your Electronic Signature\rto continue?";
inline constexpr const char* kSignatureIncorrectText = "The Electronic Signature is incorrect";
inline constexpr const char* kSignatureNotFoundText = "The Electronic Signature was not found";
inline constexpr const char* kNotSavedText =
    "An error occurred while saving the Patient Review\rplease contact your system "
    "administrator\rif this problem persists.\rThe Section Was Not Saved Properly.\r";
inline constexpr const char* kCompletedText = "The Patient Review has been updated to complete.";
inline constexpr const char* kNotCompletedText =
    "The Patient Review text has been saved onto Morva,\rbut the review could not be marked "
    "complete.\rPlease contact your system administrator.";
inline constexpr const char* kNotCreatedText =
    "The Patient Review could not be created on Morva.\r";

// A sitting is one stretch of a wizard on screen, from its showing to ResetReviewForms.
// The record a sitting created, or the unfinished record it was opened to resume, is
// signed into again instead of making another record.
void ReviewSittingBegins();
void ReviewSittingEnds();
void ReviewRecordResumed(const std::string& recordIen);

// Makes a fresh current review for a new review ("R": Pre/Post; "A": Annual, section 1,
// "1. OTHER HEALTH PROBLEMS"), without a server record. The patient window calls it (or
// OpenNewReview / OpenAtSection) so that a new review never signs into a listed one.
void StartNewReview(std::string_view reviewType);

// The header values of a block: the signed-on user and now.
BlockHeader CurrentBlockHeader();

// Verifies the typed signature with "QELD TQELDUSER" "ELECSIG". An empty text asks for one
// without a call. Refusals show their message; after OK the signature entry is refocused.
// The signature travels only as the call's literal parameter and is cleared from the
// broker's parameters afterwards.
bool CheckElectronicSignature(const std::string& signature);
// Enables the signature entry of the wizard on screen, selects its text and focuses it.
void RefocusSignatureEntry();

// Gives the current review a server record of the type. A record this sitting created or
// resumed is kept; otherwise "QELD CREATE OUTCOME" (DFN, "I", type) makes one and a new
// current review carries it. A "-1^reason" reply line is no record: the reason is shown.
// False when there is no record afterwards.
bool CreateReviewRecord(std::string_view reviewType);

// Stores a Pre/Post block into the current review; stored, it composes the whole review
// masked, mails it, completes the record and resets the wizards. Not stored, the
// not-saved message with the server's reason is shown and the wizard stays as it is.
bool StorePrePostText(const std::vector<std::string>& sectionText);
// Stores an Annual block under the current review's SectionNumber; then asks whether to go
// on (sections 1 to 5) or completes the review (section 6). Not stored: the not-saved
// message, and the window stays on its signature page with the signature typed in.
bool StoreAnnualSectionText(TQELD_frmAnnual& window, const std::vector<std::string>& sectionText);
// "QELD SET RECORD STATUS" (RecordIen, "C"). False when the call failed or the server
// answered "-1^reason" (the reason goes to *reason).
bool SetRecordComplete(std::string* reason = nullptr);

// Enter in the Pre/Post signature entry: verify, create the record, compose, store.
void BuildPrePostText(TQELD_frmPrePost& window);
// Enter in the Annual signature entry for section 1 to 6: verify (section 1: check the
// description first and create the record), compose when the section is on its finish
// page, store.
void SaveAnnualSection(TQELD_frmAnnual& window, int section);

}  // namespace qeld
