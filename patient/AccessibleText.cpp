/*
 * Sets accessible names and descriptions on controls and reorders a window's focus chain, working
 * directly on the widgets it is passed. It keeps no state between calls.
 */
#include "patient/AccessibleText.h"

#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QWidget>

namespace qeld {

void LabelControl(QLabel* text, QWidget* control, const QString& description) {
    if (!text || !control) return;
    text->setBuddy(control);
    QString name = text->text();
    name.remove(QLatin1Char('&'));
    control->setAccessibleName(name.simplified());
    if (!description.isEmpty()) control->setAccessibleDescription(description);
}

QString ScaleDescription(const QComboBox* box) {
    QStringList items;
    // itemText returns a copy, so the replacement leaves the box's own items as they are.
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i).replace(QStringLiteral("--"), QStringLiteral(" "));
    return QStringLiteral("Answer scale: ") + items.join(QStringLiteral(", "));
}

void EndTabChainWith(QWidget* window, std::initializer_list<QWidget*> last) {
    // The last control of the chain that is not to be moved.
    QWidget* tail = nullptr;
    // The focus chain is a ring, so the walk ends on coming back to the window.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        bool moved = false;
        for (QWidget* m : last) moved = moved || m == w;
        if (!moved && (w->focusPolicy() & Qt::TabFocus)) tail = w;
    }
    for (QWidget* m : last) {
        if (!m) continue;
        // Each control is linked behind the one before it, so {a, b} gives tail, a, b.
        if (tail) QWidget::setTabOrder(tail, m);
        tail = m;
    }
}

}  // namespace qeld
