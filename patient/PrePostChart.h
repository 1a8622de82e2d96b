#pragma once
// A picture of a completed Pre/Post review: for each of the 13 tasks the Pre and the Post
// answer on the assistance scale (1 a great deal of assistance, 2 a little, 3 none), read
// back from the stored lines, drawn as paired bars with QPainter, with the same numbers in
// an accessible table beside it. GUI thread only (the parser is plain code).

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace qeld {

// One task of a stored Pre/Post block. A value is the code in front of "--" of the stored
// answer when it is 1 to 3; "0--No Response.", "-1--Not Required", a missing line and
// anything that is not such a code are no value.
struct PrePostTaskValues {
    std::string area;  // the skill area heading above the task ("Living Skills", ...)
    std::string task;  // the stored task line without "TASK:" ("Communicated in writing")
    std::optional<int> pre, post;
    std::string preText, postText;  // the stored answer texts after the item prefix
};

inline constexpr int kPrePostTaskCount = 13;
inline constexpr int kAssistanceMax = 3;

// Reads the tasks of a Pre/Post block from review text lines (a whole composed review or the
// stored block alone). Answers nothing when the lines hold no "PRE/POST REHABILITATION
// INTERVIEW" heading; otherwise the tasks in order as they were found, at most 13.
std::optional<std::vector<PrePostTaskValues>> ParsePrePostBlock(
    const std::vector<std::string>& lines);

// The code of a stored answer text ("2--a little assistance." gives 2) when it is 1 to 3.
std::optional<int> AssistanceValue(const std::string& answerText);

// The bars. Pre is drawn hatched and Post solid, both in the palette's colours, so the
// picture stays readable in high contrast and without colour.
class PrePostChart : public QWidget {
    Q_OBJECT
public:
    explicit PrePostChart(QWidget* parent = nullptr);
    void SetTasks(const std::vector<PrePostTaskValues>& tasks);
    const std::vector<PrePostTaskValues>& Tasks() const { return m_tasks; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Each task's name is written whole above its bars, wrapped to the width.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The layout at a width: the legend and scale on top, then per task its wrapped name
    // and its two bars. Answers the total height; fills `rows` with each task's name box.
    int Layout(int width, std::vector<QRect>* names) const;

    std::vector<PrePostTaskValues> m_tasks;
};

// The chart with its title, legend and the table "Task", "Pre", "Post"; hidden until a
// Pre/Post block is shown.
class PrePostChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit PrePostChartPanel(QWidget* parent = nullptr);
    // Shows the panel with the tasks of the lines when they are a Pre/Post review, hides it
    // otherwise. Answers whether it is shown.
    bool ShowLines(const std::vector<std::string>& lines);

    PrePostChart* chart;
    QTableWidget* tblPrePost;
    QLabel* lblChartTitle;
    QLabel* lblScale;  // what the numbers and the bar lengths mean

signals:
    // The panel was shown (true) or hidden (false) with a text.
    void Shown(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitTable();
};

// The text of a value in the table and in the chart's accessible description.
QString AssistanceText(const std::optional<int>& value);

}  // namespace qeld
