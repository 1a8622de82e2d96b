#pragma once
// The long-list controls: TLXListBox, a list of "^"-pieced server records shown by chosen
// pieces at tab positions that can page through a server list far too long to load, and
// TLXComboBox, an edit joined with such a list that looks typed text up and completes it.
//
// Texts are 8-bit server text held in QString (Latin-1 at the boundary with kmq::Piece).
// Errors are raised to the caller as kmq::ELXListError with the texts of LXCtrls_logic.h.
// Event handlers inside the controls catch every exception and hand its text to
// LXReportError, so none reaches the event loop. Main thread only.

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/LXCtrls_logic.h"

class QPushButton;

namespace kmq {

class TLXListBox;
class TLXComboBox;

// Where an exception caught at an event-handler boundary of the controls goes. The default
// shows the text in a warning box over the control; tests and applications may replace it.
using LXErrorReporter = std::function<void(QWidget* where, const QString& message)>;
void SetLXErrorReporter(LXErrorReporter reporter);
void LXReportError(QWidget* where, const QString& message);

// Registers the combo's accessibility interface (role combo box, named by its own
// accessible name or else by the label whose buddy it is, value the edit text, the edit and
// the list as children). Every TLXComboBox calls it; it acts once.
void InstallLXAccessibility();
// A list row's shown text as a screen reader should speak it: the tab-separated pieces
// joined by ", "; a separator line ("__...") as a blank.
QString SpokenRowText(const QString& shown);

namespace detail {
// Runs an event handler's work; an exception ends the work and is reported, never passed on
// into the event loop.
template <typename F>
void LXGuarded(QWidget* where, F&& work) {
    try {
        work();
    } catch (const std::exception& ex) {
        LXReportError(where, QString::fromLocal8Bit(ex.what()));
    } catch (...) {
        LXReportError(where, QStringLiteral("Unexpected error"));
    }
}
}  // namespace detail

// Events (Sender is the control that raises them).
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TLXNeedDataEvent =
    std::function<void(QObject* Sender, const QString& StartFrom, int Direction, int InsertAt)>;
using TLXBeforeDrawEvent =
    std::function<void(QObject* Sender, int Index, const QRect& Rect, QStyle::State State)>;
// Owner drawing by the program: answer true when the item was drawn.
using TLXDrawItemEvent = std::function<bool(QObject* Sender, QPainter* Painter, int Index,
                                            const QRect& Rect, QStyle::State State)>;
using TLXItemNotifyEvent = std::function<void(QObject* Sender, int Index)>;
using TLXSynonymCheckEvent =
    std::function<void(QObject* Sender, const QString& Text, bool& IsSynonym)>;
using TLXCheckComboTextEvent = std::function<void(QObject* Sender, int NumChecked, QString& Text)>;
using TKeyEvent = std::function<void(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)>;
using TKeyPressEvent = std::function<void(QObject* Sender, QChar& Key)>;
using TDragOverEvent =
    std::function<void(QObject* Sender, QObject* Source, int X, int Y, bool& Accept)>;
using TDragDropEvent = std::function<void(QObject* Sender, QObject* Source, int X, int Y)>;

// One record per item, owned by the list box.
struct TItemRec {
    QString FullText;
    QString ShownText;
    QVariant Value;
    void* Object = nullptr;  // the program's object; not owned
    quint8 CheckState = 0;   // 0 unchecked, 1 checked, 2 grayed
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// The one pop-up that shows an item's whole shown text over its row, shared by every list
// box of the process; it lives while any list box lives and hides on every key press.
class TItemTip : public QWidget {
    Q_OBJECT
public:
    static TItemTip* Instance();  // null while no list box exists
    void ShowOver(QWidget* list, const QRect& globalRow, const QString& text, const QFont& font,
                  const QColor& background, const QColor& foreground);
    void HideTip();
    QString Text() const { return m_text; }
    QWidget* Owner() const { return m_owner; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TLXListBox;
    TItemTip();
    static void AddUser();
    static void DropUser();
    QString m_text;
    QColor m_background, m_foreground;
    QPointer<QWidget> m_owner;
};

// Draws the items of a TLXListBox: check images, and the shown text at the pixel tab
// positions (right-aligned at negative ones).
class LXItemDelegate : public QStyledItemDelegate {
public:
    explicit LXItemDelegate(TLXListBox* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void DrawCheck(QPainter* painter, const QRect& rect, int state) const;
    // The shown text from textLeft, its tab-separated parts at the pixel tab positions.
    void DrawText(QPainter* painter, const QRect& rect, int textLeft, const QString& text,
                  const QFont& font) const;
    TLXListBox* m_list;
};

class TLXListBox : public QListWidget {
    Q_OBJECT
public:
    // MoveFocus targets for the start and the end of the whole list.
    static constexpr int kHome = lx::kFocusHome;
    static constexpr int kEnd = lx::kFocusEnd;

    explicit TLXListBox(QWidget* parent = nullptr);
    ~TLXListBox() override;

    // --- items (the list's string list) ---
    int Count() const { return count(); }
    // Adds a record; in long-list mode outside a fetch it goes to the end of the short list.
    int Add(const QString& s, void* object = nullptr);
    // Inserts a record; in long-list mode outside a fetch the index is limited to the short
    // list, which grows. Returns the index used.
    int Insert(int index, const QString& s, void* object = nullptr);
    // The full text; raises kErrSync when the native row and the record disagree.
    QString Strings(int index) const;
    int StringLength(int index) const;
    QString ShownTextOf(int index) const;  // the shown text held by the record
    void* Objects(int index) const;
    void SetObjects(int index, void* object);
    void Delete(int index);  // raises kErrSync on a mismatch
    void Clear();
    QStringList Items() const;
    void SetItems(const QStringList& items);  // clears, then adds each
    // The record of an item (null outside the items).
    const TItemRec* Record(int index) const;

    int ItemIndex() const;  // first selected item or -1
    void SetItemIndex(int index);

    // --- properties ---
    QChar Delimiter() const { return m_delimiter; }
    void setDelimiter(QChar d);
    QString Pieces() const;
    void setPieces(const QString& pieces);
    QString TabPositions() const;
    void setTabPositions(const QString& tabs);  // raises kErrTabOrder, then nothing changes
    bool TabPosInPixels() const { return m_tabInPixels; }
    void setTabPosInPixels(bool on);
    std::vector<int> PixelTabPositions() const { return m_tabPixels; }
    int AverageCharWidth() const { return m_avgCharWidth; }
    bool LongList() const { return m_longList; }
    void setLongList(bool on);
    bool ItemTipEnable() const { return m_tipEnable; }
    void setItemTipEnable(bool on) { m_tipEnable = on; }
    QColor ItemTipColor() const { return m_tipColor; }
    void setItemTipColor(const QColor& c) { m_tipColor = c; }
    bool AllowGrayed() const { return m_allowGrayed; }
    void setAllowGrayed(bool on) { m_allowGrayed = on; }
    bool CheckBoxes() const { return m_checkBoxes; }
    void setCheckBoxes(bool on);
    bool FlatCheckBoxes() const { return m_flatCheckBoxes; }
    void setFlatCheckBoxes(bool on);
    bool CheckEntireLine() const { return m_checkEntireLine; }
    void setCheckEntireLine(bool on) { m_checkEntireLine = on; }
    bool RightClickSelect() const { return m_rightClickSelect; }
    void setRightClickSelect(bool on) { m_rightClickSelect = on; }
    TListBoxStyle Style() const { return m_style; }
    void setStyle(TListBoxStyle style);
    bool MultiSelect() const { return m_multiSelect; }
    void setMultiSelect(bool on);
    bool HideSynonyms() const { return m_hideSynonyms; }
    void setHideSynonyms(bool on);  // raises kErrHideSynonyms unless LongList
    QString SynonymChars() const { return m_synonymChars; }
    void setSynonymChars(const QString& chars);
    bool Sorted() const { return isSortingEnabled(); }
    void setSorted(bool on);
    int ItemHeight() const { return m_itemHeight; }
    void setItemHeight(int h);

    // --- long list ---
    int ShortListCount() const;
    int PageStep() const { return m_pageStep; }
    int FocusIndex() const { return m_focusIndex; }
    void SetFocusIndex(int index);
    int CurrentTop() const { return m_currentTop; }
    int TopIndex() const;
    void SetTopIndex(int index);
    bool Fetching() const { return m_fetching; }
    QScrollBar* PagingScrollBar() const { return m_pagingBar; }  // null unless LongList
    int PagingPosition() const;

    void InitLongList(const QString& s);
    // Places one fetched batch by the direction of the last fetch (within OnNeedData). Before
    // any fetch, or after Clear, it places the batch as the first page forward.
    void AddPage(const QStringList& batch);
    void AddPage(const std::vector<std::string>& batch);  // 8-bit lines as the broker gives
    int SelectByPrefix(const QString& s);
    QVariant SelectedID() const;
    // Runs one paging scroll bar event (what the bar, the wheel and MoveFocus use).
    void ScrollLongList(lx::ScrollCode code, int position = 0);
    void MoveFocus(int target);
    void MoveFocusBy(lx::FocusKey key);  // a navigation key's move

    QVariant ItemValue(int index) const;
    void setItemValue(int index, const QVariant& value);  // raises kErrIndex
    bool IsChecked(int index) const;
    int CheckState(int index) const;
    void setCheckState(int index, int state);
    QString CheckStates() const;
    void setCheckStates(const QString& states);
    void ToggleCheck(int index);

    // The parent combo (set by TLXComboBox).
    TLXComboBox* ParentCombo() const { return m_combo; }
    void SetParentCombo(TLXComboBox* combo) { m_combo = combo; }
    void HideItemTip();
    // Shows the tip for an item over its row when the list may show it.
    void ShowItemTipFor(int index);

    // Hints are on when the list or its combo has a tool tip; the item tip then waits for
    // the hint delay (the style's tool-tip wake-up delay) after the mouse moves.
    bool ShowHint() const;
    int HintDelay() const;

    // The shown text a record would get under the current settings.
    QString ComposeShown(const QString& full) const;

    // --- events ---
    // In a combo the combo takes OnClick, OnDblClick, OnMouseUp, OnNeedData and OnClickCheck
    // for itself; use the combo's events there.
    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TLXNeedDataEvent OnNeedData;
    TLXBeforeDrawEvent OnBeforeDraw;
    TLXDrawItemEvent OnDrawItem;
    TLXItemNotifyEvent OnClickCheck;
    TLXSynonymCheckEvent OnSynonymCheck;
    std::function<void(QObject* Sender, QMouseEvent* e)> OnMouseUp;

    // Items ever held at once, the largest count since the last reset (memory flatness).
    int MaxHeld() const { return m_maxHeld; }
    void ResetMaxHeld() { m_maxHeld = count(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LXItemDelegate;
    friend class TLXComboBox;
    class Item;
    Item* ItemAt(int index) const;
    Item* CheckedItem(int index) const;  // raises kErrSync unless row and record agree
    int InsertRecord(int index, TItemRec rec);
    void DeleteRow(int index);
    void DeleteRange(int first, int count);
    void NotifyChange();
    void Rebuild();
    void ApplyFontMetrics();
    void UpdatePageStep();
    void PlacePagingBar();
    void NeedData(int direction, QString startFrom);
    void SetPagingPosition(int pos);
    void PagingAction(int action);
    void PagingReleased();
    bool IsSynonym(const QString& shown) const;
    void RemeasureSynonyms();
    int NextVisible(int from, int step) const;  // next row in direction step not hidden
    int VisibleRowsBetween(int from, int to) const;
    void ScrollByVisible(lx::ScrollCode code);
    // The list as a focus move sees it now, and its hidden rows (none unless synonyms hide).
    lx::ListView View() const;
    lx::RowHidden HiddenRows() const;
    // The paging bar position of the top item (0 for an empty list).
    int TopAlphaPosition() const;
    // The two halves of MoveFocus: the scroll that reaches the target (answering the items
    // its fetches put in above the top), then the focus placed and brought into the window.
    int ScrollForFocus(const lx::FocusPlan& plan);
    void PlaceFocus(int target, int travel);
    void SelectFocused();
    void RequestTip();
    void TipAt(const QPoint& p);  // shows or hides the tip for the item at p

    QChar m_delimiter = QLatin1Char('^');
    std::vector<int> m_pieces;
    std::vector<int> m_tabChars, m_tabPixels;
    bool m_tabInPixels = false;
    QChar m_separator = QLatin1Char(' ');
    int m_avgCharWidth = 1;
    bool m_longList = false;
    bool m_tipEnable = true;
    QColor m_tipColor;
    bool m_allowGrayed = false;
    bool m_checkBoxes = false;
    bool m_flatCheckBoxes = true;
    bool m_checkEntireLine = false;
    bool m_rightClickSelect = false;
    TListBoxStyle m_style = lbStandard;
    bool m_multiSelect = false;
    bool m_hideSynonyms = false;
    QString m_synonymChars = QStringLiteral("<>");
    int m_itemHeight = 0;
    bool m_itemHeightSet = false;

    int m_shortCount = 0;
    int m_pageStep = 1;
    int m_focusIndex = -1;
    int m_currentTop = -1;
    int m_fetchDirection = 0;
    int m_insertAt = 0;
    bool m_fetching = false;
    bool m_placing = false;      // AddPage is placing a batch: adds go to the paged part
    bool m_suspendLong = false;  // rebuild: every add appends
    int m_shift = 0;             // items inserted minus dropped above the top during a fetch
    int m_lastNotified = -1;
    int m_lastTipItem = -1;
    QPoint m_lastMouse;
    QTimer* m_tipDelay = nullptr;  // the hint delay before the tip shows
    QScrollBar* m_pagingBar = nullptr;
    int m_pagingPos = 0;
    TLXComboBox* m_combo = nullptr;
    int m_maxHeld = 0;
    bool m_pressOnItem = false;
    bool m_selfCall = false;  // the list box itself is changing the native list
};

// The one-line edit of the combo; it hands its keys to the combo first.
class TLXComboEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TLXComboEdit(TLXComboBox* combo, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool event(QEvent* e) override;

private:
    TLXComboBox* m_combo;
};

// The raised panel that holds the edit in check-box mode; it draws a focus rectangle while
// the edit has the focus.
class TLXComboPanelEdit : public QFrame {
    Q_OBJECT
public:
    explicit TLXComboPanelEdit(QWidget* parent);
    bool EditFocused = false;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The drop-down panel: a frameless top-most tool window that holds the list, with an
// OK/Cancel band in check-box mode.
class TLXDropPanel : public QFrame {
    Q_OBJECT
public:
    explicit TLXDropPanel(TLXComboBox* combo);
    QPushButton* OKButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }
    void SetButtonsVisible(bool on);
    static constexpr int kBandHeight = 21;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    TLXComboBox* m_combo;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

enum TLXComboStyle { lxcsDropDown, lxcsSimple };

class TLXComboBox : public QWidget {
    Q_OBJECT
public:
    explicit TLXComboBox(QWidget* parent = nullptr);
    ~TLXComboBox() override;

    TLXListBox* List() const { return m_list; }
    TLXComboEdit* Edit() const { return m_edit; }
    TLXDropPanel* DropPanel() const { return m_dropPanel; }
    QToolButton* DropButton() const { return m_button; }
    // Accessible names of the edit and the list, for the owner to set.
    void SetAccessibleNames(const QString& edit, const QString& list);

    // --- properties ---
    TLXComboStyle Style() const { return m_style; }
    void setStyle(TLXComboStyle style);
    int DropDownCount() const { return m_dropDownCount; }
    void setDropDownCount(int n) {
        if (n >= 1) m_dropDownCount = n;
    }
    bool ListItemsOnly() const { return m_listItemsOnly; }
    void setListItemsOnly(bool on);
    bool CheckBoxes() const { return m_list->CheckBoxes(); }
    void setCheckBoxes(bool on);
    QColor CheckBoxEditColor() const { return m_checkBoxEditColor; }
    void setCheckBoxEditColor(const QColor& c);
    bool AutoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool on) { m_autoSelect = on; }
    int MaxLength() const { return m_edit->maxLength(); }
    void setMaxLength(int n) { m_edit->setMaxLength(n); }
    QString Text() const { return m_edit->text(); }
    void setText(const QString& s);
    void setColor(const QColor& c);
    QStringList Items() const { return m_list->Items(); }
    void setItems(const QStringList& items) { m_list->SetItems(items); }
    bool DroppedDown() const { return m_droppedDown; }
    void SetDroppedDown(bool on);

    // Passed to the list.
    QChar Delimiter() const { return m_list->Delimiter(); }
    void setDelimiter(QChar d) { m_list->setDelimiter(d); }
    QString Pieces() const { return m_list->Pieces(); }
    void setPieces(const QString& p) { m_list->setPieces(p); }
    QString TabPositions() const { return m_list->TabPositions(); }
    void setTabPositions(const QString& t) { m_list->setTabPositions(t); }
    bool TabPosInPixels() const { return m_list->TabPosInPixels(); }
    void setTabPosInPixels(bool on) { m_list->setTabPosInPixels(on); }
    bool LongList() const { return m_list->LongList(); }
    void setLongList(bool on) { m_list->setLongList(on); }
    int ItemHeight() const { return m_list->ItemHeight(); }
    void setItemHeight(int h) { m_list->setItemHeight(h); }
    QColor ItemTipColor() const { return m_list->ItemTipColor(); }
    void setItemTipColor(const QColor& c) { m_list->setItemTipColor(c); }
    bool ItemTipEnable() const { return m_list->ItemTipEnable(); }
    void setItemTipEnable(bool on) { m_list->setItemTipEnable(on); }
    bool Sorted() const { return m_list->Sorted(); }
    void setSorted(bool on) { m_list->setSorted(on); }
    bool HideSynonyms() const { return m_list->HideSynonyms(); }
    void setHideSynonyms(bool on) { m_list->setHideSynonyms(on); }
    QString SynonymChars() const { return m_list->SynonymChars(); }
    void setSynonymChars(const QString& s) { m_list->setSynonymChars(s); }
    bool FlatCheckBoxes() const { return m_list->FlatCheckBoxes(); }
    void setFlatCheckBoxes(bool on) { m_list->setFlatCheckBoxes(on); }
    bool CheckEntireLine() const { return m_list->CheckEntireLine(); }
    void setCheckEntireLine(bool on) { m_list->setCheckEntireLine(on); }

    // --- operations ---
    int ItemIndex() const { return m_list->ItemIndex(); }
    void SetItemIndex(int index);
    int SelStart() const;
    void SetSelStart(int pos);
    int SelLength() const;
    void SetSelLength(int n);
    // Selects the whole edit text with the caret at its start (the text shows from its first
    // character).
    void SelectAll();
    void InitLongList(const QString& s) { m_list->InitLongList(s); }
    void AddPage(const QStringList& batch) { m_list->AddPage(batch); }
    void AddPage(const std::vector<std::string>& batch) { m_list->AddPage(batch); }
    QVariant SelectedID() const { return m_list->SelectedID(); }
    int ShortListCount() const { return m_list->ShortListCount(); }
    // The checked-items text as the edit shows it in check-box mode.
    QString CheckedText() const;
    bool KeyTimerRunning() const { return m_keyTimer.isActive(); }

    // --- events ---
    TNotifyEvent OnChange;
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnDropDown;
    TNotifyEvent OnDropDownClose;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;
    TKeyEvent OnKeyUp;
    TNotifyEvent OnKeyPause;
    std::function<void(QObject* Sender, QMouseEvent* e)> OnMouseClick;
    // Dragging over and dropping on the edit or the list; X and Y are in combo coordinates,
    // Source is the drag's source object (null from another program).
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TLXNeedDataEvent OnNeedData;
    TNotifyEvent OnResize;
    TLXCheckComboTextEvent OnCheckedText;
    void setOnSynonymCheck(TLXSynonymCheckEvent e) { m_list->OnSynonymCheck = std::move(e); }

    // Simple style: an edit with at least three rows under it; drop-down: the edit alone.
    // Sizes and limits the owner sets hold in simple style.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TLXComboEdit;
    friend class TLXDropPanel;
    friend class TLXListBox;
    // Edit events (answer true when the key is consumed).
    bool EditKeyDown(QKeyEvent* e);
    // The steps of a key-down: a list key goes to the list and its focused item is shown;
    // backspace drops the completion; F4, space, Return and Escape work the drop-down and
    // the checks. The first and the last answer whether they consumed the key. drop and
    // checks: the drop-down style and check-box mode as the key came.
    bool ListKeyDown(int key, Qt::KeyboardModifiers modifiers, bool drop, bool checks);
    void DropCompletion(bool checks);
    bool DropDownKeyDown(int key, bool drop, bool checks);
    bool EditKeyPress(QKeyEvent* e);
    void EditKeyUp(QKeyEvent* e);
    void EditChanged();
    void EditEntered();
    void EditLeft(QFocusEvent* e);
    void LookUpTypedText();
    void KeyTimerFired();
    void RestartKeyTimer();
    void ListClicked();
    void ListMouseUp(QMouseEvent* e);
    void ListCheckClicked(int index);
    void ListNeedData(const QString& startFrom, int direction, int insertAt);
    void PanelOK();
    void PanelCancel();
    void SetEditText(const QString& s);  // sets the self-change flag around the write
    void RefreshCheckedText();
    void DoLayout();
    int EditHeight() const;
    void BuildStyleParts();
    void ShowItemText(int index);

    TLXComboStyle m_style = lxcsSimple;
    TLXComboEdit* m_edit = nullptr;
    TLXListBox* m_list = nullptr;
    QToolButton* m_button = nullptr;
    TLXDropPanel* m_dropPanel = nullptr;
    TLXComboPanelEdit* m_editPanel = nullptr;
    int m_dropDownCount = 8;
    bool m_listItemsOnly = false;
    QColor m_checkBoxEditColor;
    bool m_autoSelect = true;

    bool m_droppedDown = false;
    bool m_selfChange = false;
    bool m_keyDown = false;
    bool m_changePending = false;
    QTimer m_keyTimer;
    QString m_lastInput;
    QString m_lastFound;
    QString m_checksAtDrop;
    bool m_buttonOpened = false;
    bool m_destroying = false;
    bool m_heightPinned = false;  // drop-down style holds the height at the edit's
    std::pair<int, int> m_ownerHeights{0, QWIDGETSIZE_MAX};  // limits kept aside meanwhile
};

}  // namespace kmq
