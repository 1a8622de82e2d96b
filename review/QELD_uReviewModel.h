#pragma once
// The vocabulary of patient reviews, shared by the two interview wizards, the text
// composers, the store and completion logic and the patient window: review types, record
// statuses, answer scales and the code of an answer, the Pre/Post and Annual tasks with the
// object names of their answer boxes and their question texts, the Annual sections, and the
// rule that lists the sections of an unfinished Annual review. Plain data, no Qt.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qeld {

// ---- review types and record statuses ----

inline constexpr std::string_view kReviewPrePost = "R";
inline constexpr std::string_view kReviewAnnual = "A";
// "Pre/Post" for "R", "Annual" for "A", empty for any other code.
std::string ReviewTypeLabel(std::string_view code);

inline constexpr std::string_view kStatusIncomplete = "I";
inline constexpr std::string_view kStatusComplete = "C";
inline constexpr std::string_view kStatusPartial = "P";
// "Incomplete", "Complete", "Partial", empty for any other code.
std::string RecordStatusLabel(std::string_view code);

// ---- answer scales ----

enum class Scale {
    PrePostAssistance,
    Frequency,
    Importance,
    Independence,
    VisualAbility,
    Satisfaction,
    MedicalCondition,
    PriorTraining,
    TrainingType,
};

// The items of a scale in list order; item i carries the code i.
const std::vector<std::string>& ScaleItems(Scale scale);

// What an unanswered question is stored as.
inline constexpr std::string_view kNotRequired = "-1--Not Required";

// The code of an answer item: the whole number in front of its first "--". An empty text
// (no selection) and a text without a number there give -1.
int AnswerCode(std::string_view itemText);

// Codes the rules between answers look at.
namespace answer {
inline constexpr int kNone = -1;
inline constexpr int kFrequencyNotApplicable = 1;  // "1--N/A"
inline constexpr int kImportanceYes = 2;           // "2--Y--is important."
inline constexpr int kIndependenceGreatDeal = 1;   // "1--a great deal of assistance."
inline constexpr int kIndependenceLittle = 2;      // "2--a little assistance."
inline constexpr int kMedicalYes = 2;              // "2--Yes"
inline constexpr int kPriorTrainingNX = 1;         // "1--NX"
}  // namespace answer

// The review-choice list of every finish page; never stored.
const std::vector<std::string>& ReviewChoiceItems();
inline constexpr int kChoiceSign = 0;     // "Go forward to the electronic signature page ..."
inline constexpr int kChoiceRestart = 1;  // "Go back and review the interview from the beginning."

// ---- Pre/Post review ----

struct PrePostArea {
    int page;               // page index in the Pre/Post wizard, 0 to 3
    const char* heading;    // stored heading
    const char* pageTitle;  // title of the wizard page
    int firstTask;          // number of the area's first task
    int taskCount;
};

struct PrePostTask {
    int number;  // 1 to 13
    int page;
    const char* taskLine;  // stored task line, spacing kept
    const char* preItem;   // stored prefixes, "1. Pre: " ...
    const char* postItem;
    const char* preQuestion;  // question texts beside the boxes
    const char* postQuestion;
};

const std::array<PrePostArea, 4>& PrePostAreas();
const std::array<PrePostTask, 13>& PrePostTasks();
// "cbxPre<n>" or "cbxPost<n>".
std::string PrePostBoxName(int task, bool post);
// The 26 answer boxes in question order: cbxPre1, cbxPost1, cbxPre2, ... cbxPost13.
const std::vector<std::string>& PrePostBoxOrder();
// The boxes of one page (0 to 3) in question order; empty for other pages.
std::vector<std::string> PrePostPageBoxes(int page);

inline constexpr const char* kPrePostReadingNote =
    "**(READ TO VETERAN): Please answer the following questions regardless of whether or not "
    "you actually did this before or after your blind rehabilitation experience.";
inline constexpr const char* kPrePost1Hint =
    "1. Before your blind rehabilitation experience, how independently were you able to "
    "communicate in writing (such as handwriting, typewriting, or word processing).  Are you "
    "able to write with?";

// ---- Annual review ----

struct AnnualSection {
    int number;             // 1 to 6
    const char* openTitle;  // title when opened from the review list or at start
    const char* nextTitle;  // title after the previous section was stored (none for 1)
    const char* storedHeading;
    const char* statusName;       // name in the section status list
    int questionPages;            // the finish page's index equals this
    const char* pageControl;      // object name of the section's page control
    const char* screenTitle;      // first question page
    const char* continuedTitle;   // later question pages
    const char* completionTitle;  // finish page
    int finishPage() const { return questionPages; }
};

const std::array<AnnualSection, 6>& AnnualSections();
// The section with that number, or null.
const AnnualSection* FindAnnualSection(int number);
// The section named by a SectionNumber text ("1" to "6"), or null.
const AnnualSection* FindAnnualSection(std::string_view numberText);

struct AnnualTask {
    int section;
    int page;                 // question page within the section
    const char* taskLine;     // stored task line, spacing kept
    char firstLetter;         // letter of the FREQUENCY box; items 2 to 5 follow
    bool notApplicableSkips;  // "1--N/A" as FREQUENCY clears items 2 to 5
    const char* groupCaption;
    const char* frequencyPhrase;
    const char* importancePhrase;
    const char* independencePhrase;
    const char* satisfactionPhrase;
    bool visualFormA;  // item 4 wording: form A (true) or form B
};

// The five questions of every Annual task.
enum AnnualItem { kFrequency = 1, kImportance, kIndependence, kVisualAbility, kSatisfaction };

const std::vector<AnnualTask>& AnnualTasks();
// The tasks of one section in page order (empty for section 6 and unknown numbers).
std::vector<const AnnualTask*> AnnualTasksOf(int section);
// The task on a question page, or null (section 6 and section pages without a task).
const AnnualTask* AnnualTaskOnPage(int section, int page);
// "cbxAnnual" + section digit + letter.
std::string AnnualBoxName(int section, char letter);
// The box of item 1 to 5 of a task.
std::string AnnualTaskBox(const AnnualTask& task, int item);
// The task a box belongs to (with its item number), or null for the screening box, the
// section 6 boxes and unknown names.
const AnnualTask* AnnualTaskOfBox(std::string_view box, int* item = nullptr);
// The scale of an Annual answer box, by name; false for names that are not answer boxes.
bool AnnualBoxScale(std::string_view box, Scale* scale);
// Every Annual answer box: cbxAnnual1a, the task boxes in section and page order, then
// cbxAnnual6a and cbxAnnual6b.
const std::vector<std::string>& AnnualBoxOrder();
// The question text beside an item box of a task.
std::string AnnualQuestionText(const AnnualTask& task, int item);

// Screening question and section 6 controls.
inline constexpr const char* kScreeningBox = "cbxAnnual1a";
inline constexpr const char* kDescriptionEntry = "memoAnnual1a";
inline constexpr const char* kPriorTrainingBox = "cbxAnnual6a";
inline constexpr const char* kTrainingDatePicker = "DateTimePickerAnnual";
inline constexpr const char* kTrainingTypeBox = "cbxAnnual6b";

// The boxes that stay enabled after a reset: the screening box, every task's FREQUENCY box
// and cbxAnnual6a, in that order.
const std::vector<std::string>& AnnualResetEnabledBoxes();

// The object name of the question text beside a control: "lbl" followed by the control's
// name with its first letter in upper case ("cbxAnnual1b" gives "lblCbxAnnual1b").
std::string QuestionTextName(std::string_view control);

// ---- section status list ----

struct SectionStatusRow {
    std::string number;  // "1." to "6."
    std::string name;    // status-list name of the section
    std::string status;  // "Complete" or "Incomplete"
};

struct SectionStatusList {
    enum Action {
        ShowFullText,    // the record is complete: show the whole review text instead
        LeaveUntouched,  // the line describes no review: the section list is not touched
        FillRows,        // clear the section list and add `rows`
    };
    Action action = LeaveUntouched;
    int completedThrough = 0;  // meaningful for FillRows
    std::vector<SectionStatusRow> rows;
};

// The rule that fills the section list of an Annual review picked in the patient window.
// sectionDone holds the done flags of sections 1 to 6 ("1" is done; missing entries read as
// not done). CompletedThrough is the highest done section, gaps unnoticed; the rows are the
// sections 1 to CompletedThrough "Complete" and then, below 6, the next one "Incomplete".
SectionStatusList ShowSectionStatusList(std::string_view recordStatus, std::string_view listFlag,
                                        std::span<const std::string> sectionDone);

}  // namespace qeld
