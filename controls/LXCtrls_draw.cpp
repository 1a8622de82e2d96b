// Drawing of the list items and the shared item tip.
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>

#include "controls/LXCtrls.h"

namespace kmq {

namespace {
// Used both to shift the text in paint() and to move the tip's left edge in ShowItemTipFor(), so
// the tip's text stays over the row's text.
constexpr int kCheckColumn = 15;  // width of the check image column
constexpr int kTextInset = 2;

// One tip widget serves all lists. It exists only while s_tipUsers is above zero, so code that
// uses this pointer tests it for null first.
TItemTip* s_tip = nullptr;
int s_tipUsers = 0;
}  // namespace

LXItemDelegate::LXItemDelegate(TLXListBox* list) : QStyledItemDelegate(list), m_list(list) {}

QSize LXItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Rows take the view's width; only the height matters.
    return QSize(1, m_list->ItemHeight());
}

// The order matters: OnBeforeDraw runs first, then OnDrawItem may take over the row by returning
// true, which skips all default drawing. That handler gets the painter before save(), so painter
// state it changes is not restored here.
void LXItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const int row = index.row();
    const QRect rect = option.rect;
    if (m_list->OnBeforeDraw) m_list->OnBeforeDraw(m_list, row, rect, option.state);
    if (m_list->OnDrawItem && m_list->OnDrawItem(m_list, painter, row, rect, option.state)) return;
    // Without a record for the row, the text comes from the model's display role and the check
    // state falls back to 0.
    const TItemRec* rec = m_list->Record(row);
    const QString text = rec ? rec->ShownText : index.data(Qt::DisplayRole).toString();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    painter->save();
    painter->fillRect(rect, selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base));
    int textLeft = rect.left() + kTextInset;
    if (m_list->CheckBoxes()) {
        DrawCheck(painter, rect, rec ? rec->CheckState : 0);
        textLeft += kCheckColumn;
    }
    painter->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    // Clipping keeps long text out of neighbouring rows; it is lifted again before the focus frame
    // is drawn.
    painter->setClipRect(rect);
    DrawText(painter, rect, textLeft, text, option.font);
    painter->setClipping(false);
    if (option.state & QStyle::State_HasFocus && row == m_list->FocusIndex()) {
        QStyleOptionFocusRect focus;
        focus.rect = rect;
        focus.state = option.state;
        focus.backgroundColor = pal.color(selected ? QPalette::Highlight : QPalette::Base);
        m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
    }
    painter->restore();
}

void LXItemDelegate::DrawCheck(QPainter* painter, const QRect& rect, int state) const {
    QStyleOptionButton box;
    // The box is at most 13 pixels and shrinks with low rows. In a row 17 high it sits 1 pixel
    // from the left and 2 from the top; in a row 9 high it is 9 wide and 3 from the left.
    const int side = std::min(13, rect.height());
    box.rect = QRect(rect.left() + (kCheckColumn - side) / 2,
                     rect.top() + (rect.height() - side) / 2, side, side);
    box.state = QStyle::State_Enabled;
    // State 1 is checked and 2 is the mixed state; any other value draws as unchecked.
    box.state |=
        state == 1 ? QStyle::State_On : (state == 2 ? QStyle::State_NoChange : QStyle::State_Off);
    if (m_list->FlatCheckBoxes())
        box.features |= QStyleOptionButton::Flat;
    else
        box.state |= QStyle::State_Raised;
    m_list->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_list);
}

void LXItemDelegate::DrawText(QPainter* painter, const QRect& rect, int textLeft,
                              const QString& text, const QFont& font) const {
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    const std::vector<int> tabs = m_list->PixelTabPositions();
    const QStringList parts = text.split(QLatin1Char('\t'));
    // Without tab stops, or with a single part, the text is drawn in one piece and each tab
    // becomes a space.
    if (tabs.empty() || parts.size() == 1) {
        QString plain = text;
        plain.replace(QLatin1Char('\t'), QLatin1Char(' '));
        // QRect::right() is left + width - 1, hence the + 1: a row from 0 with width 100 and text
        // at 17 leaves 99 - 17 + 1 = 83 pixels.
        painter->drawText(QRect(textLeft, rect.top(), rect.right() - textLeft + 1, rect.height()),
                          flags, plain);
        return;
    }
    const QFontMetrics fm(font);
    std::vector<int> widths;
    widths.reserve(size_t(parts.size()));
    for (const QString& part : parts) widths.push_back(fm.horizontalAdvance(part));
    // Positions are relative to the row, so the start passed in is 2, or 17 with check boxes, and
    // rect.left() is added back when drawing.
    const std::vector<int> lefts =
        lx::TabbedPartLefts(widths, tabs, textLeft - rect.left(), m_list->AverageCharWidth());
    for (size_t k = 0; k < widths.size(); ++k) {
        // The width is at least 2, so an empty part between two tabs still gets a valid rectangle.
        painter->drawText(
            QRect(rect.left() + lefts[k], rect.top(), std::max(widths[k], 1) + 1, rect.height()),
            flags, parts[qsizetype(k)]);
    }
}

// --- item tip --------------------------------------------------------------------------------

TItemTip::TItemTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput) {
    setObjectName(QStringLiteral("ItemTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);
    // Filtering on the application lets the tip see key presses meant for other widgets, as it
    // never takes focus itself. It also means a QApplication must exist before the first
    // AddUser().
    qApp->installEventFilter(this);
}

TItemTip* TItemTip::Instance() { return s_tip; }

// Calls must pair with DropUser(): the first user creates the tip and the last one deletes it.
void TItemTip::AddUser() {
    if (s_tipUsers++ == 0) s_tip = new TItemTip;
}

void TItemTip::DropUser() {
    if (--s_tipUsers == 0) {
        delete s_tip;
        s_tip = nullptr;
    }
}

void TItemTip::ShowOver(QWidget* list, const QRect& globalRow, const QString& text,
                        const QFont& font, const QColor& background, const QColor& foreground) {
    m_owner = list;
    m_text = text;
    m_background = background;
    m_foreground = foreground;
    setFont(font);
    QRect r = globalRow;
    // The extra 4 pixels leave room for the text inset and the frame. The tip grows beyond the row
    // for long text but is never narrower than the row.
    const int textWidth = QFontMetrics(font).horizontalAdvance(text) + 4;
    if (textWidth > r.width()) r.setWidth(textWidth);
    if (QScreen* screen = list->screen()) {
        const QRect work = screen->availableGeometry();
        // The left edge is corrected last, so it wins when the tip is wider than the screen. With
        // a work area of 0 to 1919 and a tip 2000 wide, the first step puts left at -80 and the
        // second brings it back to 0, keeping the start of the text visible.
        if (r.right() > work.right()) r.moveRight(work.right());
        if (r.left() < work.left()) r.moveLeft(work.left());
    }
    setGeometry(r);
    show();
    raise();
    update();
}

void TItemTip::HideTip() {
    if (isVisible()) hide();
    m_owner = nullptr;
}

void TItemTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setPen(palette().color(QPalette::WindowText));
    // A one-pixel outline extends one pixel past the rectangle's width and height, so it is
    // reduced to keep the right and bottom edges inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(m_foreground);
    p.drawText(rect().adjusted(2, 0, -1, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               m_text);
}

// A key press hides the tip but is not consumed; the base class result lets it go on to its
// target.
bool TItemTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) HideTip();
    return QWidget::eventFilter(watched, event);
}

// The owner check keeps one list from hiding a tip that another list is showing.
void TLXListBox::HideItemTip() {
    m_lastTipItem = -1;
    if (s_tip && s_tip->Owner() == this) s_tip->HideTip();
}

void TLXListBox::ShowItemTipFor(int index) {
    if (!s_tip || !m_tipEnable || index < 0 || index >= count() || isRowHidden(index)) {
        HideItemTip();
        return;
    }
    const QModelIndex mi = model()->index(index, 0);
    QRect row = visualRect(mi);
    // A row that is only partly visible gets no tip.
    if (!viewport()->rect().contains(row)) {
        HideItemTip();
        return;
    }
    // The tip spans the viewport's full width, whatever the item's own rectangle. setLeft() then
    // moves only the left edge, so with check boxes a viewport 200 wide gives a tip from 15 with
    // width 185.
    row.setLeft(0);
    row.setWidth(viewport()->width());
    if (m_checkBoxes) row.setLeft(row.left() + kCheckColumn);
    QString text = ShownTextOf(index);
    // Text starting with two underscores is shown as a blank tip.
    if (text.startsWith(QLatin1String("__"))) text = QStringLiteral(" ");
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const bool selected = selectionModel()->isSelected(mi);
    const QRect global(viewport()->mapToGlobal(row.topLeft()), row.size());
    m_lastTipItem = index;
    s_tip->ShowOver(this, global, text, font(),
                    selected ? palette().color(QPalette::Highlight) : m_tipColor,
                    palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
}

void TLXListBox::RequestTip() {
    // The zero timer defers the work until control returns to the event loop, so focus, drop-down
    // state and m_focusIndex are read as they stand then. Passing this as context cancels the call
    // if the list is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // In a combo, the keyboard focus may be in its edit field, which counts as active too, but
        // the tip appears only while the list is dropped down.
        const bool active =
            hasFocus() || (m_combo && m_combo->Edit() && m_combo->Edit()->hasFocus());
        if (!active || (m_combo && !m_combo->DroppedDown())) return;
        ShowItemTipFor(m_focusIndex);
    });
}

}  // namespace kmq
