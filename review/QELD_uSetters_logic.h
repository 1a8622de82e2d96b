#pragma once
// The text composers of the interview windows (no windows, in reviewcore): the one block of a
// Pre/Post review and the block of each Annual section, line by line, from a snapshot of
// the wizard's answer boxes. The lines are the stored format; the server, the mail message
// and the viewer show them as they are.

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

}  // namespace qeld
