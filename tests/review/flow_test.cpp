// The wizards' flow rules without windows: the Pre/Post answer chain, the Annual dependency
// families with the visual-ability rule, and the forward and backward steps.

#include <gtest/gtest.h>

#include <map>

#include "review/QELD_uReviewFlow.h"
#include "review/QELD_uReviewModel.h"
#include "review/QELD_uSetters.h"

using namespace qeld;

namespace {

// Selections of the boxes a case sets; every other box is unanswered.
struct Answers {
    std::map<std::string, int> sel;
    // The returned function keeps a pointer to this object, so the Answers must outlive it. In
    // exchange, a later change to sel shows in a lookup already handed out. A box missing from sel
    // reads as -1, which keeps "unanswered" apart from index 0, a real answer.
    SelectionLookup lookup() const {
        return [this](const std::string& b) {
            const auto it = sel.find(b);
            return it == sel.end() ? -1 : it->second;
        };
    }
};

using Names = std::vector<std::string>;

}  // namespace

// The rows sample the links of the chain: Pre n opens Post n, and Post n opens Pre n+1. Where a
// page ends (Post3, Post6, Post9, Post13) the same answer also enables the page's continue label
// and turns Next on.
TEST(PrePostChain, EachAnswerEnablesTheNextBox) {
    struct Row {
        const char* box;
        Names enable;
        Names enableText;
        // Three states: true and false set the Next button, nullopt means the step leaves it as it
        // is. Answers in the middle of a page must give nullopt, not false.
        std::optional<bool> next;
    };
    const Row rows[] = {
        {"cbxPre1", {"cbxPost1"}, {}, std::nullopt},
        {"cbxPost1", {"cbxPre2"}, {}, std::nullopt},
        {"cbxPre3", {"cbxPost3"}, {}, std::nullopt},
        {"cbxPost3", {"cbxPre4"}, {"lblContinuePage0"}, true},
        {"cbxPost6", {"cbxPre7"}, {"lblContinuePage1"}, true},
        {"cbxPost9", {"cbxPre10"}, {"lblContinuePage2"}, true},
        {"cbxPre13", {"cbxPost13"}, {}, std::nullopt},
        {"cbxPost13", {"edtEnterES"}, {"lblContinuePage3"}, true},
    };
    for (const Row& r : rows) {
        // Index 0 is used on purpose: the first entry of the list already counts as an answer, so
        // a test for index > 0 in the chain would fail here.
        const FlowEffects fx = PrePostBoxChanged(r.box, 0);
        EXPECT_EQ(fx.enable, r.enable) << r.box;
        EXPECT_EQ(fx.enableText, r.enableText) << r.box;
        EXPECT_EQ(fx.next, r.next) << r.box;
        EXPECT_TRUE(fx.disable.empty() && fx.clear.empty()) << "the chain never disables";
    }
    // A cleared selection and names that are not Pre/Post boxes do nothing.
    const FlowEffects none = PrePostBoxChanged("cbxPre1", -1);
    EXPECT_TRUE(none.enable.empty() && !none.next);
    EXPECT_TRUE(PrePostBoxChanged("cbxAnnual1a", 2).enable.empty());
}

// Each row changes one box while the others hold given answers, then compares the whole effect.
// The name lists are compared as vectors, so their order counts: an importance answer lists the
// independence box before the visual-ability box, an independence answer lists satisfaction first.
TEST(AnnualRules, EachFamily) {
    struct Row {
        const char* name;
        const char* box;
        int index;
        // Answers already present when the box changes. The visual-ability box depends on
        // importance and independence together, so those rows need the partner's answer here; the
        // partner missing means -1.
        std::map<std::string, int> others;
        // The rows fill these by position: enable, disable, clear, enableText. Disabling does not
        // imply clearing: N/A on a skipping task lists its boxes in both, while "importance no"
        // disables cbxAnnual2i and leaves its answer 1 in place.
        Names enable, disable, clear, enableText;
        std::optional<bool> next;
        // Left out by most rows, so they also check that the description is not emptied. Screening
        // answers 0 and 1 set it, answer 2 does not.
        bool emptyDescription = false;
    };
    // clang-format off
    const Row rows[] = {
        {"screening yes", "cbxAnnual1a", 2, {}, {"cbxAnnual1b", "memoAnnual1a"}, {}, {}, {},
         std::nullopt},
        {"screening no", "cbxAnnual1a", 1, {}, {"cbxAnnual1b"}, {"memoAnnual1a"}, {}, {},
         std::nullopt, true},
        {"screening no response", "cbxAnnual1a", 0, {}, {"cbxAnnual1b"}, {"memoAnnual1a"}, {}, {},
         std::nullopt, true},
        {"oral N/A skips", "cbxAnnual1b", 1, {},
         {},
         {"cbxAnnual1c", "cbxAnnual1d", "cbxAnnual1e", "cbxAnnual1f"},
         {"cbxAnnual1c", "cbxAnnual1d", "cbxAnnual1e", "cbxAnnual1f"}, {}, true},
        {"oral other frequency", "cbxAnnual1b", 3, {}, {"cbxAnnual1c"}, {}, {}, {}, false},
        {"internet N/A skips", "cbxAnnual2p", 1, {},
         {},
         {"cbxAnnual2q", "cbxAnnual2r", "cbxAnnual2s", "cbxAnnual2t"},
         {"cbxAnnual2q", "cbxAnnual2r", "cbxAnnual2s", "cbxAnnual2t"}, {}, true},
        {"writing N/A is plain", "cbxAnnual2a", 1, {}, {"cbxAnnual2b"}, {}, {}, {}, std::nullopt},
        {"home maintenance frequency", "cbxAnnual5p", 5, {}, {"cbxAnnual5q"}, {}, {}, {},
         std::nullopt},
        {"importance yes, independence little", "cbxAnnual2g", 2, {{"cbxAnnual2h", 2}},
         {"cbxAnnual2h", "cbxAnnual2i"}, {}, {}, {}, std::nullopt},
        {"importance yes, independence great deal", "cbxAnnual3b", 2, {{"cbxAnnual3c", 1}},
         {"cbxAnnual3c", "cbxAnnual3d"}, {}, {}, {}, std::nullopt},
        {"importance no", "cbxAnnual2g", 1, {{"cbxAnnual2h", 2}, {"cbxAnnual2i", 1}},
         {"cbxAnnual2h"}, {"cbxAnnual2i"}, {}, {}, std::nullopt},
        {"importance yes, independence unanswered", "cbxAnnual4b", 2, {}, {"cbxAnnual4c"},
         {"cbxAnnual4d"}, {}, {}, std::nullopt},
        {"independence little, importance yes", "cbxAnnual1d", 2, {{"cbxAnnual1c", 2}},
         {"cbxAnnual1f", "cbxAnnual1e"}, {}, {}, {}, std::nullopt},
        {"independence none needed", "cbxAnnual5r", 3, {{"cbxAnnual5q", 2}}, {"cbxAnnual5t"},
         {"cbxAnnual5s"}, {}, {}, std::nullopt},
        {"independence no response", "cbxAnnual5c", 0, {{"cbxAnnual5b", 2}}, {"cbxAnnual5e"},
         {"cbxAnnual5d"}, {}, {}, std::nullopt},
        {"oral visual ability: text only", "cbxAnnual1e", 1, {}, {}, {}, {},
         {"lblCbxAnnual1f"}, std::nullopt},
        {"injectable visual ability", "cbxAnnual1j", 2, {}, {"cbxAnnual1k"}, {}, {}, {},
         std::nullopt},
        {"blood sugar visual ability", "cbxAnnual1o", 1, {}, {"cbxAnnual1p"}, {}, {}, {},
         std::nullopt},
        {"other visual ability", "cbxAnnual2d", 1, {}, {}, {}, {}, {}, std::nullopt},
        {"satisfaction", "cbxAnnual3o", 0, {}, {}, {}, {}, {}, true},
        {"prior training NX", "cbxAnnual6a", 1, {},
         {"DateTimePickerAnnual", "cbxAnnual6b"}, {}, {}, {}, false},
        {"prior training none", "cbxAnnual6a", 3, {}, {},
         {"DateTimePickerAnnual", "cbxAnnual6b"}, {}, {}, true},
        {"training type", "cbxAnnual6b", 2, {}, {}, {}, {}, {}, true},
    };
    // clang-format on
    for (const Row& r : rows) {
        Answers a{r.others};
        // The changed box must be in the lookup too, as the rule may read it from there instead of
        // from the index argument. For "importance yes, independence little" the lookup then holds
        // cbxAnnual2g = 2 and cbxAnnual2h = 2, and cbxAnnual2i is enabled.
        a.sel[r.box] = r.index;
        const FlowEffects fx = AnnualBoxChanged(r.box, r.index, a.lookup());
        EXPECT_EQ(fx.enable, r.enable) << r.name;
        EXPECT_EQ(fx.disable, r.disable) << r.name;
        EXPECT_EQ(fx.clear, r.clear) << r.name;
        EXPECT_EQ(fx.enableText, r.enableText) << r.name;
        EXPECT_EQ(fx.next, r.next) << r.name;
        EXPECT_EQ(fx.emptyDescription, r.emptyDescription) << r.name;
    }
    // The temporary Answers lives until the end of this full expression, which is long enough for
    // the call that uses its lookup. Keeping the lookup in a variable would leave it with a
    // dangling pointer.
    const FlowEffects cleared = AnnualBoxChanged("cbxAnnual1b", -1, Answers{}.lookup());
    EXPECT_TRUE(cleared.enable.empty() && cleared.disable.empty() && !cleared.next);
}

// Runs all 20 combinations, with -1 for unanswered. The condition holds for importance 2 with
// independence 1 or 2 and for no other pair, so a missing answer on either side counts as not
// asked.
TEST(AnnualRules, VisualAbilityCondition) {
    for (int imp = -1; imp <= 2; ++imp)
        for (int ind = -1; ind <= 3; ++ind)
            EXPECT_EQ(VisualAbilityAsked(imp, ind), imp == 2 && (ind == 1 || ind == 2))
                << imp << " " << ind;
}

TEST(PrePostSteps, ForwardRefusesIncompletePagesAndKeepsNextByLaterAnswers) {
    Answers a;
    for (const std::string& b : PrePostPageBoxes(0)) a.sel[b] = 1;
    // One gap in the middle of the page is enough for a refusal, even though the page's last box
    // is answered.
    a.sel.erase("cbxPost2");
    WizardStep s = PrePostForward(0, 0, a.lookup());
    EXPECT_TRUE(s.refused);
    // Tests that the optional is empty, not that the page is 0. Page 0 is a valid target, so a
    // refused step has to carry no page at all.
    EXPECT_FALSE(s.mainPage);
    a.sel["cbxPost2"] = 0;  // "0--No Response." is an answer
    s = PrePostForward(0, 0, a.lookup());
    EXPECT_FALSE(s.refused);
    EXPECT_EQ(s.mainPage, 1);
    EXPECT_EQ(s.back, true);
    EXPECT_EQ(s.next, false) << "page 1 not answered yet";
    EXPECT_EQ(s.focus, WizardStep::PageTitle);
    // This one box is enough for Next on page 1, though the other boxes of that page are still
    // unanswered. Entering a page looks at its last answer; leaving it checks the whole page, as
    // the refusal above shows.
    a.sel["cbxPost6"] = 3;
    EXPECT_EQ(PrePostForward(0, 0, a.lookup()).next, true) << "page 1 completed before";

    for (const std::string& b : PrePostPageBoxes(3)) a.sel[b] = 2;
    s = PrePostForward(3, 0, a.lookup());
    EXPECT_EQ(s.mainPage, 4);
    EXPECT_EQ(s.next, true);
    EXPECT_EQ(s.back, true);

    // The second argument is the review choice, which matters on page 4, the completion page: sign
    // leads to page 5 and restart to page 0.
    s = PrePostForward(4, kChoiceSign, a.lookup());
    EXPECT_EQ(s.mainPage, 5);
    EXPECT_EQ(s.next, false);
    EXPECT_EQ(s.back, true);
    EXPECT_EQ(s.focus, WizardStep::SignatureTitle);
    s = PrePostForward(4, kChoiceRestart, a.lookup());
    EXPECT_EQ(s.mainPage, 0);
    EXPECT_EQ(s.back, false);
    // Passes when next holds no value; an optional holding false would fail. EXPECT_EQ(s.next,
    // false) is the opposite check and needs a value that is present.
    EXPECT_FALSE(s.next) << "Next stays as it was";
    s = PrePostForward(5, 0, a.lookup());
    EXPECT_FALSE(s.mainPage || s.next || s.back || s.refused);
}

TEST(PrePostSteps, BackAndChoiceEnter) {
    struct Row {
        int page;
        std::optional<int> to;
        std::optional<bool> next, back;
    };
    // Going back turns Next on, since the page returned to was passed before. Back is switched off
    // on reaching page 0; on page 0 itself there is no move, but Back is still set to false.
    const Row rows[] = {{5, 4, true, std::nullopt},
                        {4, 3, true, std::nullopt},
                        {2, 1, true, std::nullopt},
                        {1, 0, true, false},
                        {0, std::nullopt, std::nullopt, false}};
    for (const Row& r : rows) {
        const WizardStep s = PrePostBack(r.page);
        EXPECT_EQ(s.mainPage, r.to) << r.page;
        EXPECT_EQ(s.next, r.next) << r.page;
        EXPECT_EQ(s.back, r.back) << r.page;
    }
    WizardStep s = PrePostChoiceEnter(kChoiceSign);
    EXPECT_EQ(s.mainPage, 5);
    EXPECT_EQ(s.next, false);
    // Restart through this path sets Next to true, whereas PrePostForward with the same choice
    // leaves Next untouched. The two must not be merged without keeping that difference.
    s = PrePostChoiceEnter(kChoiceRestart);
    EXPECT_EQ(s.mainPage, 0);
    EXPECT_EQ(s.next, true);
    EXPECT_EQ(s.back, false);
    EXPECT_FALSE(PrePostChoiceEnter(-1).mainPage);
}

// The arguments are the zero-based main page (0 is section 1), the page inside the section, the
// review choice and the answers. Unlike the Pre/Post step, this one moves on from a page with no
// answers; the answers of the page being entered decide Next.
TEST(AnnualSteps, ForwardSetsNextByTheNewPage) {
    Answers a;
    // Section 1, page 0 to page 1: the injectable task is unanswered.
    WizardStep s = AnnualForward(0, 0, 0, a.lookup());
    EXPECT_EQ(s.sectionPage, 1);
    EXPECT_FALSE(s.mainPage);
    EXPECT_EQ(s.back, true);
    EXPECT_EQ(s.next, false);
    EXPECT_EQ(s.focus, WizardStep::TaskGroup);
    a.sel["cbxAnnual1g"] = 1;  // N/A completes a skipping task
    EXPECT_EQ(AnnualForward(0, 0, 0, a.lookup()).next, true);
    a.sel["cbxAnnual2f"] = 1;  // but not a plain one
    EXPECT_EQ(AnnualForward(1, 0, 0, a.lookup()).next, false);
    // The task's closing answer completes it even at index 0, and without the boxes between
    // cbxAnnual2f and this one.
    a.sel["cbxAnnual2j"] = 0;
    EXPECT_EQ(AnnualForward(1, 0, 0, a.lookup()).next, true);
    // To the finish page.
    s = AnnualForward(3, 2, 0, a.lookup());
    EXPECT_EQ(s.sectionPage, 3);
    EXPECT_EQ(s.next, true);
    EXPECT_EQ(s.focus, WizardStep::CompletionTitle);
    // Section 6 has a single question page, so page 1 is already its finish page. Finish pages
    // have nothing to answer and get Next at once.
    s = AnnualForward(5, 0, 0, a.lookup());
    EXPECT_EQ(s.sectionPage, 1);
    EXPECT_EQ(s.next, true);
    // On the finish page the review choice decides.
    s = AnnualForward(4, 4, kChoiceSign, a.lookup());
    EXPECT_EQ(s.mainPage, kAnnualSignaturePage);
    EXPECT_FALSE(s.sectionPage);
    EXPECT_EQ(s.back, true);
    EXPECT_EQ(s.next, false);
    EXPECT_EQ(s.focus, WizardStep::SignatureTitle);
    // Restart stays in the current section: the section page goes to 0 and mainPage holds no
    // value, unlike the Pre/Post restart, which changes the main page.
    s = AnnualForward(1, 5, kChoiceRestart, a.lookup());
    EXPECT_EQ(s.sectionPage, 0);
    EXPECT_FALSE(s.mainPage);
    EXPECT_EQ(s.back, false);
    EXPECT_EQ(s.next, true);
    // Page 4 of section 2 is a question page, not the finish page.
    EXPECT_EQ(AnnualForward(1, 4, kChoiceSign, a.lookup()).sectionPage, 5);
    s = AnnualForward(kAnnualSignaturePage, 0, 0, a.lookup());
    EXPECT_FALSE(s.mainPage || s.sectionPage || s.next || s.back);
}

// The section is counted from 1 here, while AnnualForward and AnnualBack take a main page counted
// from 0. Prior training 1 also needs a training type; prior training 2 completes the page alone.
TEST(AnnualSteps, PageCompleteForSectionSix) {
    Answers a;
    EXPECT_FALSE(AnnualPageComplete(6, 0, a.lookup()));
    a.sel["cbxAnnual6a"] = 1;
    EXPECT_FALSE(AnnualPageComplete(6, 0, a.lookup()));
    a.sel["cbxAnnual6b"] = 0;
    EXPECT_TRUE(AnnualPageComplete(6, 0, a.lookup()));
    a.sel.erase("cbxAnnual6b");
    a.sel["cbxAnnual6a"] = 2;
    EXPECT_TRUE(AnnualPageComplete(6, 0, a.lookup()));
}

TEST(AnnualSteps, BackByTheSectionTable) {
    struct Row {
        const char* name;
        int mainPage, sectionPage;
        std::map<std::string, int> sel;
        std::optional<int> toMain, toSection;
        // Next becomes true when the task on the current page has its closing answer or a skipping
        // N/A, and otherwise stays nullopt. It is never set to false here. Back becomes false when
        // the step ends on page 0.
        std::optional<bool> next, back;
    };
    const Row rows[] = {
        {"section 1 to page 0 with oral satisfaction",
         0,
         1,
         {{"cbxAnnual1f", 0}},
         std::nullopt,
         0,
         true,
         false},
        {"section 1 injectable N/A",
         0,
         2,
         {{"cbxAnnual1g", 1}},
         std::nullopt,
         1,
         true,
         std::nullopt},
        {"section 1 nothing answered", 0, 2, {}, std::nullopt, 1, std::nullopt, std::nullopt},
        {"section 2 internet N/A", 1, 5, {{"cbxAnnual2p", 1}}, std::nullopt, 4, true, std::nullopt},
        {"section 2 writing N/A is no reason",
         1,
         1,
         {{"cbxAnnual2a", 1}},
         std::nullopt,
         0,
         std::nullopt,
         false},
        {"section 3 street satisfaction",
         2,
         3,
         {{"cbxAnnual3o", 2}},
         std::nullopt,
         2,
         true,
         std::nullopt},
        {"section 4 other section answered",
         3,
         1,
         {{"cbxAnnual5e", 2}},
         std::nullopt,
         0,
         std::nullopt,
         false},
        {"section 5 home maintenance",
         4,
         4,
         {{"cbxAnnual5t", 1}},
         std::nullopt,
         3,
         true,
         std::nullopt},
        {"section 6 never", 5, 1, {{"cbxAnnual6a", 2}}, std::nullopt, 0, std::nullopt, false},
        {"section 1 on page 0",
         0,
         0,
         {{"cbxAnnual1f", 0}},
         std::nullopt,
         std::nullopt,
         true,
         false},
        {"signature page to finish page", 6, 0, {}, 2, 3, true, std::nullopt},
    };
    for (const Row& r : rows) {
        Answers a{r.sel};
        // The third argument is the section being signed, counted from 1, and matters on the
        // signature page: 3 gives main page 2 and that section's finish page 3. The other rows
        // pass the same 3 although they sit in different sections.
        const WizardStep s = AnnualBack(r.mainPage, r.sectionPage, 3, a.lookup());
        EXPECT_EQ(s.mainPage, r.toMain) << r.name;
        EXPECT_EQ(s.sectionPage, r.toSection) << r.name;
        EXPECT_EQ(s.next, r.next) << r.name;
        EXPECT_EQ(s.back, r.back) << r.name;
    }
    // Section 0 means no section is being signed, so there is no finish page to return to.
    const WizardStep none = AnnualBack(kAnnualSignaturePage, 0, 0, Answers{}.lookup());
    EXPECT_FALSE(none.mainPage || none.sectionPage || none.next);
}

// Sign leaves Back untouched and restart leaves Next untouched, so both are checked for an absent
// value. AnnualForward sets them in the same situations.
TEST(AnnualSteps, ChoiceEnter) {
    WizardStep s = AnnualChoiceEnter(kChoiceSign);
    EXPECT_EQ(s.mainPage, kAnnualSignaturePage);
    EXPECT_EQ(s.next, false);
    EXPECT_FALSE(s.back);
    s = AnnualChoiceEnter(kChoiceRestart);
    EXPECT_EQ(s.sectionPage, 0);
    EXPECT_EQ(s.back, false);
    EXPECT_FALSE(s.next);
}

// What a Cancel would drop unsigned: only the answers of the interview in hand count, so
// that an Annual review continued after a stored section asks only for the new section.
TEST(UnsignedAnswers, OnlyAnswersNoSignatureStoredCount) {
    struct Row {
        const char* name;
        const char* type;
        int section;
        std::map<std::string, int> answered;
        // Counts as an answer in section 1, where it is typed. The row for section 2 carries "old"
        // and still expects false.
        std::string description;
        bool unsigned_;
    };
    const Row rows[] = {
        {"Pre/Post untouched", "R", 1, {}, "", false},
        {"Pre/Post first box", "R", 1, {{"cbxPre1", 0}}, "", true},
        {"Pre/Post last box only", "R", 1, {{"cbxPost13", 2}}, "", true},
        {"Pre/Post: Annual boxes are not its answers", "R", 1, {{"cbxAnnual1a", 1}}, "", false},
        {"Annual section 1 untouched", "A", 1, {}, "", false},
        {"Annual screening answered", "A", 1, {{"cbxAnnual1a", 0}}, "", true},
        {"Annual description typed", "A", 1, {}, "asthma", true},
        {"Annual satisfaction of section 1", "A", 1, {{"cbxAnnual1p", 3}}, "", true},
        // Section 1 was stored before section 2 was reached: its boxes still hold their
        // answers, but nothing of section 2 would be lost.
        {"Annual section 2 after a stored section 1",
         "A",
         2,
         {{"cbxAnnual1a", 1}, {"cbxAnnual1b", 2}},
         "old",
         false},
        {"Annual section 2 answered", "A", 2, {{"cbxAnnual2a", 1}}, "", true},
        {"Annual section 5 last task", "A", 5, {{"cbxAnnual5t", 0}}, "", true},
        {"Annual section 6 prior training", "A", 6, {{"cbxAnnual6a", 1}}, "", true},
        {"Annual section 6 training type", "A", 6, {{"cbxAnnual6b", 1}}, "", true},
        {"Annual section 6, section 5 answered before", "A", 6, {{"cbxAnnual5a", 1}}, "", false},
        {"Annual with no section", "A", 0, {{"cbxAnnual2a", 1}}, "", false},
        {"unknown review type", "X", 1, {{"cbxPre1", 0}}, "", false},
    };
    for (const Row& r : rows) {
        AnswerSnapshot s;
        // The last two members are the same for each box, so the result can depend on the index
        // alone.
        for (const auto& [box, index] : r.answered) s.boxes[box] = BoxState{index, "x", true};
        // A box that is listed but has no selection is no answer.
        s.boxes["cbxPre2"] = BoxState{-1, "", true};
        // Set after the loop, so these two entries would overwrite a row's own answer for the same
        // box. New rows should answer other boxes.
        s.boxes["cbxAnnual2b"] = BoxState{-1, "", true};
        s.description = r.description;
        EXPECT_EQ(HasUnsignedAnswers(r.type, r.section, s), r.unsigned_) << r.name;
    }
}

TEST(WizardPlaces, PageSectionAndName) {
    struct Row {
        const char* name;
        std::optional<WizardPlace> place;
        std::string text;
    };
    const Row rows[] = {
        {"Pre/Post first page", PrePostPlace(0), "Living Skills, page 1 of 6"},
        {"Pre/Post second page", PrePostPlace(1), "Orientation & Mobility, page 2 of 6"},
        {"Pre/Post last question page", PrePostPlace(3), "Manual Skills, page 4 of 6"},
        {"Pre/Post completion", PrePostPlace(4), "Completion, page 5 of 6"},
        {"Pre/Post signature", PrePostPlace(5), "Electronic Signature, page 6 of 6"},
        {"Annual section 1 first page", AnnualPlace(0, 0, 1),
         "Section 1 of 6: Other Health Problems, page 1 of 5"},
        {"Annual section 3 second page", AnnualPlace(2, 1, 3),
         "Section 3 of 6: Orientation & Mobility, page 2 of 5"},
        {"Annual section 2 finish page", AnnualPlace(1, 5, 2),
         "Section 2 of 6: Living Skills, page 6 of 7"},
        {"Annual section 6 question page", AnnualPlace(5, 0, 6),
         "Section 6 of 6: Blind Rehabilitation Experience, page 1 of 3"},
        // The signature page belongs to the section being signed.
        {"Annual signature of section 4", AnnualPlace(6, 0, 4),
         "Section 4 of 6: Visual Skills, page 5 of 5"},
    };
    for (const Row& r : rows) {
        // ASSERT, not EXPECT, because the next line dereferences the optional. A failure ends the
        // test, so later rows are not run.
        ASSERT_TRUE(r.place) << r.name;
        EXPECT_EQ(r.place->text(), r.text) << r.name;
    }
    // Pages that do not exist have no place.
    EXPECT_FALSE(PrePostPlace(-1));
    EXPECT_FALSE(PrePostPlace(6));
    EXPECT_FALSE(AnnualPlace(7, 0, 1));
    // Section 1 counts 5 pages, but its own pages are 0 to 3. The fifth is the signature page,
    // which is reached as main page 6 and not as section page 4.
    EXPECT_FALSE(AnnualPlace(0, 4, 1));
    EXPECT_FALSE(AnnualPlace(6, 0, 0));
    const std::optional<WizardPlace> p = AnnualPlace(2, 1, 3);
    // Places count from 1 for display: main page 2 and section page 1 become section 3, page 2.
    // The total includes the finish and signature pages, so 5 means three question pages.
    EXPECT_EQ(p->section, 3);
    EXPECT_EQ(p->sections, 6);
    EXPECT_EQ(p->page, 2);
    EXPECT_EQ(p->pages, 5);
}
