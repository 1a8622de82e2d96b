/*
 * Builds the widgets of the interview windows and carries state between them and the window-free
 * rules. Object names are the link: the builders set them, and the later calls search the tree
 * under a root widget for them, so a renamed control is silently passed over. Answers flow out
 * through Selections, which reads the boxes live, and Snapshot, which copies them; decisions flow
 * back through Apply. Widgets belong to their Qt parents, and the structs handed back hold plain
 * pointers to them. Page bodies given to DeferredBodies must be attached before they can be seen.
 */
#include "review/QELD_uWizardParts.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWheelEvent>
#include <cmath>

#include "app/QELD_uAPI.h"
#include "app/QELD_uObjects.h"
#include "app/QELD_uYesNoDlg.h"
#include "app/QeldApplication.h"
#include "app/QeldWindowParts.h"
#include "broker/Trpcb.h"
#include "patient/AccessibleText.h"
#include "review/QELD_uReviewModel.h"

namespace qeld::wizard {

namespace {

// Relative luminance, from 0 for black to 1 for white. Each 0 to 255 channel is first made linear,
// then weighted by how bright the eye finds it; the weights add up to 1.
double Luminance(const QColor& c) {
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The order of the two colours does not matter. The result runs from 1 for equal colours to 1.05 /
// 0.05 = 21 for black on white; the added 0.05 also keeps the divisor above zero.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A question text. Disabled it stays greyed, but dark enough to read: its disabled colour
// moves toward the enabled one until it has a contrast of 4.5:1 on the window, for any
// palette the desktop gives.
class QuestionText : public QLabel {
public:
    // The starting palette is checked here, as the label may never get a change event for it.
    QuestionText(const QString& text, QWidget* parent) : QLabel(text, parent) { KeepReadable(); }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // KeepReadable sets the palette itself, which sends this same event again; the flag stops
        // that from calling it a second time.
        if (event->type() == QEvent::PaletteChange && !m_adjusting) KeepReadable();
    }

private:
    void KeepReadable() {
        QPalette p = palette();
        const QColor back = p.color(QPalette::Disabled, QPalette::Window);
        const QColor grey = p.color(QPalette::Disabled, QPalette::WindowText);
        const QColor ink = p.color(QPalette::Active, QPalette::WindowText);
        if (Contrast(grey, back) >= kReadable) return;
        QColor c = ink;
        // Stops at the first readable mix, so the text stays as grey as it can. With black ink on
        // white, a grey of 120 has about 4.4:1 and fails; step 1 gives 114 with about 4.8:1 and is
        // taken. If no step is enough, the last one leaves the enabled colour.
        for (int step = 0; step <= 20; ++step) {
            const double t = step / 20.0;  // 0: the grey, 1: the enabled colour
            c = QColor::fromRgbF(float(grey.redF() + (ink.redF() - grey.redF()) * t),
                                 float(grey.greenF() + (ink.greenF() - grey.greenF()) * t),
                                 float(grey.blueF() + (ink.blueF() - grey.blueF()) * t));
            if (Contrast(c, back) >= kReadable) break;
        }
        p.setColor(QPalette::Disabled, QPalette::WindowText, c);
        m_adjusting = true;
        setPalette(p);
        m_adjusting = false;
    }
    static constexpr double kReadable = 4.6;  // 4.5:1 with a little room for rounding
    bool m_adjusting = false;
};

// An answer box. The wheel changes the answer only while the box has the focus; otherwise
// the wheel goes on to the page, which scrolls.
class AnswerBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }
};

// What a screen reader reads of an answer box: the name stays the question (the platform's
// combo box interface would name it by its answer), the value is the answer, the
// description the scale; its list is its child.
class AnswerBoxAccessible : public QAccessibleWidget {
public:
    explicit AnswerBoxAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ComboBox) {}
    // The cast relies on AnswerBoxFactory, which creates this interface for combo boxes alone.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name:
                return box()->accessibleName().isEmpty() ? QAccessibleWidget::text(t)
                                                         : box()->accessibleName();
            case QAccessible::Value:
                return box()->currentText();
            case QAccessible::Description:
                return box()->accessibleDescription();
            default:
                return QAccessibleWidget::text(t);
        }
    }
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        // The list's own interface comes from Qt; indexOfChild compares against the same view, so
        // the two must stay in step.
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        // Puts the menu action ahead of the inherited ones; doAction answers it by opening the
        // list and passes other actions to the base class.
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction())
            box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* AnswerBoxFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    // The marker property is needed because AnswerBox has no meta-object of its own and reports
    // itself as a plain QComboBox. For other objects the null result lets Qt go on to its other
    // factories.
    if (w && w->property("answerBox").toBool() && qobject_cast<QComboBox*>(w))
        return new AnswerBoxAccessible(w);
    return nullptr;
}

}  // namespace

// "A && B" becomes "A & B"; a single "&" is left as it is.
QString Caption(const char* text) { return QString::fromLatin1(text).replace("&&", "&"); }

QLabel* MakeText(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QuestionText(text, parent);
    if (!name.isEmpty()) l->setObjectName(name);
    l->setWordWrap(true);
    // Characters such as "<" are shown as typed instead of being taken for markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* MakeTitle(QWidget* parent, const QString& name, const QString& text) {
    QLabel* l = MakeText(parent, name, text);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    l->setFont(f);
    // A label refuses the focus by default. With this policy the title can be reached by Tab and
    // can be given the focus from code.
    l->setFocusPolicy(Qt::TabFocus);
    return l;
}

QComboBox* MakeDropDown(QWidget* parent, const std::string& name,
                        const std::vector<std::string>& items, int helpContext) {
    // Runs once, at the first call and before the first box exists, so the factory is in place for
    // every box made here.
    static const bool factory = [] {
        QAccessible::installFactory(AnswerBoxFactory);
        return true;
    }();
    (void)factory;
    auto* box = new AnswerBox(parent);
    // AnswerBoxFactory looks for this property. It must be set before anything asks for the box's
    // accessible interface, since Qt keeps the interface it first gets.
    box->setProperty("answerBox", true);
    box->setFocusPolicy(Qt::StrongFocus);  // Tab and click; the wheel only with the focus
    box->setObjectName(ToQ(name));
    box->setEditable(false);
    for (const std::string& item : items) box->addItem(ToQ(item));
    // Must follow the items: adding the first item to an empty combo box selects it, and an
    // untouched question would then count as answered with that item.
    box->setCurrentIndex(-1);
    // The items never change after this, so sizing the box to them when it is first shown
    // gives the same width as sizing it now, without measuring every item of every box of
    // a wizard while the program starts.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    SetHelpContext(box, helpContext);
    return box;
}

// Puts together the top bar, the navy band beside the page area, the button row and the status
// bar. Of the buttons, only "What's this?" is connected here; the others are handed back without a
// handler. The page area holds just the progress line, and its layout is where the page control is
// to be added.
Chrome BuildChrome(QMainWindow* window, const ChromeNames& names) {
    Chrome c;
    auto* central = new QWidget(window);
    central->setObjectName("pnlClient");
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    c.topBar = NavyBand(central, "pnlTop");
    SetHelpContext(c.topBar, 6000);
    auto* top = new QHBoxLayout(c.topBar);
    c.lblPtDemogs = new QLabel(c.topBar);
    c.lblPtDemogs->setObjectName("lblPtDemogs");
    // Keeps the label from reading any part of the text as markup.
    c.lblPtDemogs->setTextFormat(Qt::PlainText);
    top->addWidget(c.lblPtDemogs, 1);
    c.btnWhatsThis = new QToolButton(c.topBar);
    c.btnWhatsThis->setObjectName("btnWhatsThis");
    c.btnWhatsThis->setText("?");
    c.btnWhatsThis->setToolTip("What's this? help");
    c.btnWhatsThis->setAccessibleName("What's this? help");
    c.btnWhatsThis->setProperty("tag", 5099);
    // A push button, as in the patient window: a click enters "What's this?" mode.
    QObject::connect(c.btnWhatsThis, &QToolButton::clicked, c.btnWhatsThis,
                     [] { QWhatsThis::enterWhatsThisMode(); });
    top->addWidget(c.btnWhatsThis);
    c.btnAnnualHelpTOC = new QToolButton(c.topBar);
    c.btnAnnualHelpTOC->setObjectName("btnAnnualHelpTOC");
    c.btnAnnualHelpTOC->setText("Help");
    c.btnAnnualHelpTOC->setToolTip("Help overview");
    c.btnAnnualHelpTOC->setAccessibleName("Help overview");
    c.btnAnnualHelpTOC->setProperty("tag", 5004);
    top->addWidget(c.btnAnnualHelpTOC);
    outer->addWidget(c.topBar);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    c.leftBand = NavyBand(central, "pnlLeft");
    auto* band = new QVBoxLayout(c.leftBand);
    auto* telo = new QLabel("TELO", c.leftBand);
    telo->setObjectName("lblTelo");
    QFont big = telo->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 2);
    telo->setFont(big);
    band->addWidget(telo);
    auto* title = new QLabel(names.bandTitle, c.leftBand);
    title->setObjectName("lblBandTitle");
    title->setWordWrap(true);
    band->addWidget(title);
    band->addStretch(1);
    c.leftBand->setFixedWidth(120);
    middle->addWidget(c.leftBand);
    c.pageArea = new QWidget(central);
    c.pageArea->setObjectName("pnlPages");
    auto* pages = new QVBoxLayout(c.pageArea);
    pages->setContentsMargins(8, 8, 8, 8);
    c.lblProgress = new QLabel(c.pageArea);
    c.lblProgress->setObjectName("lblProgress");
    c.lblProgress->setTextFormat(Qt::PlainText);
    c.lblProgress->setWordWrap(true);
    pages->addWidget(c.lblProgress);
    // The stretch gives the page area all the width that the fixed band of 120 leaves.
    middle->addWidget(c.pageArea, 1);
    outer->addLayout(middle, 1);

    auto* bottom = new QFrame(central);
    bottom->setObjectName("pnlBottom");
    auto* buttons = new QHBoxLayout(bottom);
    buttons->addStretch(1);
    c.back = new QPushButton("< &Back", bottom);
    c.back->setObjectName(names.back);
    c.back->setToolTip("Select to go back.");
    SetHelpContext(c.back, 1503);
    c.next = new QPushButton("&Next >", bottom);
    c.next->setObjectName(names.next);
    c.next->setToolTip("Select to go forward.");
    SetHelpContext(c.next, 1502);
    c.cancel = new QPushButton("&Cancel", bottom);
    c.cancel->setObjectName(names.cancel);
    c.cancel->setToolTip("Select to Cancel.");
    SetHelpContext(c.cancel, 1504);
    for (QPushButton* b : {c.back, c.next, c.cancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addWidget(bottom);
    window->setCentralWidget(central);

    c.statusBar = new QStatusBar(window);
    c.statusBar->setObjectName(names.statusBar);
    c.statusBar->setSizeGripEnabled(false);
    const int widths[3] = {200, 200, 220};
    // Each panel is named by the status bar's name, "Panel" and its index, as in "barPanel1" for a
    // bar named "bar". WriteStatusPanels fills panels 1 and 2; panel 0 is left to the window.
    for (int i = 0; i < 3; ++i) {
        c.panels[i] = new QLabel(c.statusBar);
        c.panels[i]->setObjectName(QString::fromLatin1(names.statusBar) + "Panel" +
                                   QString::number(i));
        c.panels[i]->setFixedWidth(widths[i]);
        c.statusBar->addWidget(c.panels[i]);
    }
    window->setStatusBar(c.statusBar);
    return c;
}

SignaturePage BuildSignaturePage(const SignaturePageNames& names, QObject* keyFilter) {
    SignaturePage s;
    // The page has no parent yet, so it belongs to the caller until it is put into a window.
    s.page = new QWidget;
    s.page->setObjectName(names.page);
    auto* l = new QVBoxLayout(s.page);
    l->addWidget(MakeTitle(s.page, names.title, "Electronic Signature Screen"));
    l->addWidget(MakeText(s.page, "lblSignatureInstruction",
                          "Enter your electronic signature below and press <ENTER>.  "
                          "This action will save entered data into Morva."));
    QLabel* caption = MakeText(s.page, "lblSignatureLabel", names.entryCaption);
    l->addWidget(caption);
    s.entry = new QLineEdit(s.page);
    s.entry->setObjectName("edtEnterES");
    LabelControl(caption, s.entry, kSignatureDescription);
    // Set after LabelControl, so this name stands whatever that call has set.
    s.entry->setAccessibleName("Electronic Signature");
    s.entry->setEchoMode(QLineEdit::Password);
    SetHelpContext(s.entry, 1508);
    // The filter sees each key before the entry does. Nothing is connected to the entry here, so
    // acting on ENTER is up to the filter.
    s.entry->installEventFilter(keyFilter);
    l->addWidget(s.entry);
    l->addStretch(1);
    return s;
}

void CenterOnScreen(QWidget* window) {
    // Uses the window's current size, so call it after the size is set. On a free area of 1920 by
    // 1040, a window of 800 by 600 moves to (959 - 399, 519 - 299) = (560, 220). Without a screen
    // the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

// With no broker or no signed-on user the caption stays and the value after it is empty. The texts
// do not follow later changes, so call this again after one.
void WriteStatusPanels(const Chrome& chrome) {
    const kmq::TRPCBroker* broker = ProcessBroker();
    chrome.panels[1]->setText("Connected To:  " + (broker ? ToQ(broker->Server()) : QString()));
    chrome.panels[2]->setText("Morva User:  " +
                              (CurrentUser ? ToQ(CurrentUser->UserName) : QString()));
}

bool OwnEnabled(const QWidget* w) { return w && !w->testAttribute(Qt::WA_Disabled); }

void SetEnabledWithText(QWidget* root, const std::string& name, bool enabled) {
    // The control and its question text are looked up separately; if one is missing, the other is
    // still set.
    if (QWidget* w = root->findChild<QWidget*>(ToQ(name))) w->setEnabled(enabled);
    if (QWidget* t = root->findChild<QWidget*>(ToQ(QuestionTextName(name)))) t->setEnabled(enabled);
}

void ClearSelection(QComboBox* box) {
    if (!box) return;
    // Without the blocker, clearing a box inside Apply would run its change handler, and with it
    // the flow rules, while the effects are half applied. Signals resume when the function
    // returns.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(-1);
}

SelectionLookup Selections(const QWidget* root) {
    // The lookup keeps the root pointer and searches at each call, so it gives the selection of
    // that moment and must not be used after root is gone.
    return [root](const std::string& name) {
        const QComboBox* box = root->findChild<QComboBox*>(ToQ(name));
        return box ? box->currentIndex() : -1;
    };
}

AnswerSnapshot Snapshot(const QWidget* root) {
    AnswerSnapshot s;
    for (const QComboBox* box : root->findChildren<QComboBox*>()) {
        // The search returns every combo box at any depth, so those not named as answer boxes are
        // dropped here. If two boxes share a name, the one found later replaces the other.
        if (!box->objectName().startsWith("cbx")) continue;
        BoxState state;
        state.index = box->currentIndex();
        // Without a selection the text stays empty, in step with the index of -1.
        if (state.index >= 0) state.text = FromQ(box->currentText());
        state.enabled = OwnEnabled(box);
        s.boxes[FromQ(box->objectName())] = state;
    }
    if (const auto* memo = root->findChild<QPlainTextEdit*>(kDescriptionEntry))
        s.description = FromQ(memo->toPlainText());
    if (const auto* date = root->findChild<QDateEdit*>(kTrainingDatePicker)) {
        s.trainingDateEnabled = OwnEnabled(date);
        // The date is copied even when the picker is disabled; ComposeAnnualSectionText checks the
        // flag before it writes it.
        s.trainingDate = RegionalShortDate(date->date());
    }
    return s;
}

// The order matters: a name listed in both disable and enable ends up enabled. Names that are not
// found under root are skipped.
void Apply(QWidget* root, const FlowEffects& fx, QPushButton* next) {
    for (const std::string& name : fx.clear) ClearSelection(root->findChild<QComboBox*>(ToQ(name)));
    for (const std::string& name : fx.disable) SetEnabledWithText(root, name, false);
    for (const std::string& name : fx.enable) SetEnabledWithText(root, name, true);
    // These names are the text widgets themselves, so a question can be enabled while its answer
    // box stays as it was.
    for (const std::string& name : fx.enableText)
        if (QWidget* t = root->findChild<QWidget*>(ToQ(name))) t->setEnabled(true);
    // Unlike the boxes, the memo is cleared with its signals on, so a handler for its text change
    // does run.
    if (fx.emptyDescription)
        if (auto* memo = root->findChild<QPlainTextEdit*>(kDescriptionEntry)) memo->clear();
    // An unset value leaves the button as it is; a set one may enable or disable it.
    if (fx.next && next) next->setEnabled(*fx.next);
}

void ShowPlace(QMainWindow* window, const Chrome& chrome, const QString& caption,
               const std::optional<WizardPlace>& place, QWidget* pageTitle) {
    const QString text = place ? ToQ(place->text()) : QString();
    window->setWindowTitle(text.isEmpty() ? caption : caption + " - " + text);
    if (pageTitle) pageTitle->setAccessibleDescription(text);
    // An unchanged place is not announced again. The window title and the description are set
    // before this test, because the caption or the title widget may differ even when the place
    // does not.
    if (chrome.lblProgress->text() == text) return;
    chrome.lblProgress->setText(text);
    // Sent after the new text is set, so that a reader asking for the name gets the new one. The
    // event can live on the stack, as Qt does not take it over.
    QAccessibleEvent changed(chrome.lblProgress, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}

// The body becomes a child of the area, which then owns it, and is hidden so that it does not
// appear over the area before attach. Both must still exist when attach runs.
void DeferredBodies::add(QScrollArea* area, QWidget* body) {
    body->setParent(area);
    body->hide();
    m_pending.emplace_back(area, body);
}

void DeferredBodies::attach() {
    // setWidget moves the body into the area's viewport, which is still below the area, so
    // searches by name go on working.
    for (auto& [area, body] : m_pending) area->setWidget(body);
    m_pending.clear();
}

QPlainTextEdit* AddStoredTextPreview(QWidget* page, const QString& name) {
    // If the page has no box layout, the caption and box are still made as its children but get no
    // place in a layout.
    auto* layout = qobject_cast<QBoxLayout*>(page->layout());
    QLabel* caption =
        MakeText(page, name + "Caption", "This text is stored for the section when you sign:");
    auto* box = new QPlainTextEdit(page);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setMinimumHeight(120);
    // Ties the caption to the box, and its text is used below as the box's description for a
    // screen reader.
    caption->setBuddy(box);
    box->setAccessibleName("Text to be stored");
    box->setAccessibleDescription(caption->text());
    if (layout) {
        layout->addWidget(caption);
        layout->addWidget(box, 1);
    }
    return box;
}

void ShowStoredText(QPlainTextEdit* preview, const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines) text << ToQ(line);
    // Replaces what the box showed before. The breaks go between the lines, so an empty stored
    // line shows as an empty row and an empty list clears the box.
    preview->setPlainText(text.join('\n'));
}

bool MayDiscardAnswers(std::string_view reviewType, int section, const QWidget* root) {
    // Tested first, so that no question box can hold up a program that is being ended. The
    // snapshot is taken next, and the question is asked only when it holds unsigned answers.
    if (TerminationRequested()) return true;
    if (!HasUnsignedAnswers(reviewType, section, Snapshot(root))) return true;
    return AskYesNo(kDiscardQuestion, true);
}

}  // namespace qeld::wizard
