// The stored text blocks, line by line, from snapshots of the wizard boxes.

#include <gtest/gtest.h>

#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"

using namespace qeld;

namespace {

// Section 1 and the pre/post interview print all three fields. Sections 2 to 6 leave out the
// division, so one header serves both layouts.
const BlockHeader kHeader{"CODER,PAT", "500 NORTH", "2/13/2003 1:05:09 PM"};

// Sets a box to item `index` of its scale; enabled unless said otherwise.
void Pick(AnswerSnapshot& s, const std::string& box, Scale scale, int index, bool enabled = true) {
    // A negative index means no selection: the box is still stored, with an empty text. An index
    // past the end of the scale makes at() throw, so a wrong number in a test fails there instead
    // of setting up a false answer.
    s.boxes[box] = BoxState{index, index >= 0 ? ScaleItems(scale).at(size_t(index)) : "", enabled};
}

// Fills the five boxes of one annual task, with items in question order. Pages count from 0, and
// section and page must name a task, because the pointer from the lookup is used directly. An item
// of -1 leaves that question without a selection.
void PickTask(AnswerSnapshot& s, int section, int page, std::array<int, 5> items) {
    const AnnualTask* t = AnnualTaskOnPage(section, page);
    const Scale scales[] = {Scale::Frequency, Scale::Importance, Scale::Independence,
                            Scale::VisualAbility, Scale::Satisfaction};
    // Box numbers start at 1 while the arrays start at 0, so i = 3 fills box 4 from the visual
    // ability scale. Each box is written as enabled; a test that needs a disabled one must switch
    // it off afterwards.
    for (int i = 0; i < 5; ++i) Pick(s, AnnualTaskBox(*t, i + 1), scales[i], items[size_t(i)]);
}

void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // A size mismatch returns from this helper before the loop, which keeps got[i] in range.
    // Differences in content do not stop the loop, so one run reports each differing line.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

}  // namespace

// Fixes the whole pre/post block: 8 header lines, 4 group headings, 3 empty lines between groups
// and 13 tasks of 3 lines each, 8 + 4 + 3 + 39 = 54.
TEST(PrePostText, AllFiftyFourLines) {
    AnswerSnapshot s;
    // Pre answers 1, Post answers 3, except two boxes left without a selection and one
    // answered "0--No Response.".
    for (int n = 1; n <= 13; ++n) {
        Pick(s, PrePostBoxName(n, false), Scale::PrePostAssistance, 1);
        Pick(s, PrePostBoxName(n, true), Scale::PrePostAssistance, 3);
    }
    // A box missing from the snapshot must read the same as one present without a selection. Task
    // 5 is the second task of its group and numbering restarts in each group, so this shows up as
    // "4. Post: -1--Not Required".
    s.boxes.erase("cbxPost5");
    Pick(s, "cbxPre12", Scale::PrePostAssistance, -1);
    // Index 0 is a real answer, unlike -1, and it is written although the box is disabled.
    Pick(s, "cbxPost13", Scale::PrePostAssistance, 0, false);
    const std::string pre = "1--a great deal of assistance.";
    const std::string post = "3--no assistance, or independently.";
    // The comparison is exact, spacing included: the first task has one space after "TASK:" and
    // the others have two.
    ExpectLines(ComposePrePostText(s, kHeader),
                {"^",
                 "TELO Coordinator:  CODER,PAT",
                 "Division:  500 NORTH",
                 "Completed:  2/13/2003 1:05:09 PM",
                 "",
                 "PRE/POST REHABILITATION INTERVIEW",
                 "",
                 "",
                 "Living Skills",
                 "TASK: Communicated in writing",
                 "1. Pre: " + pre,
                 "2. Post: " + post,
                 "TASK:  Paid your own bills",
                 "3. Pre: " + pre,
                 "4. Post: " + post,
                 "TASK:  Measured using common kitchen measuring devices",
                 "5. Pre: " + pre,
                 "6. Post: " + post,
                 "",
                 "Orientation & Mobility",
                 "TASK:  Generally avoided obstacles while walking",
                 "1. Pre: " + pre,
                 "2. Post: " + post,
                 "TASK:  Familiarized yourself to a new area(s)",
                 "3. Pre: " + pre,
                 "4. Post: -1--Not Required",
                 "TASK:  Crossed a street with a traffic light",
                 "5. Pre: " + pre,
                 "6. Post: " + post,
                 "",
                 "Visual Skills",
                 "TASK:  Watched television comfortably",
                 "1. Pre: " + pre,
                 "2. Post: " + post,
                 "TASK:  Read a magazine, newspaper article or book",
                 "3. Pre: " + pre,
                 "4. Post: " + post,
                 "TASK:  Read mail",
                 "5. Pre: " + pre,
                 "6. Post: " + post,
                 "",
                 "Manual Skills",
                 "TASK:  Assembled something",
                 "1. Pre: " + pre,
                 "2. Post: " + post,
                 "TASK:  Measured the size of something",
                 "3. Pre: " + pre,
                 "4. Post: " + post,
                 "TASK:  Organized your supplies",
                 "5. Pre: -1--Not Required",
                 "6. Post: " + post,
                 "TASK:  Performed home maintenance",
                 "7. Pre: " + pre,
                 "8. Post: 0--No Response."});
    // The number of lines does not depend on the answers: with no boxes at all, each question
    // still gets its line.
    EXPECT_EQ(ComposePrePostText(AnswerSnapshot{}, kHeader).size(), 54u);
}

TEST(AnnualText, SectionOneWithDescriptionSkipsAndKeptVisualAbility) {
    AnswerSnapshot s;
    // Item 2 of this scale is "2--Yes", the answer that brings in the "1a. Description: " line and
    // the text below it.
    Pick(s, "cbxAnnual1a", Scale::MedicalCondition, 2);
    // The text mixes both kinds of line break. Its final break adds no line of its own; the one
    // empty line expected after "since 2001" separates the description from the first task.
    s.description = "heart condition\r\nsince 2001\n";
    // Oral: importance "not important" switched item 4 off after it was answered; the
    // disabled box keeps its selection and is stored with it.
    PickTask(s, 1, 0, {5, 1, 2, 1, 3});
    // This has to follow PickTask, which would otherwise enable the box again.
    s.boxes["cbxAnnual1e"].enabled = false;
    // Injectable: N/A cleared items 2 to 5.
    PickTask(s, 1, 1, {1, -1, -1, -1, -1});
    // Blood sugar: visual ability never asked.
    PickTask(s, 1, 2, {4, 2, 3, -1, 4});
    ExpectLines(ComposeAnnualSectionText(1, s, kHeader),
                {"^",
                 "TELO Coordinator:  CODER,PAT",
                 "Division:  500 NORTH",
                 "Completed:  2/13/2003 1:05:09 PM",
                 "",
                 "ANNUAL OUTCOME INTERVIEW",
                 "",
                 "",
                 "Other Health Problems",
                 "",
                 "1. 2--Yes",
                 "1a. Description: ",
                 "heart condition",
                 "since 2001",
                 "",
                 "TASK: Can Veteran self-administer oral medications",
                 "1. 5--On a daily basis.",
                 "2. 1--N--not important.",
                 "3. 2--a little assistance.",
                 "4. 1--V--due to visual ability.",
                 "5. 3--satisfied.",
                 "",
                 "TASK:  Can Veteran self-administer injectable medications",
                 "1. 1--N/A",
                 "2. -1--Not Required",
                 "3. -1--Not Required",
                 "4. -1--Not Required",
                 "5. -1--Not Required",
                 "",
                 "TASK:  Can Veteran monitor blood sugar",
                 "1. 4--About once a week.",
                 "2. 2--Y--is important.",
                 "3. 3--no assistance, or independently.",
                 "4. -1--Not Required",
                 "5. 4--completely satisfied."});
}

TEST(AnnualText, SectionOneScreeningNoHasNoDescriptionLines) {
    AnswerSnapshot s;
    Pick(s, "cbxAnnual1a", Scale::MedicalCondition, 1);
    const auto lines = ComposeAnnualSectionText(1, s, kHeader);
    // 8 header lines, the heading with its empty line, the screening answer, an empty line, then 3
    // tasks of 6 lines with 2 empty lines between them: 8 + 2 + 1 + 1 + 18 + 2 = 32. The "Yes"
    // case above has three more, the description caption and two lines of text.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_EQ(lines[10], "1. 1--No");
    EXPECT_EQ(lines[11], "");
    EXPECT_EQ(lines[12], "TASK: Can Veteran self-administer oral medications");
    // No task box was filled here, and the task is still written with its questions marked as not
    // required.
    EXPECT_EQ(lines[13], "1. -1--Not Required");
}

// Sections after the first use a shorter header of 7 lines, with an empty line right after "^" and
// the section heading in place of the interview title. Three tasks of 6 lines and 2 separators
// bring the total to 7 + 18 + 2 = 27.
TEST(AnnualText, SectionFourAllTwentySevenLines) {
    AnswerSnapshot s;
    PickTask(s, 4, 0, {3, 2, 1, 2, 1});
    // Puts 0 and -1 side by side: 0 is written as "0--No Response", while -1 becomes "-1--Not
    // Required".
    PickTask(s, 4, 1, {0, 0, 0, -1, 0});
    PickTask(s, 4, 2, {5, 1, 3, -1, 4});
    ExpectLines(ComposeAnnualSectionText(4, s, kHeader),
                {"^",
                 "",
                 "TELO Coordinator:  CODER,PAT",
                 "Completed:  2/13/2003 1:05:09 PM",
                 "",
                 "Visual Skills",
                 "",
                 "TASK:  Watched television comfortably",
                 "1. 3--About once a month.",
                 "2. 2--Y--is important.",
                 "3. 1--a great deal of assistance.",
                 "4. 2--O--is due to factors other than visual ability.",
                 "5. 1--completely dissatisfied.",
                 "",
                 "TASK:  Read a magazine, newspaper article or book",
                 "1. 0--No Response",
                 "2. 0--No Response",
                 "3. 0--No Response",
                 "4. -1--Not Required",
                 "5. 0--No Response",
                 "",
                 "TASK:  Read mail",
                 "1. 5--On a daily basis.",
                 "2. 1--N--not important.",
                 "3. 3--no assistance, or independently.",
                 "4. -1--Not Required",
                 "5. 4--completely satisfied."});
}

TEST(AnnualText, SectionsTwoThreeFiveShapes) {
    AnswerSnapshot s;
    PickTask(s, 2, 3, {1, -1, -1, -1, -1});  // internet N/A
    PickTask(s, 2, 0, {1, 2, 2, 1, 2});      // writing N/A still asks the rest
    struct Row {
        int section;
        size_t lines;
        const char* heading;
    };
    // Each count is 7 header lines, 6 lines per task and one empty line between tasks: 41 for
    // section 2, 27 for section 3 and 34 for section 5. The boxes left unset in the snapshot do
    // not shorten the blocks.
    for (const Row r :
         {Row{2, 7 + 5 * 6 + 4, "Living Skills"}, Row{3, 7 + 3 * 6 + 2, "Orientation & Mobility"},
          Row{5, 7 + 4 * 6 + 3, "Manual Skills"}}) {
        const auto lines = ComposeAnnualSectionText(r.section, s, kHeader);
        ASSERT_EQ(lines.size(), r.lines) << r.section;
        EXPECT_EQ(lines[5], r.heading);
        EXPECT_EQ(lines[6], "");
        // The block ends on the fifth answer of the last task; no empty line trails it.
        EXPECT_EQ(lines.back().substr(0, 3), "5. ");
        for (const std::string& l : lines) EXPECT_EQ(l.find("Division"), std::string::npos);
    }
    const auto two = ComposeAnnualSectionText(2, s, kHeader);
    EXPECT_EQ(two[7], "TASK: Communicated in writing");
    EXPECT_EQ(two[8], "1. 1--N/A");
    // An N/A on the first question does not blank the others by itself. The writing task keeps its
    // stored answers, while the internet task shows "Not Required" because its boxes hold no
    // selection.
    EXPECT_EQ(two[10], "3. 2--a little assistance.");
    // A task and its separator take 7 lines, so the task on page 3 starts at 7 + 3 * 7 = 28 and
    // the one on page 4 at 35.
    EXPECT_EQ(two[28], "TASK:  Used the internet");
    EXPECT_EQ(two[29], "1. 1--N/A");
    EXPECT_EQ(two[30], "2. -1--Not Required");
    EXPECT_EQ(two[34], "");
    EXPECT_EQ(two[35], "TASK:  Used e-mail") << "the e-mail task follows one empty line";
    // A section number just outside 1 to 6 gives no lines at all, not even the header.
    EXPECT_TRUE(ComposeAnnualSectionText(7, s, kHeader).empty());
    EXPECT_TRUE(ComposeAnnualSectionText(0, s, kHeader).empty());
}

// In this section the enabled state decides what is written, unlike the task boxes, where a
// disabled box still gives its selection. An enabled type box without a selection gives "-1--Not
// Required"; a disabled one gives ": not required" whatever it holds.
TEST(AnnualText, SectionSixDateAndTypeLines) {
    struct Row {
        const char* name;
        int prior;
        bool dateEnabled;
        int type;
        bool typeEnabled;
        // The names count output lines from 1: after 7 header lines, these are the eighth to tenth
        // and last. The colon after "Type of training" is expected only in the "not required"
        // form.
        const char* line8;
        const char* line9;
        const char* line10;
    };
    const Row rows[] = {
        {"NX with CAT", 1, true, 2, true, "1. Prior NX blind rehab. training:1--NX",
         "2. Date: 09/09/2009", "3. Type of training2--CAT"},
        {"NX without type", 1, true, -1, true, "1. Prior NX blind rehab. training:1--NX",
         "2. Date: 09/09/2009", "3. Type of training-1--Not Required"},
        {"Non NX", 2, false, -1, false, "1. Prior NX blind rehab. training:2--Non NX",
         "2. Date: not required", "3. Type of training: not required"},
        // A type chosen under NX, then prior training changed: the switched-off box is not
        // written, its question is not required.
        {"None after NX", 3, false, 4, false, "1. Prior NX blind rehab. training:3--None",
         "2. Date: not required", "3. Type of training: not required"},
    };
    for (const Row& r : rows) {
        AnswerSnapshot s;
        Pick(s, "cbxAnnual6a", Scale::PriorTraining, r.prior);
        Pick(s, "cbxAnnual6b", Scale::TrainingType, r.type, r.typeEnabled);
        s.trainingDateEnabled = r.dateEnabled;
        // The date is filled in for each row, so the rows with a disabled date show that the
        // switch, not an empty field, suppresses it.
        s.trainingDate = "09/09/2009";
        ExpectLines(ComposeAnnualSectionText(6, s, kHeader),
                    {"^", "", "TELO Coordinator:  CODER,PAT", "Completed:  2/13/2003 1:05:09 PM",
                     "", "Blind Rehabilitation Experience", "", r.line8, r.line9, r.line10});
    }
}

// Text and selection are separate fields, so a row for an answered drop-down has to pass both. The
// defaults describe an enabled control with no selection and no children.
AnswerControl Ctl(AnswerControl::Kind kind, std::string text, bool selected = false,
                  bool enabled = true, std::vector<AnswerControl> children = {}) {
    AnswerControl c;
    c.kind = kind;
    c.text = std::move(text);
    c.hasSelection = selected;
    c.enabled = enabled;
    c.children = std::move(children);
    return c;
}

TEST(AddAnswerLine, EveryControlKind) {
    using K = AnswerControl;
    struct Row {
        const char* name;
        AnswerControl control;
        std::vector<std::string> lines;
    };
    // Empty input is treated by kind: an empty label adds nothing, an empty single-line field or
    // drop-down adds "-1--Not Required", and an empty multi-line field adds the bare prefix.
    // Multi-line text follows the prefix on lines of its own. A tab page passes the prefix to its
    // children, so three children with one empty label give two lines.
    const Row rows[] = {
        {"label", Ctl(K::Label, "caption"), {"p caption"}},
        {"empty label", Ctl(K::Label, ""), {}},
        {"enabled group", Ctl(K::GroupBox, "group"), {"p group"}},
        {"disabled group", Ctl(K::GroupBox, "group", false, false), {}},
        {"drop-down", Ctl(K::DropDown, "2--Yes", true), {"p 2--Yes"}},
        {"drop-down without selection", Ctl(K::DropDown, ""), {"p -1--Not Required"}},
        {"disabled drop-down keeps its selection",
         Ctl(K::DropDown, "1--No", true, false),
         {"p 1--No"}},
        {"multi-line", Ctl(K::MultiLine, "a\r\n\r\nb"), {"p ", "a", "", "b"}},
        {"empty multi-line", Ctl(K::MultiLine, ""), {"p "}},
        {"single-line", Ctl(K::SingleLine, "typed"), {"p typed"}},
        {"empty single-line", Ctl(K::SingleLine, ""), {"p -1--Not Required"}},
        {"tab page",
         Ctl(K::TabPage, "", false, true,
             {Ctl(K::Label, "x"), Ctl(K::DropDown, ""), Ctl(K::Label, "")}),
         {"p x", "p -1--Not Required"}},
    };
    for (const Row& r : rows) {
        // The seeded line shows that answers are appended to what is there. For controls that
        // write nothing, the list must come back with just this entry.
        std::vector<std::string> lines{"before"};
        AddAnswerLine(lines, "p ", r.control);
        std::vector<std::string> want{"before"};
        want.insert(want.end(), r.lines.begin(), r.lines.end());
        EXPECT_EQ(lines, want) << r.name;
    }
}

TEST(AddAnswerLine, EntryLines) {
    // CR, LF and CRLF each count as one break, and a break ends a line rather than starting
    // another. So "one\n" is one line, "one\n\n" adds an empty one, and "\n" alone is a single
    // empty line.
    const std::pair<const char*, std::vector<std::string>> rows[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\n\n", {"one", ""}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\n", {""}},
    };
    for (const auto& [text, lines] : rows) EXPECT_EQ(EntryLines(text), lines) << text;
}

// Day 13 cannot be a month, so a swapped day and month would show. The year must have four digits
// in all three regions.
TEST(Stamps, RegionalShortDateAndCompletionStamp) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(RegionalShortDate(QDate(2003, 2, 13), us), "2/13/2003");
    const QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(RegionalShortDate(QDate(2003, 2, 13), de), "13.02.2003");
    const QLocale gb(QLocale::English, QLocale::UnitedKingdom);
    EXPECT_EQ(RegionalShortDate(QDate(2003, 2, 13), gb), "13/02/2003");

    EXPECT_EQ(CompletionStamp(QDateTime(QDate(2003, 2, 13), QTime(13, 5, 9)), us),
              "2/13/2003 1:05:09 PM");
    // At exactly midnight the time part is dropped. One second later it is back, as the next check
    // shows.
    EXPECT_EQ(CompletionStamp(QDateTime(QDate(2003, 2, 13), QTime(0, 0)), us), "2/13/2003");
    EXPECT_EQ(CompletionStamp(QDateTime(QDate(2003, 2, 13), QTime(0, 0, 1)), de),
              "13.02.2003 00:00:01");
}

// A false result means the text can be stored; otherwise the result carries the message for the
// user.
TEST(Description, ProblemsCaughtBeforeSigning) {
    EXPECT_FALSE(DescriptionProblem(""));
    // Line breaks, tabs and the accented letter pass, while the en dash and the control characters
    // further down are refused.
    EXPECT_FALSE(DescriptionProblem("heart condition\n\tsince 2001 \u00e9t\u00e9"));
    EXPECT_FALSE(DescriptionProblem(QString(999, 'x')));
    // 999 characters in a line are accepted and 1000 are not. The long line comes second, so a
    // check of the first line alone would miss it, and the message has to name the limit.
    const auto tooLong = DescriptionProblem("ok\n" + QString(1000, 'x'));
    ASSERT_TRUE(tooLong);
    EXPECT_NE(tooLong->find("999"), std::string::npos);
    EXPECT_TRUE(DescriptionProblem(QString::fromUtf8("cancer \u2013 stage 2")));
    EXPECT_TRUE(DescriptionProblem(QString("cut") + QChar(4) + "here"));
    EXPECT_TRUE(DescriptionProblem(QString(QChar(0x18))));
    // Many short lines that together exceed one store call.
    QString many;
    // Each line is far below the line limit, but 2000 lines of 41 characters make 82,000, so it is
    // the total that is refused.
    for (int i = 0; i < 2000; ++i) many += QString(40, 'y') + "\n";
    EXPECT_TRUE(DescriptionProblem(many));
}

TEST(Description, StoredBlockBytesMatchesTheListEncoding) {
    // 3 digits + subscript + 3 digits + value per entry, empty values as one byte, "000".
    EXPECT_EQ(StoredBlockBytes({}), 3u);
    // Both entries cost 8 bytes, the empty one included: 3 + 8 + 8 = 19.
    EXPECT_EQ(StoredBlockBytes({"^", ""}), 3u + (6 + 1 + 1) + (6 + 1 + 1));
    std::vector<std::string> eleven(11, "ab");
    // Ten of the eleven entries have a one-digit subscript, which holds only when subscripts run
    // from 0 to 10. The total is 3 + 90 + 10 = 103; counting from 1 would give 104.
    EXPECT_EQ(StoredBlockBytes(eleven), 3u + 10 * (6 + 1 + 2) + (6 + 2 + 2));
}
