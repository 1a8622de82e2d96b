/*
 * Turns the stored text lines of a Pre/Post review into a chart and a matching table. ShowLines
 * hands the lines to ParsePrePostBlock, whose tasks go both to the chart, which keeps its own
 * copy, and into the table rows; when there are no tasks, both are emptied and the panel hides.
 * The chart's geometry comes from Layout, which serves the size hints as well as the painting, so
 * its steps and those of paintEvent must change together. The table has no scroll bars, so
 * FitTable must run again whenever its rows or its width change.
 */
#include "patient/PrePostChart.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>

namespace qeld {
namespace {

constexpr const char* kPrePostHeading = "PRE/POST REHABILITATION INTERVIEW";

// Blank input gives an empty string: b runs up to e, the second loop stops at once, and the
// substring has length 0. The casts matter because std::isspace is undefined for negative char
// values, which letters beyond ASCII can have.
std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// "3. Pre: 2--a little assistance." gives Pre and the text after "Pre: ".
bool ReadItem(const std::string& line, bool* pre, std::string* answer) {
    // The item number may have several digits, but at least one is required, followed by a dot and
    // a blank. For "12. Post: 3--x", i is 2, rest is "Post: 3--x" and the answer is "3--x". On
    // false the outputs are left untouched.
    size_t i = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == 0 || line.compare(i, 2, ". ") != 0) return false;
    const std::string rest = line.substr(i + 2);
    for (const auto& [word, isPre] : {std::pair{"Pre:", true}, std::pair{"Post:", false}}) {
        const std::string w = word;
        if (rest.compare(0, w.size(), w) == 0) {
            *pre = isPre;
            *answer = Trimmed(rest.substr(w.size()));
            return true;
        }
    }
    return false;
}

}  // namespace

// The code must be one to three digits directly before the first "--". "2--a little assistance."
// gives 2; "0--No Response." has a proper code but falls outside 1 to 3, so it gives nothing.
std::optional<int> AssistanceValue(const std::string& answerText) {
    const size_t dashes = answerText.find("--");
    // The limit of three characters also keeps std::stoi within range, and ruling out position 0
    // means it never gets an empty string; neither can therefore throw below.
    if (dashes == std::string::npos || dashes == 0 || dashes > 3) return std::nullopt;
    const std::string code = answerText.substr(0, dashes);
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;  // "-1" too
    const int value = std::stoi(code);
    if (value < 1 || value > kAssistanceMax) return std::nullopt;
    return value;
}

// Works as a small state machine over the lines after the heading: a heading line sets the area
// for the tasks that follow, a "TASK:" line opens a task, and item lines fill in the task opened
// last. A heading with no tasks below it gives an empty vector, not nullopt, so callers have to
// test for both.
std::optional<std::vector<PrePostTaskValues>> ParsePrePostBlock(
    const std::vector<std::string>& lines) {
    // The whole trimmed line must equal the heading, so a line that merely contains it does not
    // start a block.
    size_t start = 0;
    while (start < lines.size() && Trimmed(lines[start]) != kPrePostHeading) ++start;
    if (start == lines.size()) return std::nullopt;

    std::vector<PrePostTaskValues> tasks;
    std::string area;
    for (size_t i = start + 1; i < lines.size(); ++i) {
        const std::string line = Trimmed(lines[i]);
        if (line.empty()) continue;
        if (line.compare(0, 5, "TASK:") == 0) {
            // A further task after the thirteenth ends the reading instead of being added. The
            // check comes before the push, so the items of the thirteenth task are still read.
            if (tasks.size() == size_t(kPrePostTaskCount)) break;
            PrePostTaskValues t;
            t.area = area;
            t.task = Trimmed(line.substr(5));
            tasks.push_back(std::move(t));
            continue;
        }
        bool pre = false;
        std::string answer;
        if (ReadItem(line, &pre, &answer)) {
            // An item line ahead of the first task has nothing to belong to; without this test,
            // tasks.back() would be called on an empty vector.
            if (tasks.empty()) continue;
            // If a task has two lines of the same kind, the later one replaces both the text and
            // the value. A text without a valid code is kept while its value becomes empty.
            PrePostTaskValues& t = tasks.back();
            (pre ? t.preText : t.postText) = answer;
            (pre ? t.pre : t.post) = AssistanceValue(answer);
            continue;
        }
        // Any other line is the heading of the next skill area; one that cannot be (a
        // second review header, say) ends the block.
        if (line.find("^") != std::string::npos || line.find(":  ") != std::string::npos) break;
        area = line;
    }
    return tasks;
}

QString AssistanceText(const std::optional<int>& value) {
    if (!value) return QStringLiteral("no value");
    // The default branch stands for 3, which holds for values from AssistanceValue, since that
    // lets through only 1 to 3.
    switch (*value) {
        case 1:
            return QStringLiteral("1, a great deal of assistance");
        case 2:
            return QStringLiteral("2, a little assistance");
        default:
            return QStringLiteral("3, no assistance or independently");
    }
}

// ---------------------------------------------------------------- the chart

PrePostChart::PrePostChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chartPrePost"));
    setAccessibleName(QStringLiteral("Pre and Post assistance chart"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The bars are painted, so a screen reader gets their content only from the description built
// here. updateGeometry is needed besides update because the number of tasks and the wrapping of
// their names change the preferred height.
void PrePostChart::SetTasks(const std::vector<PrePostTaskValues>& tasks) {
    m_tasks = tasks;
    QStringList parts;
    for (const PrePostTaskValues& t : m_tasks)
        parts << QStringLiteral("%1: Pre %2, Post %3")
                     .arg(QString::fromStdString(t.task), AssistanceText(t.pre),
                          AssistanceText(t.post));
    setAccessibleDescription(parts.join(QStringLiteral("; ")));
    updateGeometry();
    update();
}

QSize PrePostChart::sizeHint() const {
    // The width is counted in average characters so that it grows with the font; the height then
    // follows from the layout at that width.
    const int width = fontMetrics().averageCharWidth() * 48;
    return {width, heightForWidth(width)};
}

QSize PrePostChart::minimumSizeHint() const {
    const int width = fontMetrics().averageCharWidth() * 24;
    return {width, heightForWidth(width)};
}

namespace {

// The legend texts are shared by LegendLines, which measures them, and paintEvent, which draws
// them, so the choice between one and two lines fits what is drawn.
const QString& PreLegend() {
    static const QString text = QStringLiteral("Pre (before)");
    return text;
}
const QString& PostLegend() {
    static const QString text = QStringLiteral("Post (since)");
    return text;
}

// The legend keys with their texts on one line, or the Post key on a second line.
int LegendLines(const QFontMetrics& fm, int width) {
    const int line = fm.height();
    // Adds up the parts from left to right: margin, key, gap, Pre text, a space of two line
    // heights, key, gap, Post text, margin. With a line height of 16 and texts 70 and 65 wide this
    // is 219, so a width of 218 already takes two lines.
    const int oneLine = 4 + line + 6 + fm.horizontalAdvance(PreLegend()) + 2 * line + line + 6 +
                        fm.horizontalAdvance(PostLegend()) + 4;
    return oneLine <= width ? 1 : 2;
}

}  // namespace

// Walks down the chart once, adding up heights. With a line height of 16 and a one-line legend the
// tasks start at 40; a task whose name box is 16 high takes 2 + 16 + 2 + 2 * 8 + 6 = 42, so 13
// such tasks give 40 + 546 + 4 = 590.
int PrePostChart::Layout(int width, std::vector<QRect>* names) const {
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    const int barH = std::max(4, line / 2);
    // Legend (on two lines when one is too narrow), scale numbers.
    int y = 4 + LegendLines(fm, width) * line + 4 + line;
    // Without tasks, room for 13 one-line names is reserved, so an empty chart still has a
    // sensible height. The name boxes then belong to no task, which is why paintEvent also checks
    // the task count.
    const size_t count = m_tasks.empty() ? size_t(kPrePostTaskCount) : m_tasks.size();
    for (size_t i = 0; i < count; ++i) {
        const QString name =
            i < m_tasks.size() ? QString::fromStdString(m_tasks[i].task) : QStringLiteral("X");
        // The height of 10000 leaves the wrapped name practically unlimited room, so only the
        // width decides the number of lines. The lower bound of 1 keeps the box valid in a very
        // narrow widget.
        const QRect box = fm.boundingRect(QRect(4, y + 2, std::max(1, width - 8), 10000),
                                          Qt::TextWordWrap | Qt::AlignLeft, name);
        if (names) names->push_back(QRect(4, y + 2, std::max(1, width - 8), box.height()));
        y += 2 + box.height() + 2 + 2 * barH + 6;
    }
    return y + 4;
}

int PrePostChart::heightForWidth(int width) const { return Layout(width, nullptr); }

void PrePostChart::changeEvent(QEvent* event) {
    // A new font or palette (system settings, high contrast) changes every measure.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

void PrePostChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height();
    const int barH = std::max(4, line / 2);
    const QColor ink = pal.color(QPalette::WindowText);
    const QColor postFill = pal.color(QPalette::Highlight);
    const QColor preFill = pal.color(QPalette::Text);

    p.fillRect(rect(), pal.color(QPalette::Base));
    const int left = 8, right = width() - 8;
    const int scaleW = std::max(1, right - left);
    // Multiplies before dividing so that the integer division loses less than a pixel. In a widget
    // 316 wide, scaleW is 300 and the value 2 lies at 8 + 300 * 2 / 3 = 208.
    auto xOf = [&](int v) { return left + scaleW * v / kAssistanceMax; };

    // Legend, from the left edge: each key is followed by its text.
    int y = 4;
    const QRect preKey(4, y + 2, line, line - 4);
    const QString& preText = PreLegend();
    const QString& postText = PostLegend();
    // Must be the same decision Layout makes at this width, or the scale and the names would not
    // line up with the legend.
    const bool twoLines = LegendLines(fm, width()) == 2;
    const QRect postKey = twoLines
                              ? QRect(4, y + line + 2, line, line - 4)
                              : QRect(preKey.right() + 6 + fm.horizontalAdvance(preText) + 2 * line,
                                      y + 2, line, line - 4);
    p.setPen(ink);
    p.setBrush(QBrush(preFill, Qt::BDiagPattern));
    p.drawRect(preKey);
    p.setBrush(postFill);
    p.drawRect(postKey);
    p.setPen(pal.color(QPalette::Text));
    p.drawText(preKey.right() + 6, y + fm.ascent(), preText);
    // The key's top lies 2 below the top of its text line, so taking 2 off finds the right
    // baseline whether the key is on the first or the second line.
    p.drawText(postKey.right() + 6, postKey.top() - 2 + fm.ascent(), postText);

    // Scale: 1 a great deal of assistance, 2 a little, 3 none.
    y += (twoLines ? 2 : 1) * line + 4;
    std::vector<QRect> names;
    // Layout supplies the name boxes and the total height; the grid lines stop 4 above that, where
    // the last task's space ends.
    const int bottom = Layout(width(), &names);
    for (int v = 0; v <= kAssistanceMax; ++v) {
        const int x = xOf(v);
        p.setPen(QPen(pal.color(QPalette::Mid), 1, v == 0 ? Qt::SolidLine : Qt::DotLine));
        p.drawLine(x, y + line, x, bottom - 4);
        if (v > 0) {
            p.setPen(pal.color(QPalette::Text));
            const QString label = QString::number(v);
            // The number ends at its grid line instead of being centred on it, so the 3 at the
            // right edge is not cut off.
            p.drawText(x - fm.horizontalAdvance(label), y + fm.ascent(), label);
        }
    }

    for (size_t i = 0; i < m_tasks.size() && i < names.size(); ++i) {
        const PrePostTaskValues& t = m_tasks[i];
        const QRect name = names[i];
        p.setPen(pal.color(QPalette::Text));
        p.drawText(name, Qt::TextWordWrap | Qt::AlignLeft, QString::fromStdString(t.task));
        // QRect::bottom() is the last row inside the box, so adding 3 leaves the gap of 2 that
        // Layout counts below the name.
        const int top = name.bottom() + 3;
        for (int k = 0; k < 2; ++k) {
            const std::optional<int>& v = k == 0 ? t.pre : t.post;
            // The height is one less than barH because drawRect with a one-pixel pen covers one
            // pixel more than the rectangle.
            const QRect bar(left, top + k * barH, v ? xOf(*v) - left : 0, barH - 1);
            if (v) {
                p.setPen(ink);
                p.setBrush(k == 0 ? QBrush(preFill, Qt::BDiagPattern) : QBrush(postFill));
                p.drawRect(bar);
            } else {
                QFont small = font();
                small.setItalic(true);
                // Never below 6 points: a 10 point font gives 8, a 7 point font gives 6 instead of
                // 5.6. The bound also covers a font set in pixels, for which pointSizeF() is -1.
                small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.8));
                p.setFont(small);
                p.setPen(pal.color(QPalette::Text));
                p.drawText(
                    QRect(left + 2, top + k * barH - 2, scaleW, barH + 4),
                    Qt::AlignVCenter | Qt::AlignLeft,
                    k == 0 ? QStringLiteral("Pre: no value") : QStringLiteral("Post: no value"));
                // The painter keeps its font between tasks, so without this the next names would
                // be drawn small and italic and no longer match their measured boxes.
                p.setFont(font());
            }
        }
    }
}

// ---------------------------------------------------------------- the panel

PrePostChartPanel::PrePostChartPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlPrePostChart"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    lblChartTitle = new QLabel(QStringLiteral("Pre and Post answers for each task"), this);
    lblChartTitle->setObjectName(QStringLiteral("lblChartTitle"));
    lblChartTitle->setWordWrap(true);
    QFont bold = lblChartTitle->font();
    bold.setBold(true);
    lblChartTitle->setFont(bold);
    lblScale = new QLabel(QStringLiteral("Scale: 1 a great deal of assistance, 2 a little "
                                         "assistance, 3 no assistance. A longer bar means less "
                                         "assistance."),
                          this);
    lblScale->setObjectName(QStringLiteral("lblScale"));
    lblScale->setWordWrap(true);
    chart = new PrePostChart(this);
    tblPrePost = new QTableWidget(0, 3, this);
    tblPrePost->setObjectName(QStringLiteral("tblPrePost"));
    tblPrePost->setHorizontalHeaderLabels(
        {QStringLiteral("Task"), QStringLiteral("Pre"), QStringLiteral("Post")});
    tblPrePost->setAccessibleName(QStringLiteral("Pre and Post answers by task"));
    tblPrePost->setAccessibleDescription(
        QStringLiteral("One row per task: the assistance needed before and since the blind "
                       "rehabilitation experience, 1 a great deal, 2 a little, 3 none."));
    tblPrePost->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblPrePost->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblPrePost->setSelectionMode(QAbstractItemView::SingleSelection);
    tblPrePost->setTabKeyNavigation(false);  // Tab leaves the table, arrows move inside
    tblPrePost->verticalHeader()->hide();
    // The columns share the width and the texts wrap; the table is as tall as its 13 rows,
    // so the panel scrolls as a whole instead of the table inside it.
    tblPrePost->setWordWrap(true);
    tblPrePost->setTextElideMode(Qt::ElideNone);
    tblPrePost->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tblPrePost->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblPrePost->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblPrePost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lblChartTitle->setBuddy(tblPrePost);
    layout->addWidget(lblChartTitle);
    layout->addWidget(lblScale);
    layout->addWidget(chart);
    layout->addWidget(tblPrePost);
    layout->addStretch(1);
    hide();
}

// Shown is emitted on each call, also when the visibility stays the same, so receivers must accept
// repeats.
bool PrePostChartPanel::ShowLines(const std::vector<std::string>& lines) {
    const auto tasks = ParsePrePostBlock(lines);
    if (!tasks || tasks->empty()) {
        chart->SetTasks({});
        tblPrePost->setRowCount(0);
        hide();
        emit Shown(false);
        return false;
    }
    chart->SetTasks(*tasks);
    tblPrePost->setRowCount(int(tasks->size()));
    for (int r = 0; r < int(tasks->size()); ++r) {
        const PrePostTaskValues& t = (*tasks)[size_t(r)];
        const QString values[3] = {QString::fromStdString(t.task), AssistanceText(t.pre),
                                   AssistanceText(t.post)};
        // The table owns the items, and setting a new one deletes the item it replaces, so showing
        // another review needs no clearing first.
        for (int c = 0; c < 3; ++c) tblPrePost->setItem(r, c, new QTableWidgetItem(values[c]));
    }
    show();
    emit Shown(true);
    // Comes after show() and the signal, so that the rows are measured at the width the panel has
    // by then; later width changes are handled by resizeEvent.
    FitTable();
    return true;
}

// With a header 24 high, a frame of 1 and 13 rows of 30, the table becomes 24 + 2 + 390 = 416
// high. The row heights must be updated first, since the sum reads them.
void PrePostChartPanel::FitTable() {
    // Rows as tall as their wrapped texts at the width now; the table as tall as all rows.
    tblPrePost->resizeRowsToContents();
    int height = tblPrePost->horizontalHeader()->height() + 2 * tblPrePost->frameWidth();
    for (int r = 0; r < tblPrePost->rowCount(); ++r) height += tblPrePost->rowHeight(r);
    tblPrePost->setFixedHeight(height);
}

void PrePostChartPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the texts differently. Fitting may itself cause another resize, but at an
    // unchanged width it arrives at the same height, so this settles.
    if (tblPrePost->rowCount() > 0) FitTable();
}

}  // namespace qeld
