#pragma once
// The wizards' flow rules, apart from their windows: what a changed answer switches on or
// off, which page Next and Back lead to, and how the Next and Back buttons are left. The
// windows copy the state they need into a lookup, call these rules and apply the result.
// Controls are named by their object names; a question text is named by
// QuestionTextName(box) and is switched together with its box unless said otherwise.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeld {

// The current selection (item index, -1 for none) of an answer box, by object name.
using SelectionLookup = std::function<int(const std::string& box)>;

// What one answer change does, applied in this order: clear, disable, enable, enableText,
// then the description and Next.
struct FlowEffects {
    std::vector<std::string> clear;       // boxes whose selection is removed
    std::vector<std::string> disable;     // controls disabled with their question texts
    std::vector<std::string> enable;      // controls enabled with their question texts
    std::vector<std::string> enableText;  // question texts (or other texts) enabled alone
    bool emptyDescription = false;        // memoAnnual1a is emptied
    std::optional<bool> next;             // Next enabled (true), disabled (false), untouched
};

// The Pre/Post answer chain: answering a box enables the next one; the last box of a page
// enables the next page's first box, Next and the page's continue text; cbxPost13 enables
// edtEnterES, Next and the last page's continue text. Nothing is ever disabled. A change to
// no selection (index -1) does nothing.
FlowEffects PrePostBoxChanged(const std::string& box, int index);

// Object name of the "To continue, click Next." text of a Pre/Post page (0 to 3).
std::string PrePostContinueTextName(int page);

// The Annual dependency rules for a change of `box` to item `index` (-1: no selection, which
// does nothing). `selection` gives the other boxes' current selections (the changed box
// already carries its new one).
FlowEffects AnnualBoxChanged(const std::string& box, int index, const SelectionLookup& selection);

// Item 4 of a task is asked exactly when IMPORTANCE is "2--Y--is important." and
// INDEPENDENCE is 1 or 2.
bool VisualAbilityAsked(int importance, int independence);

// Where a step leads. Fields left empty stay as they are.
struct WizardStep {
    enum Focus { NoFocus, PageTitle, TaskGroup, CompletionTitle, SignatureTitle };
    std::optional<int> mainPage;     // pageControlMain
    std::optional<int> sectionPage;  // the section's page control (Annual)
    std::optional<bool> next;
    std::optional<bool> back;
    bool refused = false;  // "Please complete all questions\rbefore continuing."
    Focus focus = NoFocus;
};

inline constexpr const char* kIncompletePageMessage =
    "Please complete all questions\rbefore continuing.";

// Pre/Post pages: 0 to 3 questions, 4 completion, 5 signature.
inline constexpr int kPrePostCompletionPage = 4;
inline constexpr int kPrePostSignaturePage = 5;

// Next on a Pre/Post page. `choice` is the review choice's position; `selection` gives the
// answer boxes' selections.
WizardStep PrePostForward(int page, int choice, const SelectionLookup& selection);
// Back on a Pre/Post page.
WizardStep PrePostBack(int page);
// Enter in the Pre/Post review choice.
WizardStep PrePostChoiceEnter(int choice);

// Annual: pageControlMain pages 0 to 5 are sections 1 to 6, page 6 the signature.
inline constexpr int kAnnualSignaturePage = 6;

// Whether the task on a question page of a section is answered far enough to go on:
// SATISFACTION answered or, on a task whose frequency can skip, FREQUENCY "1--N/A". For
// section 6: prior training answered and, after "1--NX", a training type.
bool AnnualPageComplete(int section, int page, const SelectionLookup& selection);

// Next in the Annual window. mainPage is pageControlMain's page, sectionPage the page of
// that section's page control, choice the section's review choice.
WizardStep AnnualForward(int mainPage, int sectionPage, int choice,
                         const SelectionLookup& selection);
// Back in the Annual window; currentSection is the current review's SectionNumber (1 to 6,
// other values make Back on the signature page do nothing).
WizardStep AnnualBack(int mainPage, int sectionPage, int currentSection,
                      const SelectionLookup& selection);
// Enter in a section's review choice.
WizardStep AnnualChoiceEnter(int choice);

// ---- what a Cancel would lose, and where the interview stands ----

struct AnswerSnapshot;

// Whether the wizard holds answers that no signature has stored yet: for a Pre/Post review
// ("R") any answered box; for an Annual review ("A") an answered box of the current section
// (1 to 6; the sections before it were stored when it was reached) or, in section 1, a
// typed description. The review choices and the signature entry are no answers.
bool HasUnsignedAnswers(std::string_view reviewType, int section, const AnswerSnapshot& answers);

inline constexpr const char* kDiscardQuestion = "Discard the answers you have not signed?";

// The place of a wizard page, as shown above the page and in the window title.
struct WizardPlace {
    std::string name;  // the area or section name
    int page = 0;      // 1-based, counting the completion and signature pages
    int pages = 0;
    int section = 0;  // Annual only: 1 to 6; 0 for Pre/Post
    int sections = 0;
    std::string text() const;  // "Living Skills, page 1 of 6" or
                               // "Section 3 of 6: Orientation & Mobility, page 2 of 5"
};
// Pre/Post page 0 to 5; nothing for other pages.
std::optional<WizardPlace> PrePostPlace(int page);
// Annual: pageControlMain's page (0 to 5 sections, 6 the signature), the section's page and
// the current review's section (which the signature page belongs to).
std::optional<WizardPlace> AnnualPlace(int mainPage, int sectionPage, int currentSection);

}  // namespace qeld
