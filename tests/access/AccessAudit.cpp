#include "tests/access/AccessAudit.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <cmath>

#include "controls/LXCtrls.h"

namespace accesstest {
namespace {

// The roles a screen reader must be told for each kind of control (empty: not checked).
QList<QAccessible::Role> ExpectedRoles(QWidget* w) {
    using R = QAccessible::Role;
    if (qobject_cast<kmq::TLXComboBox*>(w) || qobject_cast<QComboBox*>(w)) return {R::ComboBox};
    if (auto* t = qobject_cast<QToolButton*>(w))
        return t->isCheckable() ? QList<R>{R::CheckBox} : QList<R>{R::PushButton};
    if (qobject_cast<QPushButton*>(w)) return {R::PushButton};
    if (qobject_cast<QCheckBox*>(w)) return {R::CheckBox};
    if (qobject_cast<QRadioButton*>(w)) return {R::RadioButton};
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
        qobject_cast<QTextEdit*>(w))
        return {R::EditableText, R::StaticText, R::Document};
    if (qobject_cast<QAbstractSpinBox*>(w)) return {R::SpinBox};
    if (qobject_cast<QTableView*>(w)) return {R::Table};
    if (qobject_cast<QTreeView*>(w)) return {R::Tree, R::List, R::Table};
    if (qobject_cast<QListView*>(w)) return {R::List};
    if (qobject_cast<QGroupBox*>(w)) return {R::Grouping};
    if (qobject_cast<QLabel*>(w)) return {R::StaticText, R::Heading};
    return {};
}

QString Describe(QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(
        w->objectName().isEmpty() ? QStringLiteral("<no name>") : w->objectName(),
        QString::fromLatin1(w->metaObject()->className()));
}

// A widget that is not itself a stop of the Tab key: one that hands the focus to a proxy
// (the proxy is the stop), and the line edit inside a spin box or an editable combo box
// (the box is the stop and carries the name).
bool IsBoxWithEntry(QWidget* w) {
    return qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w);
}

bool IsInnerPart(QWidget* w) {
    if (IsBoxWithEntry(w)) return false;
    if (w->focusProxy()) return true;
    return qobject_cast<QLineEdit*>(w) && w->parentWidget() && IsBoxWithEntry(w->parentWidget());
}

// The Tab stop a focus widget stands for.
QWidget* Stop(QWidget* w) {
    if (w && qobject_cast<QLineEdit*>(w) && w->parentWidget() && IsBoxWithEntry(w->parentWidget()))
        return w->parentWidget();
    return w;
}

bool HasBuddyLabel(QWidget* w) {
    const QWidget* window = w->window();
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy() == w) return true;
    return false;
}

QString Stripped(QString s) {
    s.remove(QLatin1Char('&'));
    return s.simplified();
}

// Reading order: rows from top to bottom, left to right inside a row. Two controls share a
// row when their vertical extents overlap by half the smaller height.
bool ReadsBefore(const QRect& a, const QRect& b) {
    const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    if (overlap * 2 >= std::min(a.height(), b.height())) return a.left() < b.left();
    return a.top() < b.top();
}

// Where the control stands on its page: inside a scroll area, where it would stand with the
// area scrolled to the top (the area scrolls to the focused control as Tab moves).
QRect GlobalRect(QWidget* w) {
    for (QWidget* content = w; content; content = content->parentWidget()) {
        QWidget* port = content->parentWidget();
        auto* area = port ? qobject_cast<QAbstractScrollArea*>(port->parentWidget()) : nullptr;
        if (area && area->viewport() == port && content != w)
            return QRect(port->mapToGlobal(QPoint(0, 0)) + w->mapTo(content, QPoint(0, 0)),
                         w->size());
    }
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

double Luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

QString AccessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name).simplified() : QString();
}

QString AccessibleDescription(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Description).simplified() : QString();
}

QList<QWidget*> ReachableControls(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (IsInnerPart(w)) continue;
        out << w;
    }
    return out;
}

QStringList NameProblems(QWidget* window, const QString& where) {
    QStringList problems;
    for (QWidget* w : ReachableControls(window)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = AccessibleName(w);
        if (!iface || name.isEmpty()) {
            problems << where + ": " + Describe(w) + " has no accessible name";
            continue;
        }
        const QAccessible::Role role = iface->role();
        // A scrolling pane is announced as a client area with its name; other controls need a
        // role that says what they are.
        const bool pane = QByteArray(w->metaObject()->className()) == "QScrollArea";
        if (role == QAccessible::NoRole ||
            (!pane && (role == QAccessible::Client || role == QAccessible::Pane)))
            problems << where + ": " + Describe(w) + " has no role of its own";
        const QList<QAccessible::Role> expected = ExpectedRoles(w);
        if (!expected.isEmpty() && !expected.contains(role))
            problems << where + ": " + Describe(w) +
                            QStringLiteral(" has the role %1, not %2")
                                .arg(int(role))
                                .arg(int(expected.first()));
        // Qt names an unlabelled control after the group box around it; that says which
        // group, not which control.
        if (w->accessibleName().isEmpty() && !HasBuddyLabel(w))
            for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
                if (auto* g = qobject_cast<QGroupBox*>(p)) {
                    if (Stripped(g->title()) == Stripped(name))
                        problems << where + ": " + Describe(w) +
                                        " is named only by its group box \"" + name + "\"";
                    break;
                }
    }
    return problems;
}

QStringList TabProblems(QWidget* window, const QString& where, QList<QWidget*>* visited) {
    QStringList problems;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window))
        return {where + ": the window does not become active"};

    // The first control of the chain that takes the focus now.
    QWidget* first = nullptr;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !IsInnerPart(w) && w->window() == window) {
            first = w;
            break;
        }
    if (!first) return {};  // a window without controls (a progress window)
    first->setFocus(Qt::TabFocusReason);
    if (Stop(QApplication::focusWidget()) != first)
        return {where + ": " + Describe(first) + " refuses the focus"};

    QList<QWidget*> seen{first};
    for (int step = 0; step < 200; ++step) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* now = Stop(QApplication::focusWidget());
        if (!now || now->window() != window) {
            problems << where + ": Tab from " + Describe(Stop(from)) + " leaves the window";
            break;
        }
        if (now == first) break;
        // Tab inside one control (a help page going from link to link) is still that stop.
        if (now == seen.last()) continue;
        if (seen.contains(now)) {
            QStringList path;
            for (QWidget* w : seen) path << Describe(w);
            problems << where + ": Tab cycles without coming back to " + Describe(first) + ": " +
                            path.join(", ") + ", " + Describe(now);
            break;
        }
        if (!now->isVisible() || !now->isEnabled())
            problems << where + ": Tab lands on hidden or disabled " + Describe(now);
        seen << now;
    }
    int backward = 0;
    QStringList jumps;
    for (int i = 0; i < seen.size(); ++i) {
        QWidget* a = seen[i];
        QWidget* b = seen[(i + 1) % seen.size()];
        if (seen.size() > 1 && ReadsBefore(GlobalRect(b), GlobalRect(a))) {
            ++backward;
            jumps << Describe(a) + " -> " + Describe(b);
        }
    }
    if (backward > 1)
        problems << where + ": the focus jumps out of reading order: " + jumps.join("; ");
    if (visited) *visited = seen;
    return problems;
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace accesstest
