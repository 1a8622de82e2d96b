/*
 * Decides what the review windows do next without touching a control. The box-change functions
 * turn one changed answer into FlowEffects, which name the controls to enable, disable or clear;
 * the forward, back and choice functions turn a page position into a WizardStep, where an unset
 * part asks for no change. Answers come in as selection indexes, a negative one meaning
 * unanswered. The remaining functions judge whether a page is complete or answers would be lost,
 * and word the user's place in the interview.
 */
#include "review/QELD_uReviewFlow.h"

#include <algorithm>

#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters_logic.h"

namespace qeld {

FlowEffects PrePostBoxChanged(const std::string& box, int index) {
    FlowEffects fx;
    if (index < 0) return fx;
    const std::vector<std::string>& order = PrePostBoxOrder();
    const auto it = std::find(order.begin(), order.end(), box);
    if (it == order.end()) return fx;
    const size_t pos = size_t(it - order.begin());
    // Handled apart because the last position has no successor; the signature entry opens instead
    // of another question.
    if (pos + 1 == order.size()) {  // cbxPost13
        fx.enable.push_back("edtEnterES");
        fx.enableText.push_back(PrePostContinueTextName(3));
        fx.next = true;
        return fx;
    }
    // Boxes run Pre, Post, Pre, Post, so halving a position gives the task's index. cbxPost3 is at
    // position 5: 5 / 2 is index 2 on page 0 and 6 / 2 is index 3 on page 1, so cbxPre4, the text
    // lblContinuePage0 and Next are all switched on. cbxPre3 at position 4 enables only cbxPost3.
    const int page = PrePostTasks()[pos / 2].page;
    const int nextPage = PrePostTasks()[(pos + 1) / 2].page;
    fx.enable.push_back(order[pos + 1]);
    if (nextPage != page) {
        fx.enableText.push_back(PrePostContinueTextName(page));
        fx.next = true;
    }
    return fx;
}

std::string PrePostContinueTextName(int page) { return "lblContinuePage" + std::to_string(page); }

bool VisualAbilityAsked(int importance, int independence) {
    return importance == answer::kImportanceYes &&
           (independence == answer::kIndependenceGreatDeal ||
            independence == answer::kIndependenceLittle);
}

FlowEffects AnnualBoxChanged(const std::string& box, int index, const SelectionLookup& selection) {
    FlowEffects fx;
    if (index < 0) return fx;
    if (box == kScreeningBox) {
        fx.enable.push_back(AnnualBoxName(1, 'b'));
        if (index == answer::kMedicalYes) {
            fx.enable.push_back(kDescriptionEntry);
        } else {
            // The description belongs to a yes alone, so changing the answer away from yes also
            // drops what was typed.
            fx.emptyDescription = true;
            fx.disable.push_back(kDescriptionEntry);
        }
        return fx;
    }
    if (box == kPriorTrainingBox) {
        if (index == answer::kPriorTrainingNX) {
            fx.enable = {kTrainingDatePicker, kTrainingTypeBox};
            // The page now waits for a training type, and a change in that box turns Next on
            // again. With a different answer there is nothing more to ask.
            fx.next = false;
        } else {
            fx.disable = {kTrainingDatePicker, kTrainingTypeBox};
            fx.next = true;
        }
        return fx;
    }
    if (box == kTrainingTypeBox) {
        fx.next = true;
        return fx;
    }
    int item = 0;
    const AnnualTask* task = AnnualTaskOfBox(box, &item);
    if (!task) return fx;
    auto itemBox = [&](int i) { return AnnualTaskBox(*task, i); };
    // Run after a change of either IMPORTANCE or INDEPENDENCE and reads both through the lookup,
    // so the order in which they are answered does not matter.
    auto visualRule = [&] {
        const bool asked =
            VisualAbilityAsked(selection(itemBox(kImportance)), selection(itemBox(kIndependence)));
        (asked ? fx.enable : fx.disable).push_back(itemBox(kVisualAbility));
    };
    switch (item) {
        case kFrequency:
            if (task->notApplicableSkips && index == answer::kFrequencyNotApplicable) {
                // IMPORTANCE is switched on and at once off again with the rest of the task.
                for (int i = kImportance; i <= kSatisfaction; ++i) {
                    fx.clear.push_back(itemBox(i));
                    fx.disable.push_back(itemBox(i));
                }
                // The rest of the task is skipped, so the page is complete; AnnualPageComplete
                // accepts the same answer in place of SATISFACTION.
                fx.next = true;
            } else {
                fx.enable.push_back(itemBox(kImportance));
                if (task->notApplicableSkips) fx.next = false;
            }
            break;
        case kImportance:
            fx.enable.push_back(itemBox(kIndependence));
            visualRule();
            break;
        case kIndependence:
            fx.enable.push_back(itemBox(kSatisfaction));
            visualRule();
            break;
        case kVisualAbility:
            // Only the injectable-medication and blood-sugar tasks switch SATISFACTION on
            // here; the oral-medication task switches on its text alone, the others nothing.
            if (task->section == 1 && task->page == 0)
                fx.enableText.push_back(QuestionTextName(itemBox(kSatisfaction)));
            else if (task->section == 1)
                fx.enable.push_back(itemBox(kSatisfaction));
            break;
        case kSatisfaction:
            fx.next = true;
            break;
    }
    return fx;
}

namespace {

bool AllAnswered(const std::vector<std::string>& boxes, const SelectionLookup& selection) {
    // An empty list counts as fully answered, since all_of is true for no elements.
    return std::all_of(boxes.begin(), boxes.end(),
                       [&](const std::string& b) { return selection(b) >= 0; });
}

}  // namespace

WizardStep PrePostForward(int page, int choice, const SelectionLookup& selection) {
    WizardStep step;
    if (page == kPrePostCompletionPage) {
        if (choice == kChoiceSign) {
            step.mainPage = kPrePostSignaturePage;
            step.focus = WizardStep::SignatureTitle;
            step.next = false;
            step.back = true;
        } else if (choice == kChoiceRestart) {
            step.mainPage = 0;
            step.back = false;
        }
        return step;
    }
    if (page < 0 || page > 3) return step;
    if (!AllAnswered(PrePostPageBoxes(page), selection)) {
        step.refused = true;
        return step;
    }
    step.mainPage = page + 1;
    step.back = true;
    step.focus = WizardStep::PageTitle;
    if (page == 3) {
        step.next = true;
    } else {
        // Next stays usable when the next page was completed before.
        const std::vector<std::string> nextBoxes = PrePostPageBoxes(page + 1);
        // The last box speaks for the page, because within a page a box is enabled by the answer
        // before it. Leaving page 0 looks at cbxPost6: if it is answered Next is on at once,
        // otherwise Next waits for that box.
        step.next = selection(nextBoxes.back()) >= 0;
    }
    return step;
}

WizardStep PrePostBack(int page) {
    WizardStep step;
    // Going back needs no check: the earlier page was complete when it was left, so Next is on
    // there. From page 1 the result is page 0 with Back off; from page 0 only Back is set, to off.
    if (page > 0) {
        step.next = true;
        step.mainPage = page - 1;
    }
    if (page <= 1) step.back = false;
    return step;
}

WizardStep PrePostChoiceEnter(int choice) {
    WizardStep step;
    // Unlike PrePostForward, this leaves Back unset on signing; it is already on, because an
    // earlier step switched it on before the completion page was reached.
    if (choice == kChoiceSign) {
        step.mainPage = kPrePostSignaturePage;
        step.next = false;
        step.focus = WizardStep::SignatureTitle;
    } else if (choice == kChoiceRestart) {
        step.mainPage = 0;
        step.next = true;
        step.back = false;
        step.focus = WizardStep::PageTitle;
    }
    return step;
}

bool AnnualPageComplete(int section, int page, const SelectionLookup& selection) {
    if (section == 6 && page == 0) {
        const int prior = selection(kPriorTrainingBox);
        // NX alone does not finish the page, as the training type must follow; another answer
        // finishes it by itself, and no answer does not.
        return prior >= 0 &&
               (prior != answer::kPriorTrainingNX || selection(kTrainingTypeBox) >= 0);
    }
    const AnnualTask* task = AnnualTaskOnPage(section, page);
    if (!task) return false;
    return selection(AnnualTaskBox(*task, kSatisfaction)) >= 0 ||
           (task->notApplicableSkips &&
            selection(AnnualTaskBox(*task, kFrequency)) == answer::kFrequencyNotApplicable);
}

WizardStep AnnualForward(int mainPage, int sectionPage, int choice,
                         const SelectionLookup& selection) {
    WizardStep step;
    // Main pages count from 0 and sections from 1, hence the + 1. Nothing below checks the page
    // being left; the step relies on Next having been enabled only when that page was complete.
    const AnnualSection* section = FindAnnualSection(mainPage + 1);
    if (!section) return step;  // the signature page, or no page at all
    const int finish = section->finishPage();
    if (sectionPage == finish) {
        if (choice == kChoiceSign) {
            step.mainPage = kAnnualSignaturePage;
            step.focus = WizardStep::SignatureTitle;
            step.back = true;
            step.next = false;
        } else if (choice == kChoiceRestart) {
            step.sectionPage = 0;
            step.back = false;
            step.next = true;
        }
        return step;
    }
    if (sectionPage < 0 || sectionPage > finish) return step;
    const int page = sectionPage + 1;
    step.sectionPage = page;
    step.back = true;
    if (page == finish) {
        step.focus = WizardStep::CompletionTitle;
        step.next = true;
    } else {
        step.focus = WizardStep::TaskGroup;
        step.next = AnnualPageComplete(section->number, page, selection);
    }
    return step;
}

WizardStep AnnualBack(int mainPage, int sectionPage, int currentSection,
                      const SelectionLookup& selection) {
    WizardStep step;
    if (mainPage == kAnnualSignaturePage) {
        // The signature page is shared by the sections and its index does not tell which one is
        // being signed, so the section comes from currentSection and the step returns to its
        // finish page.
        const AnnualSection* section = FindAnnualSection(currentSection);
        if (!section) return step;
        step.mainPage = section->number - 1;
        step.sectionPage = section->finishPage();
        step.next = true;
        return step;
    }
    const AnnualSection* section = FindAnnualSection(mainPage + 1);
    if (!section) return step;
    int page = sectionPage;
    if (sectionPage > 0) {
        page = sectionPage - 1;
        step.sectionPage = page;
    }
    // At sectionPage 1 the step goes to page 0 with Back off; at sectionPage 0 no page is set but
    // Back still goes off.
    if (page == 0) step.back = false;
    // Next is switched on when the section shows any finished task (the pages before the
    // current one were complete to be passed), or on the finish page; section 6 never.
    if (section->number == 6) return step;
    bool enable = section->number != 2 && page == section->finishPage();
    for (const AnnualTask* task : AnnualTasksOf(section->number)) {
        if (task->notApplicableSkips &&
            selection(AnnualTaskBox(*task, kFrequency)) == answer::kFrequencyNotApplicable)
            enable = true;
        if (selection(AnnualTaskBox(*task, kSatisfaction)) >= 0) enable = true;
    }
    // Next is never switched off here; without a finished task it keeps its state.
    if (enable) step.next = true;
    return step;
}

WizardStep AnnualChoiceEnter(int choice) {
    WizardStep step;
    if (choice == kChoiceSign) {
        step.mainPage = kAnnualSignaturePage;
        step.next = false;
        step.focus = WizardStep::SignatureTitle;
    } else if (choice == kChoiceRestart) {
        step.sectionPage = 0;
        step.back = false;
        step.focus = WizardStep::TaskGroup;
    }
    return step;
}

bool HasUnsignedAnswers(std::string_view reviewType, int section, const AnswerSnapshot& answers) {
    auto answered = [&](const std::string& box) { return answers.box(box).index >= 0; };
    if (reviewType == kReviewPrePost) {
        const std::vector<std::string>& boxes = PrePostBoxOrder();
        return std::any_of(boxes.begin(), boxes.end(), answered);
    }
    if (reviewType != kReviewAnnual) return false;
    // For an Annual review only the given section counts, since the sections are recorded one at a
    // time.
    std::vector<std::string> boxes;
    if (section == 1) {
        if (!answers.description.empty()) return true;
        boxes.push_back(kScreeningBox);
    }
    if (section == 6) boxes = {kPriorTrainingBox, kTrainingTypeBox};
    for (const AnnualTask* task : AnnualTasksOf(section))
        for (int item = kFrequency; item <= kSatisfaction; ++item)
            boxes.push_back(AnnualTaskBox(*task, item));
    return std::any_of(boxes.begin(), boxes.end(), answered);
}

std::string WizardPlace::text() const {
    // Without a section the result reads like "Completion, page 5 of 6"; with one, a lead such as
    // "Section 2 of 6: " goes in front.
    std::string t;
    if (section > 0)
        t = "Section " + std::to_string(section) + " of " + std::to_string(sections) + ": ";
    return t + name + ", page " + std::to_string(page) + " of " + std::to_string(pages);
}

std::optional<WizardPlace> PrePostPlace(int page) {
    // An empty page stack reports index -1 and so gets no place.
    if (page < 0 || page > kPrePostSignaturePage) return std::nullopt;
    WizardPlace place;
    if (page < kPrePostCompletionPage)
        place.name = PrePostAreas()[size_t(page)].heading;
    else
        place.name = page == kPrePostCompletionPage ? "Completion" : "Electronic Signature";
    place.page = page + 1;
    place.pages = kPrePostSignaturePage + 1;
    return place;
}

std::optional<WizardPlace> AnnualPlace(int mainPage, int sectionPage, int currentSection) {
    const bool signing = mainPage == kAnnualSignaturePage;
    const AnnualSection* section = FindAnnualSection(signing ? currentSection : mainPage + 1);
    if (!section) return std::nullopt;
    // The question pages, the finish page and the signature page.
    const int pages = section->questionPages + 2;
    if (!signing && (sectionPage < 0 || sectionPage > section->finishPage())) return std::nullopt;
    WizardPlace place;
    place.name = section->storedHeading;
    // With three question pages there are five in all: the first question page is shown as 1 and
    // the signature page, being the last, as 5.
    place.page = signing ? pages : sectionPage + 1;
    place.pages = pages;
    place.section = section->number;
    place.sections = int(AnnualSections().size());
    return place;
}

}  // namespace qeld
