// What a screen reader is told about the long-list combo: a combo box named by its label,
// whose value is the edit's text, with the edit and the list as its children.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

#include "controls/LXCtrls.h"

namespace kmq {

namespace {

QString StripMnemonics(QString s) {
    // "&&" is a literal ampersand; a single "&" marks the mnemonic.
    s.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    s.remove(QLatin1Char('&'));
    s.replace(QChar(0xE000), QLatin1Char('&'));
    return s.simplified();
}

class TLXComboAccessible : public QAccessibleWidget {
public:
    explicit TLXComboAccessible(TLXComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    TLXComboBox* Combo() const { return static_cast<TLXComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override {
        TLXComboBox* c = Combo();
        switch (t) {
            case QAccessible::Name:
                if (!c->accessibleName().isEmpty()) return c->accessibleName();
                if (const QString label = LabelText(); !label.isEmpty()) return label;
                return c->Edit()->accessibleName();
            case QAccessible::Value:
                return c->Text();
            case QAccessible::Description:
                if (!c->accessibleDescription().isEmpty()) return c->accessibleDescription();
                return c->toolTip();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        TLXComboBox* c = Combo();
        s.editable = !c->Edit()->isReadOnly();
        s.focusable = true;
        s.focused = c->Edit()->hasFocus();
        if (c->Style() == lxcsDropDown) {
            s.hasPopup = true;
            s.expandable = true;
            s.expanded = c->DroppedDown();
            s.collapsed = !c->DroppedDown();
        }
        return s;
    }

    // The edit, then the list (in drop-down style it lives in the drop-down panel).
    int childCount() const override { return 2; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0) return QAccessible::queryAccessibleInterface(Combo()->Edit());
        if (index == 1) return QAccessible::queryAccessibleInterface(Combo()->List());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->object() == Combo()->Edit()) return 0;
        if (child->object() == Combo()->List()) return 1;
        return -1;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Combo()->Style() == lxcsDropDown) names << showMenuAction();
        return names;
    }
    void doAction(const QString& name) override {
        TLXComboBox* c = Combo();
        if (name == showMenuAction() && c->Style() == lxcsDropDown)
            detail::LXGuarded(c, [&] { c->SetDroppedDown(!c->DroppedDown()); });
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // The text of a label whose buddy is the combo or its edit.
    QString LabelText() const {
        TLXComboBox* c = Combo();
        QWidget* top = c->window();
        const QList<QLabel*> labels = top->findChildren<QLabel*>();
        for (QLabel* l : labels) {
            if (l->buddy() == c || l->buddy() == c->Edit()) return StripMnemonics(l->text());
        }
        return {};
    }
};

QAccessibleInterface* LXAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kmq::TLXComboBox"))
        if (auto* combo = qobject_cast<TLXComboBox*>(object)) return new TLXComboAccessible(combo);
    return nullptr;
}

}  // namespace

void InstallLXAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(LXAccessibleFactory);
}

QString SpokenRowText(const QString& shown) {
    // A separator line reads as a blank, as the item tip shows it.
    if (shown.startsWith(QLatin1String("__"))) return QStringLiteral(" ");
    QStringList parts = shown.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    for (QString& p : parts) p = p.trimmed();
    parts.removeAll(QString());
    return parts.join(QStringLiteral(", "));
}

}  // namespace kmq
