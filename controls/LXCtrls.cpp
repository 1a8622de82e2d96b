// TLXListBox: items, properties, long-list paging, keyboard and mouse.
#include "controls/LXCtrls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "broker/MFunStr.h"

namespace kmq {

namespace {

// A static inside the function exists from the first call on, so a reporter can be set before this
// file's other statics would be ready.
LXErrorReporter& Reporter() {
    static LXErrorReporter reporter;
    return reporter;
}

// The lx helpers work on single-byte strings, so text passes through Latin-1 on the way in and
// out; characters outside Latin-1 do not survive the trip.
std::string L1(const QString& s) { return s.toLatin1().toStdString(); }
QString FromL1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// Handlers set by the application (OnChange, OnClick, OnNeedData) may raise, and Qt does not
// support an exception that leaves an event handler or a slot. Event handlers and slots that can
// reach them run their work through here.
template <typename F>
void Guarded(QWidget* where, F&& work) {
    detail::LXGuarded(where, std::forward<F>(work));
}

// Marks the list box's own calls into the native list, so that the native list's selection
// signals are not taken for the user's: the list box notifies after the call itself, and an
// exception from a handler then reaches the caller directly.
struct SelfCall {
    bool& flag;
    // The earlier value is put back rather than false, so that nested calls leave the flag set
    // until the outermost one ends.
    bool old;
    explicit SelfCall(bool& f) : flag(f), old(f) { flag = true; }
    ~SelfCall() { flag = old; }
};

}  // namespace

// Setting an empty reporter brings back the message box of LXReportError.
void SetLXErrorReporter(LXErrorReporter reporter) { Reporter() = std::move(reporter); }

void LXReportError(QWidget* where, const QString& message) {
    if (Reporter()) {
        Reporter()(where, message);
        return;
    }
    QMessageBox::warning(where ? where->window() : nullptr, QApplication::applicationName(),
                         message);
}

// One native row and its record. The row's display text is what the native list holds; the
// record keeps its own copy so that a disagreement can be seen.
class TLXListBox::Item : public QListWidgetItem {
public:
    // The base gets no list as parent, so the item is not added by its own construction;
    // InsertRecord decides the row. Screen readers get SpokenRowText instead of the raw shown
    // text.
    explicit Item(TItemRec r)
        : QListWidgetItem(nullptr, QListWidgetItem::UserType + 1), rec(std::move(r)) {
        setText(rec.ShownText);
        setData(Qt::AccessibleTextRole, SpokenRowText(rec.ShownText));
    }
    TItemRec rec;
};

// ---------------------------------------------------------------------------------------------

TLXListBox::TLXListBox(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("lstLXList"));
    // The delegate and the tip count taken below belong to the life of the list: the delegate is
    // its child, and AddUser is matched by DropUser in the destructor.
    setItemDelegate(new LXItemDelegate(this));
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list scrolls itself (MoveFocus, paging); the view must not follow its current row.
    setAutoScroll(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    m_tipColor = palette().color(QPalette::Base);
    // Catches selection changes that Qt makes itself, such as those from a mouse press.
    // NotifyChange compares with the last index reported, so a later explicit call for the same
    // change does nothing.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_selfCall) Guarded(this, [&] { NotifyChange(); });
    });
    // A scrolled list no longer lies under its tip.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { HideItemTip(); });
    ApplyFontMetrics();
    TItemTip::AddUser();
}

TLXListBox::~TLXListBox() {
    // The tip is hidden while this list still counts as one of its users.
    HideItemTip();
    TItemTip::DropUser();
}

// The lenient look-up: null for a row out of range or one that is not an Item. CheckedItem is the
// strict one, which throws and also compares the native text with the record.
TLXListBox::Item* TLXListBox::ItemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return dynamic_cast<Item*>(item(index));
}

TLXListBox::Item* TLXListBox::CheckedItem(int index) const {
    if (index < 0 || index >= count()) throw ELXListError(lx::kErrIndex);
    Item* it = dynamic_cast<Item*>(item(index));
    // Both copies of the shown text must agree. Text changed through the native list, past the
    // record, is reported here instead of returning a record that no longer fits its row.
    if (!it || it->text() != it->rec.ShownText) throw ELXListError(lx::kErrSync);
    return it;
}

const TItemRec* TLXListBox::Record(int index) const {
    Item* it = ItemAt(index);
    return it ? &it->rec : nullptr;
}

// Shown text is derived from the full text by the current delimiter, pieces and separator; a
// change to one of these has to go through Rebuild to reach rows already in the list.
QString TLXListBox::ComposeShown(const QString& full) const {
    return FromL1(
        lx::ShownText(L1(full), m_delimiter.toLatin1(), m_pieces, m_separator.toLatin1()));
}

// Rows 0 up to this count are the short list, and the rest is the paged part. The clamp keeps the
// boundary within the list when rows have gone since the count was stored.
int TLXListBox::ShortListCount() const { return std::clamp(m_shortCount, 0, count()); }

// The one place where rows enter the list. It returns the row the item really got, or -1, and
// leaves both NotifyChange and the short list count to its caller.
int TLXListBox::InsertRecord(int index, TItemRec rec) {
    index = std::clamp(index, 0, count());
    auto* it = new Item(std::move(rec));
    const SelfCall self(m_selfCall);
    insertItem(index, it);
    if (it->listWidget() != this) {  // the native list refused it
        delete it;
        return -1;
    }
    // Asked again because a sorted list puts the item at its sorted place and not at index.
    const int at = row(it);
    // New rows are hidden at once, since RemeasureSynonyms runs only when a synonym setting
    // changes.
    if (m_hideSynonyms) setRowHidden(at, IsSynonym(it->rec.ShownText));
    m_maxHeld = std::max(m_maxHeld, count());
    return at;
}

int TLXListBox::Add(const QString& s, void* object) {
    TItemRec rec{s, ComposeShown(s), {}, object, 0};
    int at;
    // Outside a fetch, an item added to a long list joins the short list: with 3 short items it
    // gets row 3 and the count becomes 4. While a page is being fetched or placed, it goes to the
    // end of the paged part instead.
    if (m_longList && !m_fetching && !m_placing && !m_suspendLong) {
        at = InsertRecord(ShortListCount(), std::move(rec));
        if (at >= 0) m_shortCount = ShortListCount() + 1;
    } else {
        at = InsertRecord(count(), std::move(rec));
    }
    NotifyChange();
    return at;
}

int TLXListBox::Insert(int index, const QString& s, void* object) {
    TItemRec rec{s, ComposeShown(s), {}, object, 0};
    index = std::clamp(index, 0, count());
    const bool paging = m_fetching || m_placing;
    if (m_longList && !paging && !m_suspendLong) {
        // Outside paging an insertion cannot land in the paged part; an index past the short list
        // is pulled back to its end.
        index = std::min(index, ShortListCount());
        const int at = InsertRecord(index, std::move(rec));
        if (at >= 0) m_shortCount = ShortListCount() + 1;
        NotifyChange();
        return at;
    }
    const int at = InsertRecord(index, std::move(rec));
    // Items put in above the remembered top push it down, so the top stays the same item.
    if (at >= 0 && paging && m_currentTop >= 0 && at <= m_currentTop) {
        ++m_currentTop;
        ++m_shift;
    }
    NotifyChange();
    return at;
}

QString TLXListBox::Strings(int index) const { return CheckedItem(index)->rec.FullText; }

int TLXListBox::StringLength(int index) const {
    return int(CheckedItem(index)->rec.FullText.size());
}

QString TLXListBox::ShownTextOf(int index) const {
    Item* it = ItemAt(index);
    return it ? it->rec.ShownText : QString();
}

void* TLXListBox::Objects(int index) const {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    return it->rec.Object;
}

void TLXListBox::SetObjects(int index, void* object) {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    it->rec.Object = object;
    // A tip showing for this very row may depend on the object, so it is built again.
    if (m_lastTipItem == index && TItemTip::Instance() && TItemTip::Instance()->isVisible() &&
        TItemTip::Instance()->Owner() == this)
        ShowItemTipFor(index);
}

void TLXListBox::Delete(int index) {
    // Called for its checks: a bad index or a row out of step throws here, before the short list
    // count is touched.
    CheckedItem(index);
    // Only a deleted short-list item shortens the short list.
    if (m_longList && !m_fetching && !m_placing && index < ShortListCount()) --m_shortCount;
    DeleteRow(index);
    NotifyChange();
}

void TLXListBox::DeleteRow(int index) {
    // Compared before the row goes, while the index still means the same item.
    if (index == m_lastTipItem) HideItemTip();
    const SelfCall self(m_selfCall);
    delete takeItem(index);
}

// Removes n rows in one step. It notifies nobody and adjusts neither the short list count nor the
// remembered top; NeedData, which calls it, does that where needed.
void TLXListBox::DeleteRange(int first, int n) {
    if (n <= 0) return;
    HideItemTip();
    const SelfCall self(m_selfCall);
    model()->removeRows(first, n);  // the view's model deletes the rows' items with them
}

void TLXListBox::Clear() {
    HideItemTip();
    {
        const SelfCall self(m_selfCall);
        clear();
    }
    m_shortCount = 0;
    m_focusIndex = -1;
    // An empty list is at its start, and no fetch lies behind its next page.
    m_fetchDirection = 0;
    SetPagingPosition(0);
    NotifyChange();
}

QStringList TLXListBox::Items() const {
    QStringList out;
    for (int i = 0; i < count(); ++i) out << Strings(i);
    return out;
}

void TLXListBox::SetItems(const QStringList& items) {
    // On a long list outside a fetch, each string goes through Add into the short list.
    Clear();
    for (const QString& s : items) Add(s);
}

int TLXListBox::ItemIndex() const {
    const QModelIndexList sel = selectionModel()->selectedIndexes();
    // Qt gives the selected rows in no promised order, so the lowest is searched for. With several
    // rows selected the lowest one is the index; with none it is -1.
    int best = -1;
    for (const QModelIndex& i : sel) {
        if (best < 0 || i.row() < best) best = i.row();
    }
    return best;
}

void TLXListBox::SetItemIndex(int index) {
    const SelfCall self(m_selfCall);
    if (index < 0 || index >= count()) {
        clearSelection();
    } else {
        selectionModel()->select(model()->index(index, 0), QItemSelectionModel::ClearAndSelect);
        // Moves the native current row along without touching the selection just made. The focus
        // row of this list, m_focusIndex, is separate and stays where it was.
        selectionModel()->setCurrentIndex(model()->index(index, 0), QItemSelectionModel::NoUpdate);
    }
    NotifyChange();
}

void TLXListBox::NotifyChange() {
    // Reports a change of index, not of item: a row inserted above selected row 4 makes it 5 and
    // calls OnChange. The new index is stored before the call, so a handler that comes back here
    // without a further change ends the recursion.
    const int idx = ItemIndex();
    if (idx == m_lastNotified) return;
    m_lastNotified = idx;
    if (OnChange) OnChange(this);
}

// --- properties ------------------------------------------------------------------------------

void TLXListBox::setDelimiter(QChar d) {
    m_delimiter = d;
    Rebuild();
}

QString TLXListBox::Pieces() const { return FromL1(lx::JoinInts(m_pieces)); }

void TLXListBox::setPieces(const QString& pieces) {
    m_pieces = lx::ParsePieces(L1(pieces));
    Rebuild();
}

QString TLXListBox::TabPositions() const {
    return FromL1(lx::JoinInts(m_tabInPixels ? m_tabPixels : m_tabChars));
}

void TLXListBox::setTabPositions(const QString& tabs) {
    const std::vector<int> parsed = lx::ParseTabPositions(L1(tabs));  // may raise: no change
    if (m_tabInPixels) {
        m_tabPixels = parsed;
        m_tabChars = lx::PixelsToChars(parsed, m_avgCharWidth);
    } else {
        m_tabChars = parsed;
        m_tabPixels = lx::CharsToPixels(parsed, m_avgCharWidth);
    }
    // Pieces are joined by a tab when there are tab stops to align them, else by a space, so the
    // shown texts have to be composed again.
    m_separator = parsed.empty() ? QLatin1Char(' ') : QLatin1Char('\t');
    Rebuild();
}

void TLXListBox::setTabPosInPixels(bool on) {
    if (on == m_tabInPixels) return;
    // Read before the flag changes, because TabPositions picks its list by that flag. Positions
    // "10,20" in characters thus become 10 and 20 pixels and are not converted.
    const QString text = TabPositions();
    m_tabInPixels = on;
    setTabPositions(text);  // the same numbers, read in the new unit
}

// Composes the shown texts anew. The records are copied out first because clear() deletes the
// items that hold them; full text, value, object and check state come back unchanged, while
// selection and focus are lost.
void TLXListBox::Rebuild() {
    std::vector<TItemRec> recs;
    recs.reserve(size_t(count()));
    for (int i = 0; i < count(); ++i) {
        if (Item* it = ItemAt(i)) recs.push_back(it->rec);
    }
    HideItemTip();
    m_suspendLong = true;
    {
        const SelfCall self(m_selfCall);
        clear();
    }
    for (TItemRec& rec : recs) {
        rec.ShownText = ComposeShown(rec.FullText);
        InsertRecord(count(), std::move(rec));
    }
    m_suspendLong = false;
    m_shortCount = 0;
    m_focusIndex = -1;
    NotifyChange();
    viewport()->update();
}

void TLXListBox::setLongList(bool on) {
    if (on == m_longList) return;
    m_longList = on;
    if (on) {
        // m_longList is already set, so from here on setMultiSelect refuses multiple selection.
        setMultiSelect(false);
        m_pagingBar = new QScrollBar(Qt::Vertical, this);
        m_pagingBar->setObjectName(QStringLiteral("sbPaging"));
        // The bar takes no focus, so keys keep going to the list. Its 0 to 100 is a place in the
        // alphabet table and not a row number, as the list holds just part of the data.
        m_pagingBar->setFocusPolicy(Qt::NoFocus);
        m_pagingBar->setRange(0, 100);
        m_pagingBar->setSingleStep(1);
        m_pagingBar->setPageStep(10);
        m_pagingBar->installEventFilter(this);
        // actionTriggered reports clicks on arrows and trough, sliderReleased the end of a drag.
        // valueChanged is left alone, since a value set by the list itself must not scroll it.
        connect(m_pagingBar, &QScrollBar::actionTriggered, this,
                [this](int action) { Guarded(this, [&] { PagingAction(action); }); });
        connect(m_pagingBar, &QScrollBar::sliderReleased, this,
                [this] { Guarded(this, [&] { PagingReleased(); }); });
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_pagingBar->show();
        PlacePagingBar();
    } else {
        // Hidden synonyms need a long list, so they come back into view before the bar is removed.
        setHideSynonyms(false);
        delete m_pagingBar;
        m_pagingBar = nullptr;
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setViewportMargins(0, 0, 0, 0);
    }
}

void TLXListBox::setCheckBoxes(bool on) {
    if (on == m_checkBoxes) return;
    m_checkBoxes = on;
    if (on) {
        // Check boxes need an owner-drawn style; setStyle keeps the same rule from its side by
        // turning them off for lbStandard.
        if (m_style == lbStandard) m_style = lbOwnerDrawFixed;
        // Check boxes and multiple selection exclude each other. Each setter turns the other off,
        // and a call with false does not call back, so the two cannot recurse.
        setMultiSelect(false);
    }
    viewport()->update();
}

void TLXListBox::setFlatCheckBoxes(bool on) {
    m_flatCheckBoxes = on;
    viewport()->update();
}

void TLXListBox::setStyle(TListBoxStyle style) {
    m_style = style;
    if (style != lbOwnerDrawVariable && m_hideSynonyms) {
        // Cleared directly and not through setHideSynonyms(false), which would replace the style
        // just set by one of its own choice.
        m_hideSynonyms = false;
        RemeasureSynonyms();
    }
    if (style == lbStandard) setCheckBoxes(false);
    viewport()->update();
}

void TLXListBox::setMultiSelect(bool on) {
    m_multiSelect = on;
    if (on) {
        setCheckBoxes(false);
        if (m_longList) m_multiSelect = false;  // a long list selects one item
    }
    setSelectionMode(m_multiSelect ? QAbstractItemView::MultiSelection
                                   : QAbstractItemView::SingleSelection);
}

void TLXListBox::setHideSynonyms(bool on) {
    if (on == m_hideSynonyms) return;
    // The list must be a long list first. The throw comes before the flag is set, so a refused
    // call changes nothing.
    if (on && !m_longList) throw ELXListError(lx::kErrHideSynonyms);
    m_hideSynonyms = on;
    if (on) {
        m_style = lbOwnerDrawVariable;
        if (m_synonymChars.isEmpty()) m_synonymChars = QStringLiteral("<>");
    } else {
        m_style = m_checkBoxes ? lbOwnerDrawFixed : lbStandard;
    }
    RemeasureSynonyms();
}

void TLXListBox::setSynonymChars(const QString& chars) {
    m_synonymChars = chars;
    if (chars.isEmpty()) {
        if (m_hideSynonyms) setHideSynonyms(false);
        // When synonyms were hidden, setHideSynonyms has already shown the rows again; otherwise
        // none were hidden.
        return;
    }
    RemeasureSynonyms();
}

// A row is a synonym when its shown text holds each of the characters, wherever they stand. With
// "<>", "ASA <ASPIRIN>" is one and "ASPIRIN" is not; with no characters the answer starts as
// false. OnSynonymCheck is called last, with that result.
bool TLXListBox::IsSynonym(const QString& shown) const {
    bool synonym = !m_synonymChars.isEmpty();
    for (QChar c : m_synonymChars) {
        if (!shown.contains(c)) {
            synonym = false;
            break;
        }
    }
    if (OnSynonymCheck) OnSynonymCheck(const_cast<TLXListBox*>(this), shown, synonym);
    return synonym;
}

void TLXListBox::RemeasureSynonyms() {
    for (int i = 0; i < count(); ++i) {
        const bool hide = m_hideSynonyms && IsSynonym(ShownTextOf(i));
        // Setting just the rows that differ spares the view needless work.
        if (isRowHidden(i) != hide) setRowHidden(i, hide);
    }
}

void TLXListBox::setSorted(bool on) {
    setSortingEnabled(on);
    // Puts the rows already present in order; later ones are sorted in as they arrive, which is
    // why InsertRecord looks up the row it got.
    if (on) sortItems();
}

void TLXListBox::setItemHeight(int h) {
    if (h < 1) return;
    m_itemHeight = h;
    // From now on a font change leaves the height alone; without this mark ApplyFontMetrics would
    // set it from the font again.
    m_itemHeightSet = true;
    ApplyFontMetrics();
}

void TLXListBox::ApplyFontMetrics() {
    const QFontMetrics fm(font());
    m_avgCharWidth = lx::AverageCharWidth(fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")));
    // The positions in the unit the user chose are kept as given, and the other list is worked out
    // from them with the new average width.
    if (m_tabInPixels)
        m_tabChars = lx::PixelsToChars(m_tabPixels, m_avgCharWidth);
    else
        m_tabPixels = lx::CharsToPixels(m_tabChars, m_avgCharWidth);
    if (!m_itemHeightSet) m_itemHeight = fm.height() + 2;
    doItemsLayout();
    // Comes last, because the page step is worked out from the item height set above.
    UpdatePageStep();
}

void TLXListBox::UpdatePageStep() {
    const int h = std::max(1, m_itemHeight);
    // At least one, so that paging always moves.
    m_pageStep = std::max(1, viewport()->height() / h - 1);
}

void TLXListBox::PlacePagingBar() {
    if (!m_pagingBar) return;
    const int w = m_pagingBar->sizeHint().width();
    // Two pixels in from the top, right and bottom edges. For a list 200 wide, a bar of 17 and a
    // frame of 1, the bar starts at 181 and the viewport gives up 18 on the right, so that no row
    // runs beneath it.
    m_pagingBar->setGeometry(width() - 2 - w, 2, w, std::max(0, height() - 4));
    setViewportMargins(0, 0, std::max(0, w + 2 - frameWidth()), 0);
    m_pagingBar->raise();
}

void TLXListBox::resizeEvent(QResizeEvent* e) {
    QListWidget::resizeEvent(e);
    PlacePagingBar();
    UpdatePageStep();
}

void TLXListBox::changeEvent(QEvent* e) {
    QListWidget::changeEvent(e);
    if (e->type() == QEvent::FontChange) ApplyFontMetrics();
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::ActivationChange) HideItemTip();
}

// --- top index and focus ---------------------------------------------------------------------

int TLXListBox::TopIndex() const {
    if (count() == 0) return 0;
    // The point (1, 1) lies in the top row. If no row is found there, the first row that is not
    // hidden counts as the top, or 0 when there is none.
    const QModelIndex i = indexAt(QPoint(1, 1));
    if (i.isValid()) return i.row();
    return std::max(0, NextVisible(-1, 1));
}

void TLXListBox::SetTopIndex(int index) {
    if (count() == 0) return;
    index = std::clamp(index, 0, count() - 1);
    // A hidden row cannot be scrolled to. The next shown row below takes its place, or the nearest
    // one above when none follows.
    if (isRowHidden(index)) {
        const int next = NextVisible(index, 1);
        index = next >= 0 ? next : std::max(0, NextVisible(index, -1));
    }
    scrollTo(model()->index(index, 0), QAbstractItemView::PositionAtTop);
}

void TLXListBox::SetFocusIndex(int index) {
    // An index out of range means no focus. NoUpdate below moves the native current row without
    // selecting it, so focus and selection stay apart.
    m_focusIndex = (index >= 0 && index < count()) ? index : -1;
    if (m_focusIndex >= 0)
        selectionModel()->setCurrentIndex(model()->index(m_focusIndex, 0),
                                          QItemSelectionModel::NoUpdate);
    viewport()->update();
}

int TLXListBox::NextVisible(int from, int step) const {
    return lx::NextShown(from, step, count(), [this](int row) { return isRowHidden(row); });
}

int TLXListBox::VisibleRowsBetween(int from, int to) const {
    // Counts from up to but not including to, with both ends cut to the list, so callers may pass
    // a row just past the end.
    int n = 0;
    for (int i = std::max(0, from); i < std::min(to, count()); ++i) {
        if (!isRowHidden(i)) ++n;
    }
    return n;
}

int TLXListBox::PagingPosition() const { return m_pagingPos; }

void TLXListBox::SetPagingPosition(int pos) {
    m_pagingPos = std::clamp(pos, 0, 100);
    if (m_pagingBar) {
        // The bar is moved silently, or showing a position would look like the user asking for
        // one.
        const QSignalBlocker block(m_pagingBar);
        m_pagingBar->setSliderPosition(m_pagingPos);
        m_pagingBar->setValue(m_pagingPos);
    }
}

// --- long list -------------------------------------------------------------------------------

void TLXListBox::NeedData(int direction, QString startFrom) {
    if (m_fetching) return;  // one fetch at a time; a handler's own paging request is ignored
    m_fetching = true;
    m_fetchDirection = direction;
    const bool updates = updatesEnabled();
    // No painting while rows are dropped and added, so that half-filled states are not seen.
    // Restore turns it back on and ends the fetch also when a handler throws.
    setUpdatesEnabled(false);
    struct Restore {
        TLXListBox* self;
        bool updates;
        ~Restore() {
            self->setUpdatesEnabled(updates);
            self->m_fetching = false;
            self->viewport()->update();
        }
    } restore{this, updates};

    // Rows far from the window are dropped first, so that paging on and on does not let the list
    // grow without bound.
    const lx::DropRange drop =
        lx::FetchDropRange(direction, count(), ShortListCount(), m_currentTop, m_pageStep);
    if (drop.count > 0) {
        DeleteRange(drop.first, drop.count);
        if (direction > 0 && m_currentTop >= 0) {
            // The items above the window are gone: keep the same top item.
            m_currentTop = std::max(ShortListCount(), m_currentTop - drop.count);
            m_shift -= drop.count;
        }
    }
    const int shortCount = ShortListCount();
    // Worked out after the drop. With a paged part, its edge row gives the text to go on from: the
    // first paged row for a fetch backward, the last row for one forward. Without one, the
    // caller's text stands.
    const bool paged = count() > shortCount;
    if (direction < 0) {
        if (paged) startFrom = FromL1(lx::UpperCase(L1(ShownTextOf(shortCount))));
    } else if (direction == 0) {
        // Direction 0 starts over: the whole paged part goes and the short list stays. The
        // end-of-list text turns into a fetch backward from an empty start, and other texts into a
        // fetch forward.
        DeleteRange(shortCount, count() - shortCount);
        if (L1(startFrom) == lx::kEndOfList) {
            direction = -1;
            startFrom.clear();
        } else {
            direction = 1;
        }
    } else {
        if (paged) startFrom = FromL1(lx::UpperCase(L1(ShownTextOf(count() - 1))));
    }
    startFrom = FromL1(lx::CutStartFrom(L1(startFrom)));
    // AddPage reads the direction and the place from these two fields, both while the handler runs
    // and when a batch arrives after it has returned. They must hold the settled values before
    // OnNeedData is called.
    m_fetchDirection = direction;
    m_insertAt = direction > 0 ? count() : ShortListCount();
    if (OnNeedData) OnNeedData(this, startFrom.left(lx::kNeedDataStartFrom), direction, m_insertAt);
    NotifyChange();
}

void TLXListBox::AddPage(const QStringList& batch) {
    if (batch.isEmpty()) return;
    // Outside a fetch, before any fetch (or since the list was cleared), the batch is the
    // first page forward: it joins the paged part at its end, and later pages join on.
    if (m_fetchDirection == 0 && !m_fetching) {
        m_fetchDirection = 1;
        m_insertAt = count();
    }
    if (m_fetchDirection == 0) return;
    const int dir = m_fetchDirection;
    const int shortCount = ShortListCount();
    // Going backward, a batch whose last item equals the first paged row brings nothing new, and
    // the whole batch is dropped. Record cannot be null here, since the row lies below count().
    if (dir < 0 && count() > shortCount &&
        lx::CompareText(L1(batch.last()), L1(Record(shortCount)->FullText)) == 0)
        return;
    const bool inOrder =
        lx::BatchInOrder(dir, L1(ComposeShown(batch.first())), L1(ComposeShown(batch.last())));
    const bool wasPlacing = m_placing;
    // Makes Add and Insert treat the items as paged ones; otherwise a batch that comes outside a
    // fetch would land in the short list.
    m_placing = true;
    struct Restore {
        bool& flag;
        bool old;
        ~Restore() { flag = old; }
    } restore{m_placing, wasPlacing};
    const int n = int(batch.size());
    if (dir < 0) {
        const int at = std::clamp(m_insertAt, 0, count());
        // The insertion row stays fixed, so each item lands above the one before: C, B, A put in
        // at row 5 end up as A, B, C. A batch found in the other order is walked from its end for
        // the same result.
        for (int k = 0; k < n; ++k) Insert(at, batch[inOrder ? k : n - 1 - k]);
    } else {
        for (int k = 0; k < n; ++k) Add(batch[inOrder ? k : n - 1 - k]);
    }
}

void TLXListBox::AddPage(const std::vector<std::string>& batch) {
    QStringList lines;
    lines.reserve(qsizetype(batch.size()));
    for (const std::string& s : batch) lines << FromL1(s);
    AddPage(lines);
}

void TLXListBox::InitLongList(const QString& s) {
    if (!m_longList) return;
    std::string start = lx::UpperCase(L1(s));
    const bool some = !start.empty();
    // Done for a text that is not empty; an empty one starts the fetch at the beginning.
    if (some) start = lx::Predecessor(start);
    NeedData(0, FromL1(start));
    // With a start text the first paged row comes to the top; without one the short list does.
    SetTopIndex(some ? ShortListCount() : 0);
    SetPagingPosition(TopAlphaPosition());
}

void TLXListBox::ScrollLongList(lx::ScrollCode code, int position) {
    using lx::ScrollCode;
    if (code == ScrollCode::Other) return;
    HideItemTip();
    // Remembered before a fetch, because rows dropped or put in above move it. The calls after
    // NeedData use the adjusted value, and so the same item stays the reference.
    m_currentTop = TopIndex();
    if (code == ScrollCode::SetPosition) {
        const int p = std::clamp(position, 0, 100);
        // The position picks the text to start from in a table indexed 0 to 100, hence the clamp.
        // This replaces the paged part completely.
        NeedData(0, FromL1(std::string(lx::AlphaTable()[size_t(p)])));
        const int top =
            lx::ScrollTopAfter(code, m_currentTop, count(), ShortListCount(), m_pageStep, p);
        SetTopIndex(top);
        SetFocusIndex(std::min(top, count() - 1));
        m_pagingPos = p;
    } else if (m_hideSynonyms) {
        ScrollByVisible(code);
    } else {
        // Asks for more rows before the move, so that the new top can lie among rows that have
        // just arrived.
        if (lx::ScrollNeedsFetch(code, m_currentTop, count(), ShortListCount(), m_pageStep))
            NeedData(code == ScrollCode::LineUp || code == ScrollCode::PageUp ? -1 : 1, QString());
        SetTopIndex(lx::ScrollTopAfter(code, m_currentTop, count(), ShortListCount(), m_pageStep));
    }
    // The position the bar takes for the move (a line or a page of the bar from where it
    // was); strictly between the ends it is replaced by the top item's position, so a move
    // away from the top or the end does not leave the bar there.
    int pos = lx::BarPositionAfter(code, m_pagingPos, m_pagingBar ? m_pagingBar->singleStep() : 1,
                                   m_pagingBar ? m_pagingBar->pageStep() : 10);
    if (pos > 0 && pos < 100 && count() > 0) pos = TopAlphaPosition();
    SetPagingPosition(pos);
}

void TLXListBox::ScrollByVisible(lx::ScrollCode code) {
    using lx::ScrollCode;
    const bool up = code == ScrollCode::LineUp || code == ScrollCode::PageUp;
    // Steps are counted in shown rows, since hidden synonyms between them would make a page look
    // shorter.
    const int steps = (code == ScrollCode::LineUp || code == ScrollCode::LineDown) ? 1 : m_pageStep;
    if (up) {
        if (VisibleRowsBetween(ShortListCount(), m_currentTop) < m_pageStep)
            NeedData(-1, QString());
    } else if (VisibleRowsBetween(m_currentTop + 1, count()) < 2 * m_pageStep) {
        NeedData(1, QString());
    }
    // Read after the fetch, which may have moved it. Walking stops early at the last shown row in
    // that direction.
    int t = m_currentTop;
    for (int i = 0; i < steps; ++i) {
        const int n = NextVisible(t, up ? -1 : 1);
        if (n < 0) break;
        t = n;
    }
    SetTopIndex(t);
}

void TLXListBox::PagingAction(int action) {
    using lx::ScrollCode;
    ScrollCode code = ScrollCode::Other;
    int pos = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = ScrollCode::LineUp;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = ScrollCode::LineDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = ScrollCode::PageUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = ScrollCode::PageDown;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = ScrollCode::SetPosition;
            pos = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = ScrollCode::SetPosition;
            pos = 100;
            break;
        default:
            return;  // dragging the thumb is settled when it is released
    }
    ScrollLongList(code, pos);
    // The bar shows where the list is, not where the click would have moved it.
    m_pagingBar->setSliderPosition(m_pagingPos);
}

void TLXListBox::PagingReleased() {
    // ScrollLongList turns the released thumb position into a fetch and a new top; the bar is then
    // set to the position it settled on.
    ScrollLongList(lx::ScrollCode::SetPosition, m_pagingBar->sliderPosition());
    m_pagingBar->setSliderPosition(m_pagingPos);
}

int TLXListBox::SelectByPrefix(const QString& s) {
    // Stays -1 when nothing matches, and the calls at the end then clear selection and focus.
    int n = -1;
    const std::string key = L1(s);
    if (m_longList && !key.empty()) {
        const int shortCount = ShortListCount();
        int shortHit = -1;
        // The short list is searched just while the bar stands at its start.
        if (m_pagingPos == 0) {
            for (int i = 0; i < shortCount && shortHit < 0; ++i)
                if (lx::StartsText(L1(ShownTextOf(i)), key)) shortHit = i;
        }
        const bool inShort = shortHit >= 0;
        if (!inShort) {
            // Rows already loaded are enough when the key lies between the first and last paged
            // texts; otherwise the paged part is fetched anew around the key.
            const bool between = count() > shortCount &&
                                 lx::CompareText(key, L1(ShownTextOf(shortCount))) >= 0 &&
                                 lx::CompareText(key, L1(ShownTextOf(count() - 1))) <= 0;
            if (!between) NeedData(0, FromL1(lx::Predecessor(key)));
        }
        // The paged part is searched also when the short list had a match, and a hit here is
        // preferred. The short list count is read again because a fetch may have run.
        for (int i = ShortListCount(); i < count(); ++i) {
            if (lx::StartsText(L1(ShownTextOf(i)), key)) {
                n = i;
                break;
            }
        }
        // The short list's item stands when the paged part has none (no fetch was made for
        // it): a look-up never ends on nothing while a listed item matches.
        if (n < 0 && inShort) n = shortHit;
        if (n >= 0) MoveFocus(n);
        HideItemTip();
    } else if (!m_longList) {
        // (A long list and an empty text select nothing.)
        for (int i = 0; i < count(); ++i) {
            if (lx::StartsText(L1(ShownTextOf(i)), key)) {
                n = i;
                break;
            }
        }
        SetFocusIndex(n);
    }
    SetItemIndex(n);
    SetFocusIndex(n);
    if (n >= 0) SetTopIndex(n);
    if (m_longList) SetPagingPosition(TopAlphaPosition());
    return n;
}

QVariant TLXListBox::SelectedID() const {
    const int i = ItemIndex();
    // Without a selection the ID is an empty string. Otherwise it is the first piece of the full
    // text: with "^" as delimiter, "12^SMITH^JOHN" gives "12".
    if (i < 0) return QString();
    const std::string d(1, m_delimiter.toLatin1());
    return FromL1(kmq::Piece(L1(Strings(i)), d, 1));
}

lx::ListView TLXListBox::View() const {
    return {count(),    ShortListCount(), TopIndex(),   m_focusIndex,
            m_pageStep, m_longList,       m_multiSelect};
}

lx::RowHidden TLXListBox::HiddenRows() const {
    // An empty function tells the lx helpers that no row is hidden, so they need not ask about
    // each one.
    if (!m_hideSynonyms) return {};
    return [this](int row) { return isRowHidden(row); };
}

int TLXListBox::TopAlphaPosition() const {
    if (count() == 0) return 0;
    const int top = TopIndex();
    // The place in the alphabet of the top row's text; whether the top lies in the short list is
    // passed along, as those rows do not follow the paged order.
    return lx::AlphaPosition(lx::TopInShortList(ShortListCount(), top), L1(ShownTextOf(top)));
}

void TLXListBox::MoveFocusBy(lx::FocusKey key) {
    MoveFocus(lx::FocusKeyTarget(key, m_focusIndex, m_pageStep));
}

void TLXListBox::MoveFocus(int target) {
    // Runs in three steps: the plan says how far to scroll, ScrollForFocus does it and tells how
    // many rows moved in above, and SettleFocusTarget turns both into a row in the list as it is
    // now.
    const lx::FocusPlan plan = lx::PlanFocus(View(), target);
    const int shift = plan.nowhere ? 0 : ScrollForFocus(plan);
    const int settled = lx::SettleFocusTarget(plan, View(), shift);
    if (settled < 0) {
        SetFocusIndex(-1);
        return;
    }
    PlaceFocus(settled, plan.travel);
}

int TLXListBox::ScrollForFocus(const lx::FocusPlan& plan) {
    if (plan.times <= 0) return 0;
    // Cleared so that just the fetches of this scroll are counted: 44 rows put in above the top
    // give a shift of 44, and dropped rows count as negative.
    m_shift = 0;
    for (int i = 0; i < plan.times; ++i) ScrollLongList(plan.code, plan.position);
    // What the fetches put in above the top (or dropped): the target follows its item.
    const int shift = m_shift;
    m_shift = 0;
    return shift;
}

void TLXListBox::PlaceFocus(int target, int travel) {
    const lx::RowHidden hidden = HiddenRows();
    // A target on a hidden row moves to a shown one, guided by the direction of travel.
    target = lx::ShownTarget(target, travel, count(), hidden);
    SetFocusIndex(target);
    const int top = lx::TopShowing(View(), target, hidden);
    // A negative top means that the window can stay where it is.
    if (top >= 0) SetTopIndex(top);
    if (m_longList) SetPagingPosition(TopAlphaPosition());
    if (m_tipEnable) RequestTip();
}

void TLXListBox::SelectFocused() {
    if (m_focusIndex < 0 || m_focusIndex >= count()) return;
    // With multiple selection the focused row is toggled and the other rows keep their state; with
    // single selection it becomes the selected one. OnClick follows even if the index did not
    // change.
    if (m_multiSelect) {
        const QModelIndex i = model()->index(m_focusIndex, 0);
        {
            const SelfCall self(m_selfCall);
            selectionModel()->select(i, QItemSelectionModel::Toggle);
        }
        NotifyChange();
    } else {
        SetItemIndex(m_focusIndex);
    }
    if (OnClick) OnClick(this);
}

// --- values and check states -----------------------------------------------------------------

QVariant TLXListBox::ItemValue(int index) const {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    return it->rec.Value;
}

void TLXListBox::setItemValue(int index, const QVariant& value) {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    it->rec.Value = value;
}

bool TLXListBox::IsChecked(int index) const {
    Item* it = ItemAt(index);
    // Just state 1 counts as checked; the grayed state 2 does not. Unlike CheckState, a row that
    // does not exist gives false and no exception.
    return it && it->rec.CheckState == 1;
}

int TLXListBox::CheckState(int index) const {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    return it->rec.CheckState;
}

void TLXListBox::setCheckState(int index, int state) {
    Item* it = ItemAt(index);
    if (!it) throw ELXListError(lx::kErrIndex);
    // Numbers outside 0 to 2 count as unchecked. Setting the state a row already has ends below
    // without OnClickCheck, while a real change calls it after the new state is stored, also when
    // code and not the user made it.
    if (state < 0 || state > 2) state = 0;
    if (it->rec.CheckState == state) return;
    it->rec.CheckState = quint8(state);
    update(model()->index(index, 0));
    if (OnClickCheck) OnClickCheck(this, index);
}

QString TLXListBox::CheckStates() const {
    QString out;
    if (!m_checkBoxes) return out;
    // One digit per row in row order, the form setCheckStates reads: rows unchecked, checked and
    // grayed give "012".
    for (int i = 0; i < count(); ++i) out += QChar(u'0' + CheckState(i));
    return out;
}

void TLXListBox::setCheckStates(const QString& states) {
    // A short string leaves the remaining rows as they are, and extra digits are ignored.
    const int n = std::min(int(states.size()), count());
    for (int i = 0; i < n; ++i) {
        const QChar c = states[i];
        // Anything but "0", "1" or "2" counts as unchecked.
        setCheckState(i, (c >= u'0' && c <= u'2') ? c.unicode() - u'0' : 0);
    }
}

void TLXListBox::ToggleCheck(int index) {
    const int s = CheckState(index);
    int next;
    if (m_allowGrayed)
        next = s == 0 ? 2 : (s == 2 ? 1 : 0);
    else
        next = s == 0 ? 1 : 0;
    setCheckState(index, next);
}

// --- keyboard and mouse ----------------------------------------------------------------------

void TLXListBox::keyPressEvent(QKeyEvent* e) {
    // The keys are handled here without the native list, which would move its current row and
    // selection by itself and know nothing of pages still to fetch.
    Guarded(this, [&] {
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                SelectFocused();
                break;
            case Qt::Key_Space:
                SelectFocused();
                // Toggles the selected row, which SelectFocused has just made the focused one, if
                // there is a focus.
                if (m_checkBoxes && ItemIndex() >= 0) ToggleCheck(ItemIndex());
                break;
            case Qt::Key_PageUp:
                MoveFocusBy(lx::FocusKey::PageUp);
                break;
            case Qt::Key_PageDown:
                MoveFocusBy(lx::FocusKey::PageDown);
                break;
            case Qt::Key_Home:
                MoveFocusBy(lx::FocusKey::Home);
                break;
            case Qt::Key_End:
                MoveFocusBy(lx::FocusKey::End);
                break;
            case Qt::Key_Up:
            case Qt::Key_Left:
                MoveFocusBy(lx::FocusKey::LineUp);
                break;
            case Qt::Key_Down:
            case Qt::Key_Right:
                MoveFocusBy(lx::FocusKey::LineDown);
                break;
            default:
                e->ignore();  // dialog keys and the rest go on to the parent
                return;
        }
        e->accept();
    });
}

void TLXListBox::mousePressEvent(QMouseEvent* e) {
    HideItemTip();
    Guarded(this, [&] {
        const QModelIndex at = indexAt(e->position().toPoint());
        m_pressOnItem = at.isValid();
        if (e->button() == Qt::RightButton) return;  // a right click selects only on release
        // The box is toggled by a click in the first 15 pixels, or anywhere on the row with
        // m_checkEntireLine. This happens before the native press, so OnClickCheck comes before
        // OnChange and OnClick.
        if (at.isValid() && m_checkBoxes && e->button() == Qt::LeftButton &&
            (e->position().x() < 15 || m_checkEntireLine))
            ToggleCheck(at.row());
        QListWidget::mousePressEvent(e);
        if (at.isValid() && e->button() == Qt::LeftButton) {
            SetFocusIndex(at.row());
            NotifyChange();
            if (OnClick) OnClick(this);
        }
    });
}

void TLXListBox::mouseReleaseEvent(QMouseEvent* e) {
    Guarded(this, [&] {
        QListWidget::mouseReleaseEvent(e);
        if (e->button() == Qt::RightButton && m_rightClickSelect && !m_combo) {
            // A right click beside the rows clears the selection.
            const QModelIndex at = indexAt(e->position().toPoint());
            SetItemIndex(at.isValid() ? at.row() : -1);
        }
        if (OnMouseUp) OnMouseUp(this, e);
    });
}

void TLXListBox::mouseDoubleClickEvent(QMouseEvent* e) {
    Guarded(this, [&] {
        QListWidget::mouseDoubleClickEvent(e);
        if (OnDblClick) OnDblClick(this);
    });
}

bool TLXListBox::ShowHint() const {
    // Hints show for a control that has one: the list's own, or its combo's.
    return !toolTip().isEmpty() || (m_combo && !m_combo->toolTip().isEmpty());
}

int TLXListBox::HintDelay() const {
    return style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this);
}

void TLXListBox::TipAt(const QPoint& p) {
    const QModelIndex at = indexAt(p);
    // A row that is partly cut off gets no tip; it must lie wholly within the viewport.
    if (at.isValid() && viewport()->rect().contains(visualRect(at)))
        ShowItemTipFor(at.row());
    else
        HideItemTip();
}

void TLXListBox::mouseMoveEvent(QMouseEvent* e) {
    QListWidget::mouseMoveEvent(e);
    const QPoint p = e->position().toPoint();
    // Qt may report a move without a change of place, for instance when a window appears beneath
    // the mouse; such a move must not bring up a tip again.
    if (!m_tipEnable || p == m_lastMouse ||
        QGuiApplication::applicationState() != Qt::ApplicationActive)
        return;
    m_lastMouse = p;
    Guarded(this, [&] {
        if (!ShowHint()) {
            TipAt(p);
            return;
        }
        // With hints on, the tip waits for the hint delay and then shows for where the mouse
        // is; a move onto another item hides the tip meanwhile.
        const QModelIndex at = indexAt(p);
        if (!at.isValid() || at.row() != m_lastTipItem) HideItemTip();
        // Made on first use and kept. Each move starts it again, so the tip comes once the mouse
        // has rested for the whole delay.
        if (!m_tipDelay) {
            m_tipDelay = new QTimer(this);
            m_tipDelay->setSingleShot(true);
            connect(m_tipDelay, &QTimer::timeout, this, [this] {
                // Looked at again when the time is up, because the mouse may have left or tips may
                // have been switched off meanwhile.
                if (!underMouse() || !m_tipEnable) return;
                Guarded(this, [&] { TipAt(m_lastMouse); });
            });
        }
        m_tipDelay->start(HintDelay());
    });
}

void TLXListBox::wheelEvent(QWheelEvent* e) {
    if (!m_longList) {
        QListWidget::wheelEvent(e);
        return;
    }
    Guarded(this, [&] {
        // Qt counts 120 per notch, positive for up. A delta of 240 with 3 lines per notch makes 6
        // single steps up, and each may fetch on its own.
        const int notches = e->angleDelta().y() / 120;
        const int lines = std::abs(notches) * std::max(1, QApplication::wheelScrollLines());
        for (int i = 0; i < lines; ++i)
            ScrollLongList(notches > 0 ? lx::ScrollCode::LineUp : lx::ScrollCode::LineDown);
    });
    e->accept();
}

bool TLXListBox::eventFilter(QObject* watched, QEvent* event) {
    // The wheel over the paging bar scrolls the list as it does over the rows. Returning true
    // keeps the bar from also moving by itself.
    if (watched == m_pagingBar && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QListWidget::eventFilter(watched, event);
}

void TLXListBox::leaveEvent(QEvent* e) {
    QListWidget::leaveEvent(e);
    // Otherwise a tip still waiting for its delay would come up after the mouse has gone.
    if (m_tipDelay) m_tipDelay->stop();
    HideItemTip();
}

void TLXListBox::focusOutEvent(QFocusEvent* e) {
    QListWidget::focusOutEvent(e);
    // Within a combo the list may lose the focus while it is still in use, so its tip stays.
    if (!m_combo) HideItemTip();
}

}  // namespace kmq
