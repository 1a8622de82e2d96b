// The review model: scales and answer codes, task and box tables, question texts, and the
// section status list of an unfinished Annual review.

#include <gtest/gtest.h>

#include <set>

#include "review/QELD_uReviewModel.h"

using namespace qeld;

// Checks, for each scale in the list, that the number written before "--" in an item equals the
// item's position. The index picked in a box and the code parsed from its text can therefore stand
// for each other. Inserting or reordering an item without renumbering the texts breaks that. The
// list of scales is written out by hand, so a new Scale value goes unchecked until it is added
// here.
TEST(Scales, EveryItemsCodeIsItsPosition) {
    const Scale all[] = {Scale::PrePostAssistance, Scale::Frequency,     Scale::Importance,
                         Scale::Independence,      Scale::VisualAbility, Scale::Satisfaction,
                         Scale::MedicalCondition,  Scale::PriorTraining, Scale::TrainingType};
    for (Scale s : all) {
        const auto& items = ScaleItems(s);
        // An empty list would let the loop below pass without having compared anything.
        ASSERT_FALSE(items.empty());
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(AnswerCode(items[i]), int(i)) << items[i];
    }
}

// Pins each scale's length and its two end items, then the items that the answer constants index.
// PrePostAssistance and Independence look alike, but the first ends its "No Response." with a full
// stop and starts its last item in another way, so one list cannot replace the other.
TEST(Scales, ItemTextsAsStored) {
    struct Row {
        Scale scale;
        size_t count;
        const char* first;
        const char* last;
    };
    const Row rows[] = {
        {Scale::PrePostAssistance, 4, "0--No Response.", "3--no assistance, or independently."},
        {Scale::Frequency, 6, "0--No Response", "5--On a daily basis."},
        {Scale::Importance, 3, "0--No Response", "2--Y--is important."},
        {Scale::Independence, 4, "0--No Response", "3--no assistance, or independently."},
        {Scale::VisualAbility, 3, "0--No Response",
         "2--O--is due to factors other than visual ability."},
        {Scale::Satisfaction, 5, "0--No Response", "4--completely satisfied."},
        {Scale::MedicalCondition, 3, "0--No Response", "2--Yes"},
        {Scale::PriorTraining, 4, "0--No Response", "3--None"},
        {Scale::TrainingType, 6, "0--No Response", "5--None"},
    };
    for (const Row& r : rows) {
        const auto& items = ScaleItems(r.scale);
        // ASSERT rather than EXPECT: it ends the test on a wrong size, so front() and back() are
        // not reached with an empty list.
        ASSERT_EQ(items.size(), r.count) << r.first;
        EXPECT_EQ(items.front(), r.first);
        EXPECT_EQ(items.back(), r.last);
    }
    // The items the rules look for sit at the codes the rules use.
    EXPECT_EQ(ScaleItems(Scale::Frequency)[answer::kFrequencyNotApplicable], "1--N/A");
    EXPECT_EQ(ScaleItems(Scale::Importance)[answer::kImportanceYes], "2--Y--is important.");
    EXPECT_EQ(ScaleItems(Scale::Independence)[answer::kIndependenceGreatDeal],
              "1--a great deal of assistance.");
    EXPECT_EQ(ScaleItems(Scale::Independence)[answer::kIndependenceLittle],
              "2--a little assistance.");
    EXPECT_EQ(ScaleItems(Scale::MedicalCondition)[answer::kMedicalYes], "2--Yes");
    EXPECT_EQ(ScaleItems(Scale::PriorTraining)[answer::kPriorTrainingNX], "1--NX");
    // at() throws when the list has no entry for the constant, which fails the test instead of
    // reading past the end.
    EXPECT_EQ(ReviewChoiceItems().at(kChoiceSign),
              "Go forward to the electronic signature page to save the review onto Morva.");
    EXPECT_EQ(ReviewChoiceItems().at(kChoiceRestart),
              "Go back and review the interview from the beginning.");
}

// A code is read only when the text starts with digits directly followed by "--". "3-x--y" fails
// because a single dash follows the 3, while "2--O--is due" gives 2 because the first separator
// counts. Digits alone are not enough either: "12--twelve" gives 12, but the seven-digit number is
// refused. The result -1 also covers empty text and "-1--Not Required", so callers cannot tell
// these cases apart by the code.
TEST(Scales, AnswerCodeOfOddTexts) {
    const std::pair<const char*, int> rows[] = {
        {"", -1},           {"-1--Not Required", -1}, {"no dashes", -1}, {"--x", -1},
        {"x--y", -1},       {"12--twelve", 12},       {"3-x--y", -1},    {"2--O--is due", 2},
        {"1234567--x", -1},
    };
    for (const auto& [text, code] : rows) EXPECT_EQ(AnswerCode(text), code) << text;
}

// Codes outside the tables give an empty label rather than an error, so a caller must expect blank
// text.
TEST(Labels, TypesAndStatuses) {
    EXPECT_EQ(ReviewTypeLabel("R"), "Pre/Post");
    EXPECT_EQ(ReviewTypeLabel("A"), "Annual");
    EXPECT_EQ(ReviewTypeLabel("X"), "");
    EXPECT_EQ(RecordStatusLabel("I"), "Incomplete");
    EXPECT_EQ(RecordStatusLabel("C"), "Complete");
    EXPECT_EQ(RecordStatusLabel("P"), "Partial");
    EXPECT_EQ(RecordStatusLabel(""), "");
}

// Thirteen tasks with a Pre and a Post box each make the 26 names, and the order alternates Pre
// and Post within a task. The answer chain enables boxes in this order. Pages count from 0: page 0
// holds three tasks, hence six boxes, and page 3 holds four.
TEST(PrePostTasks, BoxesPagesAndStoredLines) {
    const auto& order = PrePostBoxOrder();
    ASSERT_EQ(order.size(), 26u);
    EXPECT_EQ(order.front(), "cbxPre1");
    EXPECT_EQ(order[1], "cbxPost1");
    EXPECT_EQ(order.back(), "cbxPost13");
    const std::vector<std::string> page3 = PrePostPageBoxes(3);
    // Comparing whole vectors fixes the order of the names as well as their presence.
    EXPECT_EQ(page3, (std::vector<std::string>{"cbxPre10", "cbxPost10", "cbxPre11", "cbxPost11",
                                               "cbxPre12", "cbxPost12", "cbxPre13", "cbxPost13"}));
    EXPECT_EQ(PrePostPageBoxes(0).size(), 6u);
    // Page 4 is the completion page. It has no task boxes, and asking for them gives an empty
    // list, not an error.
    EXPECT_TRUE(PrePostPageBoxes(4).empty());
    // Spacing after "TASK:": one blank on the writing task only.
    for (const PrePostTask& t : PrePostTasks())
        EXPECT_EQ(std::string(t.taskLine).rfind(t.number == 1 ? "TASK: C" : "TASK:  ", 0), 0u)
            << t.taskLine;
    // Item numbering restarts on every page; the last area has four tasks.
    EXPECT_STREQ(PrePostTasks()[3].preItem, "1. Pre: ");
    // Index 12 is the fourth task on its page. With two items per task, its Pre item is 7 and its
    // Post item is 8.
    EXPECT_STREQ(PrePostTasks()[12].postItem, "8. Post: ");
    EXPECT_STREQ(PrePostAreas()[1].heading, "Orientation & Mobility");
    EXPECT_STREQ(PrePostAreas()[3].pageTitle, "Manual Skills Section");
}

// Box letters run on through the pages of a section, five per task. Section 2 page 3 starts after
// 15 letters, at "p", and ends at "t". Section 1 is shifted by one because "cbxAnnual1a" belongs
// to no task, so its page 2 starts at "l" instead of "k".
TEST(AnnualTasks, BoxRangesOfEveryTask) {
    struct Row {
        int section, page;
        const char* first;
        const char* last;
        // Expected notApplicableSkips. It is a property of the task, not of the section: section 2
        // has both values.
        bool skips;
    };
    const Row rows[] = {
        {1, 0, "cbxAnnual1b", "cbxAnnual1f", true},  {1, 1, "cbxAnnual1g", "cbxAnnual1k", true},
        {1, 2, "cbxAnnual1l", "cbxAnnual1p", true},  {2, 0, "cbxAnnual2a", "cbxAnnual2e", false},
        {2, 1, "cbxAnnual2f", "cbxAnnual2j", false}, {2, 2, "cbxAnnual2k", "cbxAnnual2o", false},
        {2, 3, "cbxAnnual2p", "cbxAnnual2t", true},  {2, 4, "cbxAnnual2u", "cbxAnnual2y", true},
        {3, 0, "cbxAnnual3a", "cbxAnnual3e", false}, {3, 1, "cbxAnnual3f", "cbxAnnual3j", false},
        {3, 2, "cbxAnnual3k", "cbxAnnual3o", false}, {4, 0, "cbxAnnual4a", "cbxAnnual4e", false},
        {4, 1, "cbxAnnual4f", "cbxAnnual4j", false}, {4, 2, "cbxAnnual4k", "cbxAnnual4o", false},
        {5, 0, "cbxAnnual5a", "cbxAnnual5e", false}, {5, 1, "cbxAnnual5f", "cbxAnnual5j", false},
        {5, 2, "cbxAnnual5k", "cbxAnnual5o", false}, {5, 3, "cbxAnnual5p", "cbxAnnual5t", false},
    };
    // With the sizes equal and the rows all different, the loop below leaves no task of the table
    // unchecked.
    ASSERT_EQ(AnnualTasks().size(), std::size(rows));
    for (const Row& r : rows) {
        const AnnualTask* t = AnnualTaskOnPage(r.section, r.page);
        ASSERT_NE(t, nullptr) << r.first;
        // Items count from 1, so 1 and 5 are the ends of a task's range.
        EXPECT_EQ(AnnualTaskBox(*t, 1), r.first);
        EXPECT_EQ(AnnualTaskBox(*t, 5), r.last);
        EXPECT_EQ(t->notApplicableSkips, r.skips) << r.first;
        // Starts at a value that is no item number, so a lookup that forgets to set it fails the
        // check for 5.
        int item = 0;
        // The reverse lookup must return the same table entry, compared by address, so neither
        // lookup may hand out a copy.
        EXPECT_EQ(AnnualTaskOfBox(r.last, &item), t);
        EXPECT_EQ(item, 5);
    }
    // Boxes 1a and 6a are real boxes outside the five-question tasks. "2z" lies one letter past
    // section 2's last box, "2y". The item pointer may be left out.
    EXPECT_EQ(AnnualTaskOfBox("cbxAnnual1a"), nullptr);
    EXPECT_EQ(AnnualTaskOfBox("cbxAnnual6a"), nullptr);
    EXPECT_EQ(AnnualTaskOfBox("cbxAnnual2z"), nullptr);
    EXPECT_EQ(AnnualTaskOfBox("cbxPre1"), nullptr);
    EXPECT_EQ(AnnualTaskOnPage(6, 0), nullptr);

    const auto& order = AnnualBoxOrder();
    // 93 names: 1a, five boxes for each of the 18 tasks, then the two boxes of section 6.
    EXPECT_EQ(order.size(), 1u + 18 * 5 + 2);
    // A set drops repeats, so equal sizes mean that no box is listed twice.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()).size(), order.size());
    Scale s;
    // "d" is the fourth item of section 2's first task, the question about visual ability. Boxes
    // outside the tasks, such as 1a and 6b, need scales of their own.
    EXPECT_TRUE(AnnualBoxScale("cbxAnnual2d", &s));
    EXPECT_EQ(s, Scale::VisualAbility);
    EXPECT_TRUE(AnnualBoxScale("cbxAnnual1a", &s));
    EXPECT_EQ(s, Scale::MedicalCondition);
    EXPECT_TRUE(AnnualBoxScale("cbxAnnual6b", &s));
    EXPECT_EQ(s, Scale::TrainingType);
    // A name that is not an answer box returns false, and the output value must then not be used.
    EXPECT_FALSE(AnnualBoxScale("memoAnnual1a", &s));

    // Twenty boxes: 1a, the first box of each of the 18 tasks, and 6a. Both 1a and 1b are on,
    // while 6b is not.
    EXPECT_EQ(AnnualResetEnabledBoxes(),
              (std::vector<std::string>{
                  "cbxAnnual1a", "cbxAnnual1b", "cbxAnnual1g", "cbxAnnual1l", "cbxAnnual2a",
                  "cbxAnnual2f", "cbxAnnual2k", "cbxAnnual2p", "cbxAnnual2u", "cbxAnnual3a",
                  "cbxAnnual3f", "cbxAnnual3k", "cbxAnnual4a", "cbxAnnual4f", "cbxAnnual4k",
                  "cbxAnnual5a", "cbxAnnual5f", "cbxAnnual5k", "cbxAnnual5p", "cbxAnnual6a"}));
}

// The rows pick out places where the wording differs between tasks, so the texts cannot all come
// from one pattern. Item 2 has two blanks after its number on section 2 page 0 but one on page 1.
// Item 4 varies in capitals and in its closing question mark. Evening these out fails the test.
TEST(AnnualTasks, QuestionTexts) {
    struct Row {
        int section, page, item;
        const char* text;
    };
    const Row rows[] = {
        {1, 0, 1, "1. FREQUENCY:  How often do you self-administer oral medication?"},
        {1, 2, 3, "3. INDEPENDENCE:  Are you able to self-monitor your blood sugar with?"},
        {1, 2, 5,
         "5. SATISFACTION:  How satisfied are you with your ability to self-monitor your blood "
         "sugar level?"},
        {2, 0, 2, "2.  IMPORTANCE:  Do you feel communicating in writing is important?"},
        {2, 1, 2, "2. IMPORTANCE:  Do you feel paying your own bills is important?"},
        {2, 0, 3, "3. INDEPENDENCE:  Are you able to communicate in writing with:"},
        {2, 0, 4,
         "4. If INDEPENDENCE = 1 or 2 and importance is yes, is this due to patient's visual "
         "ability"},
        {2, 2, 4,
         "4. If INDEPENDENCE = 1 or 2 and IMPORTANCE is Yes, is this due to patient's visual "
         "ability?"},
        {2, 4, 5,
         "5. SATISFACTION:  How satisfied are you with your ability to communicate in "
         "e-mail?"},
        {3, 0, 1,
         "1. FREQUENCY:  How often do you generally avoid obstacles while walking (obstacles "
         "such as potholes, broken sidewalks, out of place household items or furniture, etc.)?"},
        {4, 0, 3, "3. INDEPENDENCE:  Are you able to watch television with:"},
        {5, 0, 4,
         "4. If INDEPENDENCE = 1 or 2 and importance is yes, is this due to patient's visual "
         "ability"},
        {5, 3, 1, "1. FREQUENCY:  How often have you performed home maintenance?"},
    };
    for (const Row& r : rows) {
        const AnnualTask* t = AnnualTaskOnPage(r.section, r.page);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(AnnualQuestionText(*t, r.item), r.text);
    }
    // The label name is "lbl" plus the control name with its first letter in upper case; a name
    // that already starts with a capital is kept as it is.
    EXPECT_EQ(QuestionTextName("cbxAnnual1b"), "lblCbxAnnual1b");
    EXPECT_EQ(QuestionTextName("DateTimePickerAnnual"), "lblDateTimePickerAnnual");
}

TEST(AnnualSections, TitlesAndPages) {
    const auto& s = AnnualSections();
    EXPECT_STREQ(s[0].openTitle, "1. OTHER HEALTH PROBLEMS");
    EXPECT_STREQ(s[2].nextTitle, "3. Orientation & Mobility");
    // The same section is written with "&" in its stored heading and with "and" in its status
    // name, so the fields are not interchangeable.
    EXPECT_STREQ(s[2].storedHeading, "Orientation & Mobility");
    EXPECT_STREQ(s[2].statusName, "Orientation and Mobility");
    EXPECT_STREQ(s[5].nextTitle, "6. Blind Rehabilitation Experience");
    // Pages count from 0, so the finish page follows the last task page and its index equals the
    // number of tasks: section 1 has tasks on pages 0 to 2 and finishes on 3. Section 6 has no
    // tasks but still finishes on page 1, which is why it is left out of the count below.
    const int finish[] = {3, 5, 3, 3, 4, 1};
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(FindAnnualSection(n)->finishPage(), finish[n - 1]);
        EXPECT_EQ(FindAnnualSection(std::to_string(n)), FindAnnualSection(n));
        if (n < 6) {
            EXPECT_EQ(int(AnnualTasksOf(n).size()), finish[n - 1]);
        }
    }
    EXPECT_EQ(FindAnnualSection("7"), nullptr);
    EXPECT_EQ(FindAnnualSection(""), nullptr);
    // The whole text must match; "12" does not find section 1 by its first character.
    EXPECT_EQ(FindAnnualSection("12"), nullptr);
}

// The highest section flagged "1" sets completedThrough. Rows up to it read Complete, and one
// Incomplete row follows unless all six are done: flags 1,1,0,0,0,0 give 2 and three rows. Other
// texts, such as "Y" or a blank, do not count as done. Status "C" or list flag "0" gives no rows
// and a count of 0, even when flags are set.
TEST(SectionStatusList, RowsForDoneFlags) {
    struct Row {
        const char* status;
        const char* listFlag;
        // May hold fewer than six flags; with five given, the sixth section counts as not done.
        std::vector<std::string> done;
        SectionStatusList::Action action;
        int completedThrough;
        std::vector<std::string> rows;  // "number|name|status"
    };
    const Row rows[] = {
        {"I",
         "1",
         {"0", "0", "0", "0", "0", "0"},
         SectionStatusList::FillRows,
         0,
         {"1.|Other Health Problems|Incomplete"}},
        {"I",
         "1",
         {"1", "1", "0", "0", "0", "0"},
         SectionStatusList::FillRows,
         2,
         {"1.|Other Health Problems|Complete", "2.|Living Skills|Complete",
          "3.|Orientation and Mobility|Incomplete"}},
        // A gap is not noticed: the highest done section counts.
        {"P",
         "1",
         {"1", "0", "1", "", "", ""},
         SectionStatusList::FillRows,
         3,
         {"1.|Other Health Problems|Complete", "2.|Living Skills|Complete",
          "3.|Orientation and Mobility|Complete", "4.|Visual Skills|Incomplete"}},
        {"I",
         "1",
         {"1", "1", "1", "1", "1", "1"},
         SectionStatusList::FillRows,
         6,
         {"1.|Other Health Problems|Complete", "2.|Living Skills|Complete",
          "3.|Orientation and Mobility|Complete", "4.|Visual Skills|Complete",
          "5.|Manual Skills|Complete", "6.|Blind Rehabilitation Experience|Complete"}},
        {"I",
         "1",
         {"1", "1", "1", "1", "1"},
         SectionStatusList::FillRows,
         5,
         {"1.|Other Health Problems|Complete", "2.|Living Skills|Complete",
          "3.|Orientation and Mobility|Complete", "4.|Visual Skills|Complete",
          "5.|Manual Skills|Complete", "6.|Blind Rehabilitation Experience|Incomplete"}},
        {"C", "1", {"1", "1", "1", "1", "1", "1"}, SectionStatusList::ShowFullText, 0, {}},
        {"I", "0", {"1", "0", "0", "0", "0", "0"}, SectionStatusList::LeaveUntouched, 0, {}},
        {"I",
         "1",
         {"Y", "yes", "0", "0", "0", "0"},
         SectionStatusList::FillRows,
         0,
         {"1.|Other Health Problems|Incomplete"}},
    };
    for (const Row& r : rows) {
        const SectionStatusList list = ShowSectionStatusList(r.status, r.listFlag, r.done);
        EXPECT_EQ(list.action, r.action) << r.status << r.listFlag;
        EXPECT_EQ(list.completedThrough, r.completedThrough);
        // Joining each row into one string lets a single comparison cover the number, order and
        // content of the rows.
        std::vector<std::string> got;
        for (const SectionStatusRow& row : list.rows)
            got.push_back(row.number + "|" + row.name + "|" + row.status);
        EXPECT_EQ(got, r.rows);
    }
}
