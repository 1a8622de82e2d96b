// The text composers of QELD_uSetters: pure functions of an answer snapshot.

#include "review/QELD_uSetters_logic.h"

#include <QString>

#include "review/QELD_uReviewModel.h"

namespace qeld {

BoxState AnswerSnapshot::box(const std::string& name) const {
    // A lookup that leaves the map unchanged when the name is unknown. The default BoxState has
    // index -1, which AddAnswerLine turns into a not-required line.
    const auto it = boxes.find(name);
    return it == boxes.end() ? BoxState{} : it->second;
}

std::vector<std::string> EntryLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The loop ends once start reaches the size, which is why a final break adds no line. For
    // "ab\r\n\r\ncd" the break at 2 gives "ab" and moves start to 4, the break at 4 gives an empty
    // line and moves it to 6, and the rest gives "cd".
    while (start < text.size()) {
        const size_t brk = text.find_first_of("\r\n", start);
        if (brk == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, brk - start));
        start = brk + 1;
        // Takes CR LF as one break; without this step each such pair would add an empty line. LF
        // followed by CR still counts as two.
        if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

void AddAnswerLine(std::vector<std::string>& lines, std::string_view prefix,
                   const AnswerControl& control) {
    const std::string p(prefix);
    switch (control.kind) {
        case AnswerControl::TabPage:
            for (const AnswerControl& child : control.children) AddAnswerLine(lines, prefix, child);
            break;
        case AnswerControl::Label:
            if (!control.text.empty()) lines.push_back(p + control.text);
            break;
        case AnswerControl::GroupBox:
            if (control.enabled) lines.push_back(p + control.text);
            break;
        case AnswerControl::DropDown:
            // The flag decides, not the text: a selected item whose text is empty writes the bare
            // prefix.
            lines.push_back(p + (control.hasSelection ? control.text : std::string(kNotRequired)));
            break;
        case AnswerControl::MultiLine:
            lines.push_back(p);
            for (std::string& line : EntryLines(control.text)) lines.push_back(std::move(line));
            break;
        case AnswerControl::SingleLine:
            lines.push_back(p + (control.text.empty() ? std::string(kNotRequired) : control.text));
            break;
    }
}

void AddAnswerLine(std::vector<std::string>& lines, std::string_view prefix, const BoxState& box) {
    // Goes through the control form so that both overloads write a drop-down in the same way.
    // Index 0 is the first item and counts as a selection; a negative index means none.
    AnswerControl c;
    c.kind = AnswerControl::DropDown;
    c.hasSelection = box.index >= 0;
    c.text = box.text;
    AddAnswerLine(lines, prefix, c);
}

namespace {

// Adds six lines: the task line, then items 1 to 5, each read from the box that AnnualTaskBox
// names. An unanswered item still takes its line, so an item keeps its place within the task.
void AddTask(std::vector<std::string>& lines, const AnnualTask& task,
             const AnswerSnapshot& answers) {
    lines.emplace_back(task.taskLine);
    static const char* const prefixes[] = {"1. ", "2. ", "3. ", "4. ", "5. "};
    for (int item = 1; item <= 5; ++item)
        AddAnswerLine(lines, prefixes[item - 1], answers.box(AnnualTaskBox(task, item)));
}

}  // namespace

std::vector<std::string> ComposePrePostText(const AnswerSnapshot& answers,
                                            const BlockHeader& header) {
    std::vector<std::string> lines = {"^",
                                      "TELO Coordinator:  " + header.coordinator,
                                      "Division:  " + header.division,
                                      "Completed:  " + header.completed,
                                      "",
                                      "PRE/POST REHABILITATION INTERVIEW",
                                      "",
                                      ""};
    for (const PrePostArea& area : PrePostAreas()) {
        if (area.page > 0) lines.emplace_back();
        lines.emplace_back(area.heading);
        // Task numbers count from 1, hence n - 1 for the table, while PrePostBoxName takes n
        // itself. An area with firstTask 4 and taskCount 3 covers tasks 4 to 6, table entries 3 to
        // 5, so the areas must stay within the task table.
        for (int n = area.firstTask; n < area.firstTask + area.taskCount; ++n) {
            const PrePostTask& task = PrePostTasks()[n - 1];
            lines.emplace_back(task.taskLine);
            // A drop-down adds exactly one line, so a task takes three lines whatever was answered
            // and the length of the block does not depend on the answers.
            AddAnswerLine(lines, task.preItem, answers.box(PrePostBoxName(n, false)));
            AddAnswerLine(lines, task.postItem, answers.box(PrePostBoxName(n, true)));
        }
    }
    return lines;
}

std::vector<std::string> ComposeAnnualSectionText(int section, const AnswerSnapshot& answers,
                                                  const BlockHeader& header) {
    const AnnualSection* info = FindAnnualSection(section);
    if (!info) return {};
    std::vector<std::string> lines;
    if (section == 1) {
        lines = {"^",
                 "TELO Coordinator:  " + header.coordinator,
                 "Division:  " + header.division,
                 "Completed:  " + header.completed,
                 "",
                 "ANNUAL OUTCOME INTERVIEW",
                 "",
                 "",
                 info->storedHeading,
                 ""};
        AddAnswerLine(lines, "1. ", answers.box(kScreeningBox));
        // An empty description leaves out its caption line too, so the tasks of section 1 do not
        // start at a fixed line.
        if (!answers.description.empty()) {
            AnswerControl memo;
            memo.kind = AnswerControl::MultiLine;
            memo.text = answers.description;
            AddAnswerLine(lines, "1a. Description: ", memo);
        }
        for (const AnnualTask* task : AnnualTasksOf(1)) {
            lines.emplace_back();
            AddTask(lines, *task, answers);
        }
        return lines;
    }
    lines = {"^",
             "",
             "TELO Coordinator:  " + header.coordinator,
             "Completed:  " + header.completed,
             "",
             info->storedHeading,
             ""};
    if (section == 6) {
        AddAnswerLine(lines, "1. Prior NX blind rehab. training:", answers.box(kPriorTrainingBox));
        lines.push_back(answers.trainingDateEnabled ? "2. Date: " + answers.trainingDate
                                                    : "2. Date: not required");
        // Unlike the other boxes, this one is written by its enabled flag: when disabled, a
        // selection it may still hold is left out of the block.
        const BoxState type = answers.box(kTrainingTypeBox);
        if (type.enabled)
            AddAnswerLine(lines, "3. Type of training", type);
        else
            lines.emplace_back("3. Type of training: not required");
        return lines;
    }
    // The header above already ends with an empty line, so the first task adds none. In section 1
    // an answer comes before the tasks, and there each task gets one.
    bool first = true;
    for (const AnnualTask* task : AnnualTasksOf(section)) {
        if (!first) lines.emplace_back();
        first = false;
        AddTask(lines, *task, answers);
    }
    return lines;
}

std::string RegionalShortDate(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The test has to come first, because replace would turn an existing "yyyy" into eight
    // letters. "dd.MM.yy" becomes "dd.MM.yyyy", so 1925 and 2025 stay distinct.
    if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), "yyyy");
    return locale.toString(date, format).toStdString();
}

std::string CompletionStamp(const QDateTime& when, const QLocale& locale) {
    std::string stamp = RegionalShortDate(when.date(), locale);
    if (when.time() == QTime(0, 0)) return stamp;
    // The long time format of Qt ends with the time-zone name; the stamp has none.
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString format;
    bool quoted = false;
    // Text between apostrophes is literal in a time format, so a "t" there is kept and one outside
    // is dropped. The apostrophes themselves stay, as toString needs them.
    for (QChar c : longFormat) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || c != QLatin1Char('t')) format += c;
    }
    // Removes the blank that the dropped zone name leaves: "h:mm:ss AP t" has become "h:mm:ss AP "
    // and ends as "h:mm:ss AP".
    format = format.simplified();
    return stamp + " " + locale.toString(when.time(), format).toStdString();
}

size_t StoredBlockBytes(const std::vector<std::string>& lines) {
    // Per entry: 3 digits + subscript + 3 digits + value (an empty value travels as one byte).
    size_t bytes = 3;
    // The subscript is the index from 0, so its length grows with the list. The block {"^", ""}
    // takes 3 + (6 + 1 + 1) + (6 + 1 + 1) = 19 bytes.
    for (size_t i = 0; i < lines.size(); ++i)
        bytes += 6 + std::to_string(i).size() + std::max<size_t>(lines[i].size(), 1);
    return bytes;
}

std::optional<std::string> DescriptionProblem(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Latin-1 only, and no control characters but tab and line breaks: a byte 4 or 24
        // in a stored line would cut or corrupt the reply that reads it back.
        const bool control = u < 0x20 && u != '\t' && u != '\r' && u != '\n';
        if (u > 0xFF || control)
            return "The description holds characters that cannot be saved onto Morva.\r"
                   "Please remove or retype them before signing.";
    }
    // Safe to convert only after the loop above, since toLatin1 cannot keep characters beyond
    // 0xFF. Each character is now one byte, so a line's size is also its number of characters.
    const std::string latin = text.toLatin1().toStdString();
    size_t total = 0;
    for (const std::string& line : EntryLines(latin)) {
        // AddAnswerLine puts the caption of a multi-line entry on a line of its own, so the typed
        // line has the whole limit to itself.
        if (line.size() > kMaxStoredLineBytes)
            return "A line of the description is longer than " +
                   std::to_string(kMaxStoredLineBytes) +
                   " characters.\rPlease break it into shorter lines before signing.";
        total += line.size() + 12;
    }
    // The rest of section 1 takes about 2500 bytes of the store call.
    if (total + 4000 > kMaxStoredBlockBytes)
        return "The description is too long to be saved with the section.\r"
               "Please shorten it before signing.";
    return std::nullopt;
}

}  // namespace qeld
