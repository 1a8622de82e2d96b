#pragma once
// What a person sees of a window, checked on the rendered geometry: every text fits its
// widget, lists show the rows their size implies, no two visible siblings overlap, nothing
// lies outside its parent unless a scroll area holds it, and the window lies within the
// available screen. Where a rule cannot hold for a good reason the caller names the
// exception; an exception that matches nothing is itself a problem.

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace layouttest {

// A rule that does not hold for one widget, with the reason.
struct Exception {
    QString rule;    // "text", "rows", "overlap", "outside", "screen", "columns"
    QString where;   // a part of the place's name ("Annual", "TQELD_frmAboutDlg")
    QString widget;  // the widget's object name (for "overlap" either of the two)
    QString reason;
};

class Audit {
public:
    explicit Audit(QList<Exception> exceptions) : m_exceptions(std::move(exceptions)) {}

    // Checks the window as it is shown now and keeps the problems found.
    void Check(QWidget* window, const QString& where);

    QStringList Problems() const { return m_problems; }
    // Whether exception i (in the order given) matched a problem so far.
    bool Used(int i) const { return i < m_used.size() && m_used[i]; }
    int WidgetsChecked() const { return m_widgets; }

private:
    void Report(const QString& rule, const QString& where, QWidget* w, const QString& detail,
                QWidget* other = nullptr);

    QList<Exception> m_exceptions;
    QList<bool> m_used;
    QStringList m_problems;
    int m_widgets = 0;
};

// The problems of the text fit rule alone for one widget (empty when its text fits or it
// shows no text); used by the dialog tests.
QStringList TextProblems(QWidget* w);

}  // namespace layouttest
