#pragma once
// What a screen reader and a keyboard user meet in a window, checked the way they meet it:
// each focusable control's accessible interface (name, role), the label that names it, and
// the walk of the Tab key through the page shown.

#include <QList>
#include <QString>
#include <QStringList>

class QColor;
class QWidget;

namespace accesstest {

// The controls of `window` a user can reach on the page shown: visible, focusable by Tab,
// not a focus proxy's inner part. Disabled ones count (they are enabled later).
QList<QWidget*> ReachableControls(QWidget* window);

// Problems of the controls reachable in `window` now: no accessible name, a name that only
// comes from the enclosing group box, or no role. Each problem names the control.
QStringList NameProblems(QWidget* window, const QString& where);

// Presses Tab from the first control of the chain until the focus comes back, and answers
// the controls it visited. A visit of a hidden or disabled control, a focus that leaves the
// window or never comes back, and more than one backward jump in reading order around the
// cycle (the wrap from the last control to the first is the one allowed) are problems.
QStringList TabProblems(QWidget* window, const QString& where, QList<QWidget*>* visited = nullptr);

// The name a screen reader announces for a control.
QString AccessibleName(QWidget* w);
QString AccessibleDescription(QWidget* w);

// WCAG 2 contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace accesstest
