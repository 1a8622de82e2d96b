// TLXComboBox with its edit, edit panel and drop-down panel.
#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionFocusRect>
#include <algorithm>

#include "controls/LXCtrls.h"

namespace kmq {

namespace {

// The wait is counted from the last key release: EditKeyDown stops the timer, EditKeyUp starts it
// again. Fast typing therefore causes one server lookup or OnKeyPause call, 500 ms after the
// typing stops, instead of one per character.
constexpr int kKeyPauseMs = 500;

// These keys skip EditKeyPress, and unless EditKeyDown consumes them the edit ignores them so that
// they bubble up to the parent.
bool IsDialogKey(int key) {
    return key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
           key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Home and End are left out on purpose of the caret: they stay with the edit, while these four are
// consumed and drive the list.
bool IsListKey(int key) {
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up ||
           key == Qt::Key_Down;
}

// A widget counts as inside itself, and a null widget is inside nothing. The parent chain crosses
// window borders, so the contents of the drop-down panel, whose parent is the combo, also count as
// inside the combo.
bool Inside(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget()) {
        if (w == ancestor) return true;
    }
    return false;
}

}  // namespace

// --- edit ------------------------------------------------------------------------------------

TLXComboEdit::TLXComboEdit(TLXComboBox* combo, QWidget* parent)
    : QLineEdit(parent), m_combo(combo) {
    setObjectName(QStringLiteral("edtCombo"));
}

bool TLXComboEdit::event(QEvent* e) {
    // Tab moves the focus before keyPressEvent would see it; the combo still hears it.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The result of EditKeyDown is not used here: Tab goes on to QLineEdit::event whether or
        // not it was reported as consumed.
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
            detail::LXGuarded(this, [&] { m_combo->EditKeyDown(k); });
    }
    return QLineEdit::event(e);
}

void TLXComboEdit::keyPressEvent(QKeyEvent* e) {
    // Alt with a character is a mnemonic; one that no enabled control took (a disabled
    // button's) is swallowed, never typed. (AltGr arrives as Ctrl+Alt or without Alt.)
    const Qt::KeyboardModifiers mods = e->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) && !e->text().isEmpty() &&
        e->text().at(0).isPrint()) {
        e->accept();
        return;
    }
    // EditKeyDown works on the key, EditKeyPress on its character, and either can keep the key
    // from the edit. Down is consumed by the first. A plain letter normally passes both, QLineEdit
    // inserts it, and textChanged then leads to EditChanged.
    bool consumed = false;
    detail::LXGuarded(this, [&] {
        consumed = m_combo->EditKeyDown(e);
        if (!consumed && !IsDialogKey(e->key())) consumed = m_combo->EditKeyPress(e);
    });
    if (consumed) {
        e->accept();
        return;
    }
    if (IsDialogKey(e->key())) {
        e->ignore();  // on to the parent: focus moves, default and cancel buttons
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// EditKeyUp clears the key-down flag and restarts the pause timer, so a deferred lookup depends on
// this call. Dialog keys are ignored afterwards so that the parent sees their release too.
void TLXComboEdit::keyReleaseEvent(QKeyEvent* e) {
    QLineEdit::keyReleaseEvent(e);
    detail::LXGuarded(this, [&] { m_combo->EditKeyUp(e); });
    if (IsDialogKey(e->key())) e->ignore();
}

void TLXComboEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // The parent is the edit panel only in check-box mode. The edit has no frame there, so the
    // panel draws the focus rectangle from this flag.
    if (auto* panel = qobject_cast<TLXComboPanelEdit*>(parentWidget())) {
        panel->EditFocused = true;
        panel->update();
    }
    // EditLeft skips the same two reasons, so opening a popup or switching windows and coming back
    // reports neither OnExit nor OnEnter.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
        detail::LXGuarded(this, [&] { m_combo->EditEntered(); });
}

void TLXComboEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (auto* panel = qobject_cast<TLXComboPanelEdit*>(parentWidget())) {
        panel->EditFocused = false;
        panel->update();
    }
    detail::LXGuarded(this, [&] { m_combo->EditLeft(e); });
}

// --- edit panel ------------------------------------------------------------------------------

TLXComboPanelEdit::TLXComboPanelEdit(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("pnlEdit"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TLXComboPanelEdit::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (!EditFocused) return;
    QPainter p(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // One pixel in on each side keeps the focus rectangle clear of the panel's one-pixel raised
    // frame.
    focus.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
}

// --- drop-down panel -------------------------------------------------------------------------

TLXDropPanel::TLXDropPanel(TLXComboBox* combo)
    : QFrame(combo, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus),
      m_combo(combo) {
    setObjectName(QStringLiteral("pnlDrop"));
    // The panel must open without taking activation: the keyboard focus stays in the edit, which
    // passes the list keys on while the panel is shown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    // Buttons that took the focus would make the edit lose it on a click, before PanelOK or
    // PanelCancel runs.
    for (QPushButton* b : {m_ok, m_cancel}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
    }
    connect(m_ok, &QPushButton::clicked, this,
            [this] { detail::LXGuarded(m_combo, [&] { m_combo->PanelOK(); }); });
    connect(m_cancel, &QPushButton::clicked, this,
            [this] { detail::LXGuarded(m_combo, [&] { m_combo->PanelCancel(); }); });
    SetButtonsVisible(false);
    hide();
}

void TLXDropPanel::SetButtonsVisible(bool on) {
    m_ok->setVisible(on);
    m_cancel->setVisible(on);
}

void TLXDropPanel::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // Asks whether the button would show once the panel does. The panel can be laid out while it
    // is still hidden, when isVisible would be false for both buttons and the band would be left
    // out.
    const bool band = m_ok->isVisibleTo(this);
    const int listH = height() - (band ? kBandHeight : 0);
    // In simple style the list belongs to the combo, which places it in DoLayout; the panel lays
    // out only a list it holds.
    if (m_combo->List()->parentWidget() == this)
        m_combo->List()->setGeometry(0, 0, width(), std::max(0, listH));
    // Cancel takes the remainder, so an odd width leaves no gap: 121 gives OK 60 pixels and Cancel
    // 61.
    const int half = width() / 2;
    m_ok->setGeometry(0, listH, half, kBandHeight);
    m_cancel->setGeometry(half, listH, width() - half, kBandHeight);
}

// --- combo -----------------------------------------------------------------------------------

TLXComboBox::TLXComboBox(QWidget* parent) : QWidget(parent) {
    // Every combo may call this; the static flag inside lets only the first call install the
    // factory.
    InstallLXAccessibility();
    m_checkBoxEditColor = palette().color(QPalette::Button);
    m_edit = new TLXComboEdit(this, this);
    m_list = new TLXListBox(this);
    m_list->setObjectName(QStringLiteral("lstCombo"));
    m_list->setFocusPolicy(Qt::NoFocus);  // keys come through the edit
    m_list->SetParentCombo(this);
    // The list reports to the combo, which updates the edit and then decides which of its own
    // handlers to call. The destructor clears these callbacks, so one added here needs clearing
    // there.
    m_list->OnClick = [this](QObject*) { ListClicked(); };
    m_list->OnDblClick = [this](QObject*) {
        if (OnDblClick) OnDblClick(this);
    };
    m_list->OnMouseUp = [this](QObject*, QMouseEvent* e) { ListMouseUp(e); };
    m_list->OnClickCheck = [this](QObject*, int index) { ListCheckClicked(index); };
    m_list->OnNeedData = [this](QObject*, const QString& s, int dir, int at) {
        ListNeedData(s, dir, at);
    };
    // This filter and the one on the list's viewport serve drag and drop. While the drop-down is
    // open, the same eventFilter also watches the whole application.
    m_edit->installEventFilter(this);
    m_list->setAcceptDrops(true);  // drops reach the program only through OnDragOver
    m_list->viewport()->setAcceptDrops(true);
    m_list->viewport()->installEventFilter(this);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    // textChanged fires for program changes as well as typing. A screen reader must hear of both,
    // so it is told first; EditChanged then drops the changes the combo made itself.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent changed(this, text);
            QAccessible::updateAccessibility(&changed);
        }
        detail::LXGuarded(this, [&] { EditChanged(); });
    });
    m_keyTimer.setSingleShot(true);
    m_keyTimer.setInterval(kKeyPauseMs);
    connect(&m_keyTimer, &QTimer::timeout, this,
            [this] { detail::LXGuarded(this, [&] { KeyTimerFired(); }); });
    resize(121, 97);
    BuildStyleParts();
}

TLXComboBox::~TLXComboBox() {
    // The parts go first, while the combo is whole: their focus and selection events during
    // destruction must find it (and find it quiet).
    m_destroying = true;
    // The filter is installed only while the drop-down is open; removing one that is not there
    // does nothing.
    qApp->removeEventFilter(this);
    m_keyTimer.stop();
    // In drop-down style the list dies with the panel. The QPointer is then null and the later
    // delete does nothing; in simple style that delete is the one that destroys the list.
    QPointer<TLXListBox> list = m_list;
    // The list's viewport dies with the list below; its last events must not reach the
    // filter, which would ask the half-destroyed list for its viewport.
    m_list->viewport()->removeEventFilter(this);
    m_list->SetParentCombo(nullptr);
    m_list->OnClick = nullptr;
    m_list->OnDblClick = nullptr;
    m_list->OnMouseUp = nullptr;
    m_list->OnNeedData = nullptr;
    m_list->OnClickCheck = nullptr;
    delete m_edit;  // and the drop-down button inside it
    m_edit = nullptr;
    m_button = nullptr;
    delete m_editPanel;
    m_editPanel = nullptr;
    delete m_dropPanel;  // holds the list in drop-down style
    m_dropPanel = nullptr;
    delete list.data();
    m_list = nullptr;
}

// The edit's name serves the combo too: the accessible interface falls back to it when the combo
// has neither a name of its own nor a label.
void TLXComboBox::SetAccessibleNames(const QString& edit, const QString& list) {
    m_edit->setAccessibleName(edit);
    m_list->setAccessibleName(list);
}

void TLXComboBox::setStyle(TLXComboStyle style) {
    if (style == m_style) return;
    m_style = style;
    BuildStyleParts();
}

void TLXComboBox::BuildStyleParts() {
    SetDroppedDown(false);
    if (m_style == lxcsSimple) {
        // The list must move out before the panel is deleted, or it would be destroyed as the
        // panel's child. setParent hides a widget, hence the show after it.
        m_list->setParent(this);
        m_list->show();
        delete m_button;
        m_button = nullptr;
        delete m_dropPanel;
        m_dropPanel = nullptr;
        m_edit->setTextMargins(0, 0, 0, 0);
    } else {
        // The button and the panel are made once and kept while the style stays; simple style
        // deletes them.
        if (!m_button) {
            m_button = new QToolButton(m_edit);
            m_button->setObjectName(QStringLiteral("btnDropDown"));
            m_button->setArrowType(Qt::DownArrow);
            m_button->setFocusPolicy(Qt::NoFocus);
            m_button->setAutoRaise(false);
            connect(m_button, &QToolButton::pressed, this, [this] {
                detail::LXGuarded(this, [&] {
                    m_buttonOpened = !m_droppedDown;
                    SetDroppedDown(!m_droppedDown);
                });
            });
            // The button takes no focus itself, so without this a click on it would leave the
            // focus wherever it was.
            connect(m_button, &QToolButton::released, this, [this] { m_edit->setFocus(); });
            m_button->show();
        }
        if (!m_dropPanel) m_dropPanel = new TLXDropPanel(this);
        m_dropPanel->SetButtonsVisible(CheckBoxes());
        m_list->setParent(m_dropPanel);
        m_list->show();
        // The 18 pixels match the button's offset in DoLayout, so text stops short of the button.
        // Change both together.
        m_edit->setTextMargins(0, 0, 4 + 14, 0);
    }
    DoLayout();
}

void TLXComboBox::DoLayout() {
    // The panel is placed only when it opens, so a new layout closes it rather than leave it at
    // the old position or width.
    SetDroppedDown(false);
    const int editH = EditHeight();
    // The drop-down style pins the height to the edit's; the height limits the owner gave
    // are kept aside meanwhile and given back in simple style, where the owner's size holds
    // (the combo is only kept at least as tall as its edit).
    if (m_style == lxcsDropDown) {
        // Only the first pass saves the limits. A later pass would find the fixed height set below
        // and save that as the owner's.
        if (!m_heightPinned) {
            m_ownerHeights = {minimumHeight(), maximumHeight()};
            m_heightPinned = true;
        }
        // This can resize the combo and enter DoLayout again through resizeEvent. The second pass
        // sets the same height, so it ends there.
        setFixedHeight(editH);
    } else {
        if (m_heightPinned) {
            m_heightPinned = false;
            setMinimumHeight(m_ownerHeights.first);
            setMaximumHeight(m_ownerHeights.second);
        }
        // The owner's maximum wins over the edit's height: with a maximum of 20 and an edit of 24
        // the minimum becomes 20.
        if (minimumHeight() < editH) setMinimumHeight(std::min(editH, maximumHeight()));
    }
    updateGeometry();
    const int w = width();
    QWidget* editBox = m_edit;
    if (m_editPanel) {
        m_editPanel->setGeometry(0, 0, w, editH);
        // The inset leaves the panel's frame and focus rectangle visible around the edit. For a
        // width of 121 and an edit height of 24 the edit gets 117 by 19 at (2, 3).
        m_edit->setGeometry(2, 3, std::max(0, w - 4), std::max(0, editH - 5));
        editBox = m_editPanel;
    } else {
        m_edit->setGeometry(0, 0, w, editH);
    }
    if (m_style == lxcsSimple) {
        m_list->setGeometry(0, editBox->height(), w, std::max(0, height() - editBox->height()));
    }
    // The button is a child of the edit, so its position is relative to the edit and must follow
    // the edit's new size. An edit 121 wide puts it at x 103, ending 5 pixels before the right
    // edge.
    if (m_button) {
        const int ew = m_edit->width();
        m_button->setGeometry(ew - (4 + 14), 2, 13, std::max(1, m_edit->height() - 5));
    }
}

int TLXComboBox::EditHeight() const { return fontMetrics().height() + 8; }

// With 16-pixel rows and an edit of 24, three rows need 24 + 48 + 4 = 76, so 97 holds. With
// 24-pixel rows and an edit of 32 the sum is 108 and wins.
QSize TLXComboBox::sizeHint() const {
    // Simple style: the size a new combo has, so that a layout gives the list rows.
    return m_style == lxcsSimple ? QSize(121, std::max(97, EditHeight() + 3 * ItemHeight() + 4))
                                 : QSize(121, EditHeight());
}

QSize TLXComboBox::minimumSizeHint() const {
    return m_style == lxcsSimple ? QSize(0, EditHeight() + 3 * ItemHeight() + 4)
                                 : QSize(0, EditHeight());
}

void TLXComboBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    DoLayout();
    // Called after the layout, so the handler finds the parts in their new places.
    if (OnResize) OnResize(this);
}

void TLXComboBox::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    // The panel is a window of its own and does not move along with the combo.
    SetDroppedDown(false);
}

void TLXComboBox::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    SetDroppedDown(false);
}

void TLXComboBox::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The edit's height comes from the font, and in drop-down style so does the height of the
    // whole combo.
    if (e->type() == QEvent::FontChange) DoLayout();
    if (e->type() == QEvent::EnabledChange && !isEnabled()) SetDroppedDown(false);
}

void TLXComboBox::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The reason is passed on because the edit's focusInEvent decides by it whether to report
    // OnEnter.
    m_edit->setFocus(e->reason());
}

void TLXComboBox::setListItemsOnly(bool on) {
    m_listItemsOnly = on;
    // Check boxes require list items only: turning them on sets this flag, and clearing the flag
    // turns them off.
    if (!on && CheckBoxes()) setCheckBoxes(false);
}

void TLXComboBox::setCheckBoxEditColor(const QColor& c) {
    m_checkBoxEditColor = c;
    if (m_editPanel) {
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Base, c);
        m_edit->setPalette(pal);
    }
}

void TLXComboBox::setCheckBoxes(bool on) {
    if (on == CheckBoxes()) return;
    // Closed while the old mode still holds, because closing compares the check states with those
    // saved at opening.
    SetDroppedDown(false);
    m_list->setCheckBoxes(on);
    if (on) {
        m_listItemsOnly = true;
        m_autoSelect = false;
        m_editPanel = new TLXComboPanelEdit(this);
        m_editPanel->show();
        // Changing the parent hides the edit, so it has to be shown again, here and on the way
        // back.
        m_edit->setParent(m_editPanel);
        m_edit->setFrame(false);
        QPalette pal = m_edit->palette();
        pal.setColor(QPalette::Base, m_checkBoxEditColor);
        m_edit->setPalette(pal);
        m_edit->show();
    } else {
        // The edit leaves the panel before the panel is deleted, or it would be destroyed with it.
        m_edit->setParent(this);
        m_edit->setFrame(true);
        m_edit->setPalette(QPalette());
        m_edit->show();
        delete m_editPanel;
        m_editPanel = nullptr;
    }
    if (m_dropPanel) m_dropPanel->SetButtonsVisible(on);
    DoLayout();
    if (on) RefreshCheckedText();
}

// Unlike SetEditText this is not marked as the combo's own change, so a new text is looked up and
// may be completed and reported through OnChange, just as typed text is.
void TLXComboBox::setText(const QString& s) { m_edit->setText(s); }

void TLXComboBox::setColor(const QColor& c) {
    QPalette lp = m_list->palette();
    lp.setColor(QPalette::Base, c);
    m_list->setPalette(lp);
    // In check-box mode the edit keeps the colour given by setCheckBoxEditColor.
    if (!CheckBoxes()) {
        QPalette ep = m_edit->palette();
        ep.setColor(QPalette::Base, c);
        m_edit->setPalette(ep);
    }
}

int TLXComboBox::SelStart() const {
    return m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
}

void TLXComboBox::SetSelStart(int pos) { m_edit->setCursorPosition(pos); }

int TLXComboBox::SelLength() const { return int(m_edit->selectedText().size()); }

void TLXComboBox::SetSelLength(int n) {
    const int start = SelStart();
    // A length of zero or less clears the selection and leaves the caret at its start.
    if (n <= 0)
        m_edit->setCursorPosition(start);
    else
        m_edit->setSelection(start, n);
}

void TLXComboBox::SelectAll() {
    // The caret at the start, so the edit shows the text from its first character.
    const int n = int(m_edit->text().size());
    // A negative length selects backwards and leaves the caret at the far end: for "abc", start 3
    // and length -3 select everything with the caret at 0.
    if (n == 0)
        m_edit->setCursorPosition(0);
    else
        m_edit->setSelection(n, -n);
}

void TLXComboBox::SetEditText(const QString& s) {
    // The old value is put back rather than false, so a call nested in another does not end the
    // outer one's protection. textChanged arrives during setText, while the flag is set.
    const bool old = m_selfChange;
    m_selfChange = true;
    // A one-line edit has no tab positions: the pieces of a shown text stand a blank apart.
    QString text = s;
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // The same text again keeps the caret and the selection.
    if (text != m_edit->text()) m_edit->setText(text);
    m_selfChange = old;
}

// Checked rows are joined in list order: with "red" and "blue" ticked the text is "red, blue".
// OnCheckedText runs each time the text is built, not only when a check changes.
QString TLXComboBox::CheckedText() const {
    QStringList parts;
    for (int i = 0; i < m_list->Count(); ++i) {
        if (m_list->IsChecked(i)) parts << m_list->ShownTextOf(i);
    }
    QString text = parts.join(QStringLiteral(", "));
    if (OnCheckedText) OnCheckedText(m_list, int(parts.size()), text);
    return text;
}

void TLXComboBox::RefreshCheckedText() {
    SetEditText(CheckedText());
    m_edit->setCursorPosition(0);  // no selection; the text shows from its start
}

void TLXComboBox::ShowItemText(int index) {
    SetEditText(CheckBoxes() ? CheckedText() : m_list->ShownTextOf(index));
    // The whole text becomes the last one found, so a character refused later falls back to this
    // item.
    m_lastFound = m_edit->text();
}

void TLXComboBox::SetItemIndex(int index) {
    // Every index out of range counts as -1: selection and focus are cleared, and outside
    // check-box mode the edit is emptied.
    if (index < 0 || index >= m_list->Count()) {
        m_list->SetItemIndex(-1);
        m_list->SetFocusIndex(-1);
        index = -1;
    } else {
        // Focusing may page the list and move the chosen item; selection and focus both end
        // on that item (Enter picks the focused one).
        QListWidgetItem* chosen = m_list->item(index);
        m_list->MoveFocus(index);
        // The row is looked up again because paging can shift it: if ten rows are dropped above
        // item 40, it is now row 30, and that is the index to select.
        const int now = m_list->row(chosen);
        if (now >= 0) {
            m_list->SetFocusIndex(now);
            index = now;
        } else {
            index = m_list->FocusIndex();
        }
        m_list->SetItemIndex(index);
    }
    m_list->HideItemTip();
    // Set as the combo's own change, so choosing an item from the program does not go through the
    // lookup or its OnChange.
    SetEditText(CheckBoxes() ? CheckedText()
                             : (index < 0 ? QString() : m_list->ShownTextOf(index)));
    m_lastFound = m_edit->text();
    SelectAll();
}

// --- typed text ------------------------------------------------------------------------------

void TLXComboBox::EditChanged() {
    // Without this the lookup would start itself again, since it writes its completion into the
    // edit.
    if (m_selfChange) return;
    // Marks a lookup as due. In a long list it stays set while a key is down, until the key pause,
    // Return or leaving the edit runs the lookup.
    m_changePending = true;
    // In a long list the server is asked only after the key pause.
    if (m_list->LongList() && m_keyDown) return;
    LookUpTypedText();
}

void TLXComboBox::LookUpTypedText() {
    m_changePending = false;
    // With free text allowed, a caret at the start of a text means that there is no typed prefix
    // to complete.
    if (!m_listItemsOnly && !m_edit->text().isEmpty() && m_edit->cursorPosition() == 0) return;
    QString s = m_edit->text().left(m_edit->cursorPosition());
    const bool checks = CheckBoxes();
    // An unchanged prefix is not completed again. With "ap" typed and "ple" selected, Delete
    // leaves "ap"; looking it up once more would bring "ple" straight back. Check-box mode goes
    // on, as its text must be restored.
    if (!s.isEmpty() && s == m_lastInput && !checks) return;
    m_lastInput = s;
    const int n = m_list->SelectByPrefix(s);
    if (m_listItemsOnly && n == -1 && !s.isEmpty()) {
        // Refuse the typed character: back to the last text found and its completion.
        s = m_lastFound;
        // With "ap" found in "apple", typing "x" gives "apx", which matches nothing. "ap" is
        // looked up again, "apple" returns with "ple" selected and the caret after "ap", and
        // OnChange is not called.
        const int k = m_list->SelectByPrefix(s);
        if (checks) {
            SetEditText(CheckedText());
            m_edit->deselect();
        } else {
            const QString text = k >= 0 ? m_list->ShownTextOf(k) : s;
            SetEditText(text);
            m_edit->setSelection(int(text.size()), -int(text.size() - s.size()));
        }
        return;
    }
    // Free text without a match stays as typed up to the caret. In check-box mode the edit goes
    // back to the list of checked items.
    if (n == -1) {
        SetEditText(checks ? CheckedText() : s);
        m_edit->setCursorPosition(std::min(int(s.size()), int(m_edit->text().size())));
    } else {
        const QString text = checks ? CheckedText() : m_list->ShownTextOf(n);
        SetEditText(text);
        // Only the typed part is remembered, not the completed text, so a refusal restores the
        // same split between typed and selected text.
        m_lastFound = s;
        if (checks) {
            m_edit->setCursorPosition(std::min(int(s.size()), int(text.size())));
        } else {
            // Caret after the typed part, the completion selected so that typing replaces it.
            m_edit->setSelection(int(text.size()), -int(text.size() - s.size()));
        }
    }
    // In check-box mode typing only moves through the list; OnChange comes from changed checks
    // instead.
    if (!checks && OnChange) OnChange(this);
}

void TLXComboBox::RestartKeyTimer() {
    if (m_list->LongList() || OnKeyPause) m_keyTimer.start();
}

void TLXComboBox::KeyTimerFired() {
    m_keyTimer.stop();
    // The lookup comes first, so OnKeyPause finds the completed text and the selected item. A
    // short list was already searched while typing.
    if (m_list->LongList() && m_changePending) LookUpTypedText();
    if (OnKeyPause) OnKeyPause(this);
}

bool TLXComboBox::EditKeyDown(QKeyEvent* e) {
    // A copy, because the handler may change the key or set it to 0 to swallow it. A changed key
    // steers the steps below; the edit itself still receives the original event.
    int key = e->key();
    // The modes as the key came, whatever the handler and the steps change.
    const bool checks = CheckBoxes();
    const bool drop = m_style == lxcsDropDown;
    // 1. dialog keys, the timer, the program's handler
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->LongList() && m_changePending)
        LookUpTypedText();
    // Stopped only after a pending lookup for Return has run: ListKeyDown selects the focused item
    // on Return, which must be the one that matches the typed text.
    m_keyTimer.stop();
    if (OnKeyDown) {
        OnKeyDown(this, key, e->modifiers());
        if (key == 0) return true;
    }
    // 2. and 3. list keys move the list's focus and select the focused item
    bool consumed = ListKeyDown(key, e->modifiers(), drop, checks);
    // 4. backspace drops a selected completion before the edit deletes a character
    if (key == Qt::Key_Backspace) DropCompletion(checks);
    // 5. to 7. the drop-down and check keys
    if (DropDownKeyDown(key, drop, checks)) consumed = true;
    // 8.
    m_keyDown = true;
    return consumed;
}

bool TLXComboBox::ListKeyDown(int key, Qt::KeyboardModifiers modifiers, bool drop, bool checks) {
    const bool listKey = IsListKey(key);
    if (listKey) {
        if (drop && !m_droppedDown) SetDroppedDown(true);
        // With nothing selected, an old focus row must not be the starting point of the move.
        if (m_list->ItemIndex() < 0) m_list->SetFocusIndex(-1);
        // The list takes no focus, so it gets the key only this way. A new event is built because
        // the program's handler may have changed the key.
        QKeyEvent copy(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(m_list, &copy);
    }
    // Return also takes the focused item but is not reported as consumed here, so with the
    // drop-down closed it can still reach the default button.
    if (listKey || key == Qt::Key_Return || key == Qt::Key_Enter) {
        m_list->SelectFocused();
        if (m_list->ItemIndex() >= 0) {
            ShowItemText(m_list->ItemIndex());
            // Stepping through the items shows each from its first character.
            if (!checks && listKey) SelectAll();
        }
    }
    return listKey;
}

void TLXComboBox::DropCompletion(bool checks) {
    // With "apple" shown and "ple" selected, SelStart is 2 and the text is cut to "ap". The edit
    // then handles the backspace itself and deletes the "p", leaving "a" to be looked up.
    const int caret = SelStart();
    const QString cut = m_edit->text().left(caret);
    SetEditText(checks ? CheckedText() : cut);
    m_lastFound = cut;
    m_edit->setCursorPosition(std::min(caret, int(m_edit->text().size())));
}

bool TLXComboBox::DropDownKeyDown(int key, bool drop, bool checks) {
    bool consumed = false;
    // 5. F4 toggles the drop-down
    if (key == Qt::Key_F4 && drop) {
        SetDroppedDown(!m_droppedDown);
        consumed = true;
    }
    // 6. space toggles the selected item's check
    if (key == Qt::Key_Space && checks) {
        // Space is consumed even when no item is selected, so it never types a blank over the
        // checked text.
        if (m_list->ItemIndex() >= 0) m_list->ToggleCheck(m_list->ItemIndex());
        consumed = true;
    }
    // 7. Return and Escape close a drop-down: OK and Cancel in check-box mode. A key that
    // closed the drop-down is not also given to the dialog.
    if (drop && m_droppedDown && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (checks)
            PanelOK();
        else
            SetDroppedDown(false);
        consumed = true;
    } else if (drop && m_droppedDown && key == Qt::Key_Escape) {
        if (checks)
            PanelCancel();
        else
            SetDroppedDown(false);
        consumed = true;
    }
    // With the drop-down closed, Return and Escape stay unconsumed and go on to the dialog.
    return consumed;
}

bool TLXComboBox::EditKeyPress(QKeyEvent* e) {
    const QString t = e->text();
    // Keys without a character, such as the arrows or Shift alone, are left to the edit.
    if (t.isEmpty()) return false;
    QChar ch = t.at(0);
    if (ch == u'\t' || ch == u'\r' || ch == u'\n') return true;
    if (ch == u' ' && CheckBoxes()) return true;
    // Control characters other than backspace bypass the handler: Ctrl+C arrives as one, and the
    // edit must still see it to copy.
    if (!ch.isPrint() && ch != u'\b') return false;
    if (OnKeyPress) {
        const QChar before = ch;
        OnKeyPress(this, ch);
        // A handler swallows the character by setting it to null.
        if (ch.isNull()) return true;
        if (ch != before) {
            // The program changed the character: type that one instead.
            QKeyEvent changed(QEvent::KeyPress, 0, e->modifiers(), QString(ch));
            m_edit->QLineEdit::event(&changed);
            return true;
        }
    }
    return false;
}

void TLXComboBox::EditKeyUp(QKeyEvent* e) {
    // From here on a change in a long list is looked up at once; one made while the key was down
    // waits for the timer started below.
    m_keyDown = false;
    int key = e->key();
    if (OnKeyUp) OnKeyUp(this, key, e->modifiers());
    RestartKeyTimer();
}

void TLXComboBox::EditEntered() {
    if (m_destroying) return;
    if (OnEnter) OnEnter(this);
    // Keys typed before the request arrives (a test sending them at once) are not undone.
    QTimer::singleShot(0, this, [this, before = m_edit->text()] {
        // Run from the event loop because a mouse click places the caret after the focus arrives,
        // which would undo a selection made at once. The combo as context drops the call if it is
        // destroyed first.
        m_edit->setFocus();
        if (m_autoSelect && m_edit->text() == before) SelectAll();
    });
}

void TLXComboBox::EditLeft(QFocusEvent* e) {
    if (m_destroying) return;
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    // The new focus widget is already known here. Null means the focus went to no widget of this
    // program, which counts as leaving.
    QWidget* now = QApplication::focusWidget();
    if (now && (Inside(now, this) || (m_dropPanel && Inside(now, m_dropPanel)))) return;
    SetDroppedDown(false);
    // A lookup still waiting for the key pause is done now, so OnExit sees the final text and
    // selection.
    if (m_keyTimer.isActive()) {
        m_keyTimer.stop();
        if (m_list->LongList() && m_changePending) LookUpTypedText();
    }
    if (OnExit) OnExit(this);
}

// --- list events -----------------------------------------------------------------------------

void TLXComboBox::ListClicked() {
    const int i = m_list->ItemIndex();
    const bool checks = CheckBoxes();
    // A click that selects nothing leaves the edit as it is but is still reported through OnClick.
    if (i >= 0) {
        m_list->SetFocusIndex(i);
        ShowItemText(i);
        if (!checks) SelectAll();
        m_edit->setFocus();
    }
    if (OnClick) OnClick(this);
    if (!checks && OnChange) OnChange(this);
}

void TLXComboBox::ListMouseUp(QMouseEvent* e) {
    if (OnMouseClick) OnMouseClick(this, e);
    // In check-box mode a release after a press on an item keeps the panel open, so that several
    // items can be ticked in one go.
    if (m_droppedDown && e->button() == Qt::LeftButton && !(CheckBoxes() && m_list->m_pressOnItem))
        SetDroppedDown(false);
}

void TLXComboBox::ListCheckClicked(int) {
    RefreshCheckedText();
    // In drop-down style the report waits until the panel closes, so that Cancel can still take
    // the ticks back.
    if (m_style == lxcsSimple && OnChange) OnChange(this);
}

void TLXComboBox::ListNeedData(const QString& startFrom, int direction, int insertAt) {
    if (OnNeedData) OnNeedData(this, startFrom.left(lx::kNeedDataStartFrom), direction, insertAt);
}

// --- drop-down -------------------------------------------------------------------------------

void TLXComboBox::SetDroppedDown(bool on) {
    // Asking for the present state does nothing, so callers close the drop-down without checking
    // whether it is open.
    if (m_style != lxcsDropDown || !m_dropPanel || on == m_droppedDown) return;
    if (on) {
        // Called before the rows are counted, so a handler can fill the list and the panel is
        // sized to fit.
        if (OnDropDown) OnDropDown(this);
        // A long list holds only part of its data, so its count does not limit the height. A short
        // one shrinks: a count of 8 with 5 items gives 5 rows, at 16 pixels each 5 * 16 + 5 = 85.
        const int rows = m_list->LongList() ? std::max(m_dropDownCount, 3)
                                            : std::min(m_dropDownCount, m_list->Count());
        const int listH = rows * m_list->ItemHeight() + 5;
        const bool checks = CheckBoxes();
        if (checks) {
            // Cancel restores this snapshot, and closing compares against it to decide on
            // OnChange.
            m_checksAtDrop = m_list->CheckStates();
            m_dropPanel->OKButton()->setDown(false);
            m_dropPanel->CancelButton()->setDown(false);
        }
        // Must come before the geometry, since the panel's resizeEvent reserves the button band
        // only if the buttons are set to show.
        m_dropPanel->SetButtonsVisible(checks);
        const QPoint at = m_edit->mapToGlobal(QPoint(0, m_edit->height()));
        m_dropPanel->setGeometry(at.x(), at.y(), width(),
                                 listH + (checks ? TLXDropPanel::kBandHeight : 0));
        m_droppedDown = true;
        m_dropPanel->show();
        m_dropPanel->raise();
        if (m_list->PagingScrollBar()) m_list->PagingScrollBar()->raise();
        // Stands in for the list's mouse capture: a press anywhere else closes the panel.
        qApp->installEventFilter(this);
        m_buttonOpened = false;
    } else {
        // Cleared before OnDropDownClose, so a handler that closes the drop-down again returns at
        // once instead of recursing.
        m_droppedDown = false;
        qApp->removeEventFilter(this);
        if (OnDropDownClose) OnDropDownClose(this);
        m_list->HideItemTip();
        m_dropPanel->hide();
        // Any number of ticks gives one OnChange at closing, and none if the checks ended as they
        // began.
        if (CheckBoxes() && m_list->CheckStates() != m_checksAtDrop && OnChange) OnChange(this);
    }
}

bool TLXComboBox::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool part = watched == m_edit || (m_list && watched == m_list->viewport());
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Without a handler the
    // event goes on to the edit or the list as usual.
    if (part && (type == QEvent::DragEnter || type == QEvent::DragMove) && OnDragOver) {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // The handler gets positions in the combo's coordinates, whichever part the pointer is
        // over.
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
        bool accept = false;
        detail::LXGuarded(this, [&] { OnDragOver(this, e->source(), at.x(), at.y(), accept); });
        if (accept)
            e->acceptProposedAction();
        else
            e->ignore();
        // The event stops here even when refused, so the edit's own text dropping cannot accept it
        // after all.
        return true;
    }
    if (part && type == QEvent::Drop && OnDragDrop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QPoint at = static_cast<QWidget*>(watched)->mapTo(this, e->position().toPoint());
        detail::LXGuarded(this, [&] { OnDragDrop(this, e->source(), at.x(), at.y()); });
        e->acceptProposedAction();
        return true;
    }
    if (m_droppedDown) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // A press in the edit, the button or the panel leaves it open. The press is not eaten,
            // so one click both closes the panel and acts on its target.
            if (!Inside(w, this) && !Inside(w, m_dropPanel))
                detail::LXGuarded(this, [&] { SetDroppedDown(false); });
        } else if (t == QEvent::ApplicationDeactivate) {
            detail::LXGuarded(this, [&] { SetDroppedDown(false); });
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TLXComboBox::PanelOK() {
    // Closing reports OnChange if the checks differ from the snapshot; the ticks made in the panel
    // simply stay.
    SetDroppedDown(false);
    RefreshCheckedText();
}

void TLXComboBox::PanelCancel() {
    // Restored before closing: in the other order the comparison would find a difference and
    // report OnChange for ticks that are being undone.
    m_list->setCheckStates(m_checksAtDrop);
    SetDroppedDown(false);
    RefreshCheckedText();
}

}  // namespace kmq
