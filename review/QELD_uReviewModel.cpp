/*
 * Holds the fixed wording of the Pre/Post and Annual questionnaires and turns it into control
 * names, question texts, answer codes and status rows. The task tables are the source: the box
 * orders, page lookups and name lookups are derived from them, so a new or moved task changes
 * those results too. Tables and box orders are function-local statics, built on first use and
 * handed out by const reference, so pointers into them stay valid while the program runs. Box
 * names are computed from a task's number or letter and read back the same way, which makes the
 * numbering part of the data.
 */
#include "review/QELD_uReviewModel.h"

#include <cctype>

namespace qeld {

// The code must match exactly. Any other value, including an empty one, gives an empty label,
// which a caller can test for instead of an error.
std::string ReviewTypeLabel(std::string_view code) {
    if (code == kReviewPrePost) return "Pre/Post";
    if (code == kReviewAnnual) return "Annual";
    return {};
}

// Follows the same rule as ReviewTypeLabel: an exact match or an empty string, so a status added
// elsewhere shows as blank until it gets a line here.
std::string RecordStatusLabel(std::string_view code) {
    if (code == kStatusIncomplete) return "Incomplete";
    if (code == kStatusComplete) return "Complete";
    if (code == kStatusPartial) return "Partial";
    return {};
}

// In each list an item's position equals the number before its "--": "3--satisfied." stands at
// index 3 of the satisfaction list. A selection index and the code that AnswerCode reads from the
// text are therefore the same number. Inserting or reordering items without renumbering them would
// break that match, as would dropping the "0--No Response" entry that keeps the positions in step.
const std::vector<std::string>& ScaleItems(Scale scale) {
    static const std::vector<std::string> assistance = {
        "0--No Response.", "1--a great deal of assistance.", "2--a little assistance.",
        "3--no assistance, or independently."};
    static const std::vector<std::string> frequency = {
        "0--No Response",           "1--N/A",
        "2--About every 6 months.", "3--About once a month.",
        "4--About once a week.",    "5--On a daily basis."};
    static const std::vector<std::string> importance = {"0--No Response", "1--N--not important.",
                                                        "2--Y--is important."};
    // Has the same four texts as the Pre/Post assistance list but is a separate object, so a
    // change of wording in one does not reach the other.
    static const std::vector<std::string> independence = {
        "0--No Response", "1--a great deal of assistance.", "2--a little assistance.",
        "3--no assistance, or independently."};
    static const std::vector<std::string> visual = {
        "0--No Response", "1--V--due to visual ability.",
        "2--O--is due to factors other than visual ability."};
    static const std::vector<std::string> satisfaction = {
        "0--No Response", "1--completely dissatisfied.", "2--dissatisfied.", "3--satisfied.",
        "4--completely satisfied."};
    static const std::vector<std::string> medical = {"0--No Response", "1--No", "2--Yes"};
    static const std::vector<std::string> prior = {"0--No Response", "1--NX", "2--Non NX",
                                                   "3--None"};
    static const std::vector<std::string> training = {
        "0--No Response", "1--Regular inpatient", "2--CAT", "3--Dual", "4--Other", "5--None"};
    switch (scale) {
        case Scale::PrePostAssistance:
            return assistance;
        case Scale::Frequency:
            return frequency;
        case Scale::Importance:
            return importance;
        case Scale::Independence:
            return independence;
        case Scale::VisualAbility:
            return visual;
        case Scale::Satisfaction:
            return satisfaction;
        case Scale::MedicalCondition:
            return medical;
        case Scale::PriorTraining:
            return prior;
        case Scale::TrainingType:
            return training;
    }
    return medical;  // not reached: every enumerator is handled above
}

// Takes the digits before the first "--", so later dashes do not matter: "2--Y--is important."
// gives 2. A text without "--", with nothing before it, or with something other than an optional
// minus sign and digits there gives answer::kNone. Blanks are not skipped, so " 2--x" gives kNone
// as well.
int AnswerCode(std::string_view itemText) {
    const size_t dashes = itemText.find("--");
    if (dashes == std::string_view::npos) return answer::kNone;
    std::string_view number = itemText.substr(0, dashes);
    bool negative = false;
    // The sign is cut off before the length check, so it does not count as one of the six digits.
    // "-1--x" first yields "-1", then "1" with the negative mark set.
    if (!number.empty() && number.front() == '-') {
        negative = true;
        number.remove_prefix(1);
    }
    // Six digits are at most 999999, which fits an int of 32 bits, so the sum below cannot
    // overflow. The empty test catches a text that starts with "--".
    if (number.empty() || number.size() > 6) return answer::kNone;
    int value = 0;
    for (char c : number) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold for characters outside ASCII.
        if (!std::isdigit(static_cast<unsigned char>(c))) return answer::kNone;
        // Each digit shifts the earlier ones up one decimal place: for "12" the value goes from 0
        // to 1 and then to 1 * 10 + 2 = 12.
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The flow rules receive the review choice as a position, so the order of these two items carries
// meaning: index 0 leads on to the signature, index 1 back to the beginning. Rewording an item is
// harmless to that; swapping them is not.
const std::vector<std::string>& ReviewChoiceItems() {
    static const std::vector<std::string> items = {
        "Go forward to the electronic signature page to save the review onto Morva.",
        "Go back and review the interview from the beginning."};
    return items;
}

// ---- Pre/Post ----

const std::array<PrePostArea, 4>& PrePostAreas() {
    // Entries stand in page order, so an area's index equals its page number. The last two values
    // are the first task number and the number of tasks, and must agree with PrePostTasks: page 3
    // starts at task 10 and has 4 tasks, 10 to 13. The outer braces belong to std::array, the
    // inner ones to the array inside it.
    static const std::array<PrePostArea, 4> areas = {{
        {0, "Living Skills", "Living Skills Section", 1, 3},
        {1, "Orientation & Mobility", "Orientation and Mobility Section", 4, 3},
        {2, "Visual Skills", "Visual Skills Section", 7, 3},
        {3, "Manual Skills", "Manual Skills Section", 10, 4},
    }};
    return areas;
}

const std::array<PrePostTask, 13>& PrePostTasks() {
    // The first value is the task number, running from 1 to 13 through the questionnaire, and the
    // second is its page. The printed question numbers start again on each page, two per task:
    // task 11 is the second task of page 3, so its questions are 3 (Pre) and 4 (Post). Moving a
    // task to another page therefore means renumbering its labels and questions and adjusting the
    // counts in PrePostAreas.
    static const std::array<PrePostTask, 13> tasks = {{
        {1, 0, "TASK: Communicated in writing", "1. Pre: ", "2. Post: ",
         "1. Before your blind rehabilitation experience, how independently were you able to "
         "communicate in writing (such as handwriting, typewriting, or word processing):  Were "
         "you able to write with?",
         "2. Since your blind rehabilitation experience how independently are you able to "
         "communicate in writing (such as handwriting, typewriting, or word processing):  Are "
         "you able to write with?"},
        {2, 0, "TASK:  Paid your own bills", "3. Pre: ", "4. Post: ",
         "3. Before your blind rehabilitation experience how independently could you pay your "
         "own bills (write check):  Were you able to pay your own bills with?",
         "4. Since your blind rehabilitation experience how independently can you pay your own "
         "bills:  Are you able to pay your own bills with?"},
        {3, 0, "TASK:  Measured using common kitchen measuring devices", "5. Pre: ", "6. Post: ",
         "5. Before your blind rehabilitation experience how independently could you measure "
         "using common kitchen measuring devices (measuring cups or spoons):  Were you able to "
         "measure with common kitchen measuring devices with?",
         "6. Since your blind rehabilitation experience how independently can you measure using "
         "common kitchen measuring devices (measuring cups or spoons):  Are you able to measure "
         "with common kitchen measuring devices with?"},
        {4, 1, "TASK:  Generally avoided obstacles while walking", "1. Pre: ", "2. Post: ",
         "1. Before your blind rehabilitation experience how independently could you generally "
         "avoid obstacles while walking (such as potholes, broken sidewalks, out of place toys "
         "or furniture, etc.):  Were you able to avoid obstacles while walking with?",
         "2. Since your blind rehabilitation experience how independently can you generally "
         "avoid obstacles while walking (obstacles such as potholes, broken sidewalks, out of "
         "place toys or furniture, etc.):  Are you able to avoid obstacles while walking with?"},
        {5, 1, "TASK:  Familiarized yourself to a new area(s)", "3. Pre: ", "4. Post: ",
         "3. Before your blind rehabilitation experience how independently could you "
         "familiarize yourself to a new area(s) --(such as a new grocery store, an unfamiliar "
         "doctor's office, etc.):  Were you able to familiarize yourself to new areas with?",
         "4. Since your blind rehabilitation experience how independently can you familiarize "
         "yourself to a new area(s) -- (such as new grocery store, an unfamiliar doctor's "
         "office, etc.):  Are you able to familiarize yourself to new areas with?"},
        {6, 1, "TASK:  Crossed a street with a traffic light", "5. Pre: ", "6. Post: ",
         "5. Before your blind rehabilitation experience how independently could you cross a "
         "street with a traffic light:  Were you able to cross a street that has a traffic "
         "light with?",
         "6. Since your blind rehabilitation experience how independently can you cross a "
         "street with a traffic light:  Are you able to cross a street that has a traffic light "
         "with?"},
        {7, 2, "TASK:  Watched television comfortably", "1. Pre: ", "2. Post: ",
         "1. Before your blind rehabilitation experience how independently could you watch "
         "television comfortably (change the channels, find the desired programs, etc.):  Were "
         "you able to watch television with?",
         "2. Since your blind rehabilitation experience how independently can you watch "
         "television comfortably  (change the channels, find the desired programs, etc.):  Are "
         "you able to watch television with?"},
        {8, 2, "TASK:  Read a magazine, newspaper article or book", "3. Pre: ", "4. Post: ",
         "3. Before your blind rehabilitation experience how independently could you read a "
         "magazine, newspaper article or book:  Were you able to read a magazine, newspaper "
         "article or book with?",
         "4. Since your blind rehabilitation experience how independently can you read a "
         "magazine, newspaper article or book:  Are you able to read a magazine, newspaper "
         "article or book with?"},
        {9, 2, "TASK:  Read mail", "5. Pre: ", "6. Post: ",
         "5. Before your blind rehabilitation experience how independently could you read mail "
         "(such as letters or bills):  Were you able to read mail with?",
         "6. Since your blind rehabilitation experience how independently can you read mail "
         "(such as letters or bills):  Are you able to read mail with?"},
        {10, 3, "TASK:  Assembled something", "1. Pre: ", "2. Post: ",
         "1. Before your blind rehabilitation experience how independently could you assemble "
         "something (such as a toy or furniture):  Were you able to assemble something with?",
         "2. Since your blind rehabilitation experience how independently can you assemble "
         "something (such as a toy or furniture):  Are you able to assemble something with?"},
        {11, 3, "TASK:  Measured the size of something", "3. Pre: ", "4. Post: ",
         "3. Before your blind rehabilitation experience how independently could you measure "
         "the size of something (using a ruler, tape measure, click ruler, etc.):  Were you able "
         "to measure the size of something with?",
         "4. Since your blind rehabilitation experience how independently can you measure the "
         "size of something (using a ruler, tape measure, click ruler, etc.):  Are you able to "
         "measure the size of something with?"},
        {12, 3, "TASK:  Organized your supplies", "5. Pre: ", "6. Post: ",
         "5. Before your blind rehabilitation experience how independently could you organize "
         "your supplies, tools or kitchen utensils:  Were you able to organize your supplies, "
         "tools or kitchen utensils with?",
         "6. Since your blind rehabilitation experience how independently can you organize "
         "your supplies, tools or kitchen utensils:  Are you able to organize your supplies, "
         "tools or kitchen utensils with?"},
        {13, 3, "TASK:  Performed home maintenance", "7. Pre: ", "8. Post: ",
         "7. Before your blind rehabilitation experience how independently could you perform "
         "home maintenance (such as changing a light bulb, paint something):  Were you able to "
         "perform home maintenance with?",
         "8. Since your blind rehabilitation experience how independently can you perform home "
         "maintenance (such as changing a light bulb, paint something):  Are you able to "
         "perform home maintenance with?"},
    }};
    return tasks;
}

// Task 4 gives "cbxPre4" or "cbxPost4". The task number is not checked, so the caller has to pass
// one that exists in PrePostTasks.
std::string PrePostBoxName(int task, bool post) {
    return (post ? "cbxPost" : "cbxPre") + std::to_string(task);
}

// Lists the 26 boxes in interview order, Pre before Post within a task: cbxPre1, cbxPost1, cbxPre2
// and so on. It ends with cbxPost13, the box the flow rules treat as the end of the chain, so the
// order of the task table decides the order of answering.
const std::vector<std::string>& PrePostBoxOrder() {
    // The lambda is called on the spot, so the list is built once, during the initialization of
    // the static, and can be const afterwards.
    static const std::vector<std::string> order = [] {
        std::vector<std::string> v;
        for (const PrePostTask& t : PrePostTasks()) {
            v.push_back(PrePostBoxName(t.number, false));
            v.push_back(PrePostBoxName(t.number, true));
        }
        return v;
    }();
    return order;
}

// Keeps the table's order, so page 0 gives cbxPre1, cbxPost1 up to cbxPost3. Pages without
// questions, such as completion (4) and signature (5), give an empty list, and a loop over the
// result then simply does nothing.
std::vector<std::string> PrePostPageBoxes(int page) {
    std::vector<std::string> boxes;
    for (const PrePostTask& t : PrePostTasks())
        if (t.page == page) {
            boxes.push_back(PrePostBoxName(t.number, false));
            boxes.push_back(PrePostBoxName(t.number, true));
        }
    return boxes;
}

// ---- Annual ----

const std::array<AnnualSection, 6>& AnnualSections() {
    // Section n must stand at index n - 1, because FindAnnualSection looks it up by position. The
    // number before the page control name counts the question pages and matches the tasks in
    // AnnualTasks, for example 5 for section 2; section 6 has one page but no tasks there. With a
    // single question page, section 6 leaves its "(continued)" text empty. The doubled "&&" is how
    // a Windows caption shows one ampersand; a single one would mark a shortcut letter.
    static const std::array<AnnualSection, 6> sections = {{
        {1, "1. OTHER HEALTH PROBLEMS", "", "Other Health Problems", "Other Health Problems", 3,
         "PCSection1", "Other Health Problems Screen", "Other Health Problems (continued) Screen",
         "Other Health Problems Completion Screen"},
        {2, "2. LIVING SKILLS", "2. Living Skills", "Living Skills", "Living Skills", 5,
         "PCSection2", "Living Skills Screen", "Living Skills (continued) Screen",
         "Living Skills Completion Screen"},
        {3, "3. ORIENTATION AND MOBILITY", "3. Orientation & Mobility", "Orientation & Mobility",
         "Orientation and Mobility", 3, "PCSection3", "Orientation && Mobility Screen",
         "Orientation && Mobility (continued) Screen", "Orientation && Mobility Completion Screen"},
        {4, "4. VISUAL SKILLS", "4. Visual Skills", "Visual Skills", "Visual Skills", 3,
         "PCSection4", "Visual Skills Screen", "Visual Skills (continued) Screen",
         "Visual Skills Completion Screen"},
        {5, "5. MANUAL SKILLS", "5. Manual Skills", "Manual Skills", "Manual Skills", 4,
         "PCSection5", "Manual Skills Screen", "Manual Skills (continued) Screen",
         "Manual Skills Completion Screen"},
        {6, "6. BLIND REHABILITATION EXPERIENCE", "6. Blind Rehabilitation Experience",
         "Blind Rehabilitation Experience", "Blind Rehabilitation Experience", 1, "PCSection6",
         "Blind Rehabilitation Experience Screen", "",
         "Blind Rehabilitation Experience Completion Screen"},
    }};
    return sections;
}

// Numbers outside 1 to 6 give a null pointer instead of reading past the array, so callers with an
// unchecked number must test the result. The pointer refers to the static table and must not be
// deleted.
const AnnualSection* FindAnnualSection(int number) {
    if (number < 1 || number > 6) return nullptr;
    return &AnnualSections()[number - 1];
}

// Accepts exactly one character from '1' to '6'; "", "03" and " 3" give null. The length is tested
// first, so the first character is never read from an empty text.
const AnnualSection* FindAnnualSection(std::string_view numberText) {
    if (numberText.size() != 1 || numberText[0] < '1' || numberText[0] > '6') return nullptr;
    return FindAnnualSection(numberText[0] - '0');
}

// The tasks of sections 1 to 5, in section and page order; section 6 has none, since its two
// questions have box names of their own. The letter in each entry names the task's first box, and
// the task takes five letters from there. Within a section the first letters must lie at least
// five apart: section 2 uses a, f, k, p and u, so its last task ends at y and a sixth would run
// past z. Overlapping ranges would make AnnualTaskOfBox return the earlier task.
const std::vector<AnnualTask>& AnnualTasks() {
    static const std::vector<AnnualTask> tasks = {
        {1, 0, "TASK: Can Veteran self-administer oral medications", 'b', true,
         "TASK:  Can Veteran self-administer oral medications:  Respond to questions below.",
         "do you self-administer oral medication", "self-administering oral medications",
         "self-administer oral medications", "self-administer oral medications", true},
        {1, 1, "TASK:  Can Veteran self-administer injectable medications", 'g', true,
         "TASK:  Can Veteran self-administer injectable medications:  Respond to questions "
         "below.",
         "do you self-administer injectable medication",
         "self-administering injectable medications", "self-administer injectable medications",
         "self-administer injectable medications", true},
        {1, 2, "TASK:  Can Veteran monitor blood sugar", 'l', true,
         "TASK:  Can Veteran monitor blood sugar:  Respond to questions below.",
         "do you self-monitor blood sugar", "self-monitoring blood sugar",
         "self-monitor your blood sugar", "self-monitor your blood sugar level", true},
        {2, 0, "TASK: Communicated in writing", 'a', false,
         "TASK: Communicated in writing (such as handwriting, typewriting, or word processing):  "
         "Respond to questions below.",
         "have you communicated in writing", "communicating in writing", "communicate in writing",
         "communicate in writing", false},
        {2, 1, "TASK:  Paid your own bills", 'f', false,
         "TASK:  Paid your own bills:  Respond to questions below.", "have you paid your own bills",
         "paying your own bills", "pay your own bills", "pay your own bills", false},
        {2, 2, "TASK:  Measured using common kitchen measuring devices", 'k', false,
         "TASK:  Measured using common kitchen measuring devices (cups/spoons etc.):  Respond to "
         "questions below.",
         "have you measured using common kitchen measuring devices",
         "measuring using common kitchen measuring devices",
         "measure with common kitchen measuring devices",
         "measure using common kitchen measuring devices", true},
        {2, 3, "TASK:  Used the internet", 'p', true,
         "TASK:  Used the internet:  Respond to questions below.", "have you used the internet",
         "using the internet", "use the internet", "use the internet", true},
        {2, 4, "TASK:  Used e-mail", 'u', true, "TASK:  Used e-mail:  Respond to questions below.",
         "have you used e-mail", "using e-mail", "use e-mail", "communicate in e-mail", true},
        {3, 0, "TASK:  Generally avoided obstacles while walking", 'a', false,
         "TASK:  Generally avoided obstacles while walking:  Respond to questions below.",
         "do you generally avoid obstacles while walking (obstacles such as potholes, broken "
         "sidewalks, out of place household items or furniture, etc.)",
         "avoiding obstacles while walking", "avoid obstacles while walking",
         "avoid obstacles while walking", false},
        {3, 1, "TASK:  Familiarized yourself to a new area(s)", 'f', false,
         "TASK:  Familiarized yourself to a new area(s):  Respond to questions below.",
         "have you familiarized yourself to a new area (such as a new grocery store, or an "
         "unfamiliar doctor's office, etc.)",
         "familiarizing yourself to a new area", "familiarize yourself to a new area",
         "familiarize yourself to a new area", true},
        {3, 2, "TASK:  Crossed a street with a traffic light", 'k', false,
         "TASK:  Crossed a street with a traffic light:  Respond to questions below.",
         "have you crossed a street with a traffic light", "crossing a street with a traffic light",
         "cross a street that has a traffic light", "cross a street that has a traffic light",
         true},
        {4, 0, "TASK:  Watched television comfortably", 'a', false,
         "TASK:  Watched television comfortably:  Respond to questions below.",
         "have you watched television comfortably (change the channels, find the desired "
         "program, etc.)",
         "watching television comfortably", "watch television", "watch television comfortably",
         true},
        {4, 1, "TASK:  Read a magazine, newspaper article or book", 'f', false,
         "TASK:  Read a magazine, newspaper article or book:  Respond to questions below.",
         "do you read a magazine, newspaper article or book",
         "reading a magazine, newspaper article or book",
         "read a magazine, newspaper article or book", "read a magazine, newspaper article or book",
         true},
        {4, 2, "TASK:  Read mail", 'k', false,
         "TASK:  Read mail (such as letters or bills):  Respond to questions below.",
         "have you read mail", "reading mail", "read mail", "read mail", true},
        {5, 0, "TASK:  Assembled something", 'a', false,
         "TASK:  Assembled something (such as a toy or furniture):  Respond to questions below.",
         "have you assembled something", "assembling something", "assemble something",
         "assemble something", false},
        {5, 1, "TASK:  Measured the size of something", 'f', false,
         "TASK:  Measured the size of something:  Respond to questions below.",
         "do you measure the size of something (using a ruler, tape measure, click ruler, etc.)",
         "measuring the size of something", "measure the size of something",
         "measure the size of something", true},
        {5, 2, "TASK:  Organized your supplies", 'k', false,
         "TASK:  Organized your supplies, tools or kitchen utensils:  Respond to questions "
         "below.",
         "have you organized your supplies, tools or kitchen utensils",
         "organizing your supplies, tools or kitchen utensils",
         "organize your supplies, tools or kitchen utensils",
         "organize your supplies, tools or kitchen utensils", true},
        {5, 3, "TASK:  Performed home maintenance", 'p', false,
         "TASK:  Performed home maintenance (such as changing a light bulb, paint something):  "
         "Respond to questions below.",
         "have you performed home maintenance", "performing home maintenance",
         "perform home maintenance", "perform home maintenance", true},
    };
    return tasks;
}

// The pointers lead into the static table, so they remain valid but are not owned by the caller.
// They come in page order because the table is sorted that way. Section 6 and unknown sections
// give an empty list.
std::vector<const AnnualTask*> AnnualTasksOf(int section) {
    std::vector<const AnnualTask*> out;
    for (const AnnualTask& t : AnnualTasks())
        if (t.section == section) out.push_back(&t);
    return out;
}

// No two entries share a section and page, so the first match is the only one. Null means the page
// has no task, as on section 2's page 5, which follows its question pages 0 to 4, or anywhere in
// section 6; callers must allow for that.
const AnnualTask* AnnualTaskOnPage(int section, int page) {
    for (const AnnualTask& t : AnnualTasks())
        if (t.section == section && t.page == page) return &t;
    return nullptr;
}

// Section 2 and letter 'g' give "cbxAnnual2g". AnnualTaskOfBox expects exactly one digit and one
// letter after the prefix, so sections must stay single-digit for names to be read back.
std::string AnnualBoxName(int section, char letter) {
    return "cbxAnnual" + std::to_string(section) + letter;
}

// Items count from 1, hence the - 1: the bills task starts at 'f', so its item 3 is 'f' + 2 = 'h'
// and the box "cbxAnnual2h". The item must be 1 to 5, because a larger one would name a box of the
// next task. The cast turns the int sum back into a character; without it the sum would be an int.
std::string AnnualTaskBox(const AnnualTask& task, int item) {
    return AnnualBoxName(task.section, static_cast<char>(task.firstLetter + item - 1));
}

// The reverse of AnnualTaskBox: finds the task and, if item is not null, stores the item number
// from 1 to 5. On a null result *item is left unchanged, so a caller must check the pointer before
// using the number.
const AnnualTask* AnnualTaskOfBox(std::string_view box, int* item) {
    constexpr std::string_view prefix = "cbxAnnual";
    // The name must be the nine-character prefix plus exactly two characters. This check also
    // makes the two index reads below stay inside the text.
    if (box.size() != prefix.size() + 2 || box.substr(0, prefix.size()) != prefix) return nullptr;
    // The character need not be a digit: any other one gives a number that no entry's section has,
    // so the search ends with null.
    const int section = box[prefix.size()] - '0';
    const char letter = box[prefix.size() + 1];
    for (const AnnualTask& t : AnnualTasks())
        if (t.section == section && letter >= t.firstLetter && letter < t.firstLetter + 5) {
            if (item) *item = letter - t.firstLetter + 1;
            return &t;
        }
    return nullptr;
}

// Tells which answer list belongs to an Annual box. The three boxes outside the five-item pattern
// are compared by name first; the rest are resolved through their task. False means the name is no
// answer box, and *scale is then left as it was. Passing null for scale turns the call into a
// plain test of the name.
bool AnnualBoxScale(std::string_view box, Scale* scale) {
    Scale s;
    int item = 0;
    if (box == kScreeningBox) {
        s = Scale::MedicalCondition;
    } else if (box == kPriorTrainingBox) {
        s = Scale::PriorTraining;
    } else if (box == kTrainingTypeBox) {
        s = Scale::TrainingType;
    } else if (AnnualTaskOfBox(box, &item)) {
        // Entries follow the item numbers 1 to 5, so their order must match the box letters. The
        // index is in range because AnnualTaskOfBox has just succeeded and set item: "cbxAnnual2j"
        // is item 5 and gives Satisfaction.
        static constexpr Scale byItem[] = {Scale::Frequency, Scale::Importance, Scale::Independence,
                                           Scale::VisualAbility, Scale::Satisfaction};
        s = byItem[item - 1];
    } else {
        return false;
    }
    if (scale) *scale = s;
    return true;
}

// Interview order: the screening box, five boxes for each of the 18 tasks, then prior training and
// training type, 93 names in total. The task part follows the table, so a new task adds its five
// boxes here by itself.
const std::vector<std::string>& AnnualBoxOrder() {
    static const std::vector<std::string> order = [] {
        std::vector<std::string> v{kScreeningBox};
        for (const AnnualTask& t : AnnualTasks())
            for (int item = 1; item <= 5; ++item) v.push_back(AnnualTaskBox(t, item));
        v.push_back(kPriorTrainingBox);
        v.push_back(kTrainingTypeBox);
        return v;
    }();
    return order;
}

// Builds the question from a fixed frame and the task's phrases, so a phrase must fit its frame
// grammatically: "have you read mail" becomes "1. FREQUENCY:  How often have you read mail?". An
// item outside 1 to 5 gives an empty text.
std::string AnnualQuestionText(const AnnualTask& task, int item) {
    switch (item) {
        case kFrequency:
            return std::string("1. FREQUENCY:  How often ") + task.frequencyPhrase + "?";
        case kImportance:
            // The writing task's text has two blanks after the number.
            return std::string(task.section == 2 && task.page == 0 ? "2.  IMPORTANCE:"
                                                                   : "2. IMPORTANCE:") +
                   "  Do you feel " + task.importancePhrase + " is important?";
        case kIndependence:
            // The sentence stops at "with" because the answer items complete it, as in "with"
            // followed by "a little assistance.".
            return std::string("3. INDEPENDENCE:  Are you able to ") + task.independencePhrase +
                   " with" + (task.section == 1 ? "?" : ":");
        case kVisualAbility:
            // The task's flag picks between two wordings that differ only in capitals and the
            // closing question mark. This is text alone; whether item 4 is asked is decided by
            // VisualAbilityAsked.
            return task.visualFormA ? "4. If INDEPENDENCE = 1 or 2 and IMPORTANCE is Yes, is "
                                      "this due to patient's visual ability?"
                                    : "4. If INDEPENDENCE = 1 or 2 and importance is yes, is "
                                      "this due to patient's visual ability";
        case kSatisfaction:
            return std::string("5. SATISFACTION:  How satisfied are you with your ability to ") +
                   task.satisfactionPhrase + "?";
        default:
            return {};
    }
}

// The boxes that start enabled without depending on another answer: screening, the frequency box
// of each task and prior training, 20 names. Training type is left out because it is only required
// after prior training "1--NX", and the other task items because the dependency rules switch them.
const std::vector<std::string>& AnnualResetEnabledBoxes() {
    static const std::vector<std::string> boxes = [] {
        std::vector<std::string> v{kScreeningBox};
        for (const AnnualTask& t : AnnualTasks()) v.push_back(AnnualTaskBox(t, kFrequency));
        v.push_back(kPriorTrainingBox);
        return v;
    }();
    return boxes;
}

// Puts "lbl" in front and capitalizes the control's first letter: "cbxAnnual1b" becomes
// "lblCbxAnnual1b". An empty name gives just "lbl", and the size check keeps the code from
// touching a character that is not there. The cast is needed because toupper, like isdigit, is
// undefined for negative values.
std::string QuestionTextName(std::string_view control) {
    std::string name = "lbl";
    name.append(control);
    if (name.size() > 3)
        name[3] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[3])));
    return name;
}

// Decides what the section list shows, in a fixed order of precedence: a complete record wins over
// the flag, and the flag "0" wins over the section marks. sectionDone holds the mark of section n
// at index n - 1, with "1" for done. Rows are filled only for FillRows; the two early returns add
// none.
SectionStatusList ShowSectionStatusList(std::string_view recordStatus, std::string_view listFlag,
                                        std::span<const std::string> sectionDone) {
    SectionStatusList list;
    if (recordStatus == kStatusComplete) {
        list.action = SectionStatusList::ShowFullText;
        return list;
    }
    // Only the exact text "0" leaves the list alone; an empty flag or another value goes on to
    // fill the rows.
    if (listFlag == "0") {
        list.action = SectionStatusList::LeaveUntouched;
        return list;
    }
    list.action = SectionStatusList::FillRows;
    // Keeps the highest marked section, not the number of marks: "1", "", "1" gives 3, so section
    // 2 is listed as complete too. A span shorter than six is fine, as the size is tested before
    // the read, and entries after the sixth are ignored.
    for (int n = 1; n <= 6; ++n)
        if (size_t(n) <= sectionDone.size() && sectionDone[n - 1] == "1") list.completedThrough = n;
    // Dereferences the lookup directly, so n must be 1 to 6. Both uses below keep to that: the
    // loop ends at completedThrough, and the extra row is added only while that is under 6.
    auto row = [](int n, const char* status) {
        return SectionStatusRow{std::to_string(n) + ".", FindAnnualSection(n)->statusName, status};
    };
    for (int n = 1; n <= list.completedThrough; ++n) list.rows.push_back(row(n, "Complete"));
    // The section after the last completed one is the one in progress; later sections get no row.
    // With 3 completed, rows 1 to 3 read "Complete" and row 4 "Incomplete"; with 6 there is no
    // next section, and looking one up would give null.
    if (list.completedThrough < 6)
        list.rows.push_back(row(list.completedThrough + 1, "Incomplete"));
    return list;
}

}  // namespace qeld
