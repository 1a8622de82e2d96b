/*
 * Measures shown widgets against the room they have and turns misfits into readable problem lines.
 * Audit::Check drives it: it tests the window against the screen, runs the helpers that suit the
 * type of each visible descendant, then compares siblings for overlap. The helpers keep no state
 * and return plain texts, empty when nothing is wrong; Report turns each text into a problem with
 * its rule and place, or lets a caller's exception absorb it. The problems, the used flags and the
 * widget count add up over repeated Check calls on one Audit. Geometry is read as it stands, so
 * the window must be shown first.
 */
#include "tests/access/LayoutAudit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>

#include "controls/LXCtrls.h"

namespace layouttest {
namespace {

QString Describe(QWidget* w) {
    // Both values go in through one arg call, so a "%2" inside an object name is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(
        w->objectName().isEmpty() ? QStringLiteral("<no name>") : w->objectName(),
        QString::fromLatin1(w->metaObject()->className()));
}

QString Size(const QSize& s) { return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()); }

// Keeps a problem on one line and short: line breaks become spaces, and a text of 61 characters is
// cut to 57 plus three dots, which makes 60.
QString Shown(QString s) {
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.size() > 60 ? s.left(57) + QStringLiteral("...") : s;
}

// The parts of composite widgets that their owner lays out and draws (the viewport and
// scroll bars of a scroll area, the entry of a spin box or combo box) are checked through
// their owner.
bool IsScrollAreaPart(QWidget* w) {
    // qobject_cast answers null for a null parent, so a widget without a parent is not a part.
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    return area != nullptr;
}

// True for a direct child of the viewport alone. Such a child may be larger than the viewport or
// scrolled partly out of it, so Check spares it the "outside" rule; widgets deeper down are still
// measured against their own parent.
bool InsideScrollArea(QWidget* w) {
    QWidget* p = w->parentWidget();
    if (!p) return false;
    auto* area = qobject_cast<QAbstractScrollArea*>(p->parentWidget());
    return area && area->viewport() == p;
}

QStringList LabelProblems(QLabel* l) {
    // A label showing a pixmap is measured by its picture, not its text, so it is left out along
    // with empty ones.
    if (l->text().isEmpty() || !l->pixmap().isNull()) return {};
    // A wrapping label can take any width, so the test is whether the height its text needs at the
    // present width is there.
    if (l->wordWrap()) {
        const int needed = l->heightForWidth(l->width());
        if (needed > l->height())
            return {QStringLiteral("wrapped text \"%1\" needs %2 px of height, has %3")
                        .arg(Shown(l->text()))
                        .arg(needed)
                        .arg(l->height())};
        return {};
    }
    // Without wrapping both directions count, and the size hint already includes the label's
    // margins and indent.
    const QSize needed = l->sizeHint();
    if (needed.width() > l->width() || needed.height() > l->height())
        return {QStringLiteral("text \"%1\" needs %2, has %3")
                    .arg(Shown(l->text()), Size(needed), Size(l->size()))};
    return {};
}

// Push buttons are measured by the room inside their frame, since their size hint includes style
// padding and would report a button whose text still fits. Other buttons are compared with the
// size hint directly.
QStringList ButtonProblems(QAbstractButton* b) {
    if (b->text().isEmpty()) return {};
    const QFontMetrics fm(b->font());
    // TextShowMnemonic leaves the "&" of a shortcut out of the measured width.
    const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
    if (auto* push = qobject_cast<QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        // A style may reserve extra frame for the default button, which shrinks the contents
        // rectangle asked for below.
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        // The icon takes its width plus a 4 px gap: a 50 px text beside a 16 px icon needs 50 + 16
        // + 4 = 70 px.
        const int iconWidth = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
        if (text.width() + iconWidth > room.width() || text.height() > room.height())
            return {QStringLiteral("button text \"%1\" needs %2, has %3")
                        .arg(Shown(b->text()), Size(QSize(text.width() + iconWidth, text.height())),
                             Size(room.size()))};
        return {};
    }
    // Check boxes, radio buttons and tool buttons have no padding beyond what they need.
    const QSize needed = b->sizeHint();
    if (needed.width() > b->width() || needed.height() > b->height())
        return {QStringLiteral("button text \"%1\" needs %2, has %3")
                    .arg(Shown(b->text()), Size(needed), Size(b->size()))};
    return {};
}

QStringList GroupProblems(QGroupBox* g) {
    if (g->title().isEmpty()) return {};
    // The option is filled by hand because the box's own initStyleOption is protected. The check
    // box and flat flags must match the box, as they can move the caption.
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = Qt::Alignment(g->alignment());
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    const QRect label =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // QRect::right() is the last pixel inside, so in a 200 px box a caption may end at 199, and
    // 200 is already outside.
    if (label.left() < 0 || label.right() >= g->width())
        return {QStringLiteral("group caption \"%1\" spans x %2..%3 of a %4 px box")
                    .arg(Shown(g->title()))
                    .arg(label.left())
                    .arg(label.right())
                    .arg(g->width())};
    return {};
}

QStringList ComboProblems(QComboBox* c) {
    // The text of an editable combo box sits in a line edit that scrolls, so it has no fit to
    // check here.
    if (c->isEditable() || c->currentText().isEmpty()) return {};
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.frame = c->hasFrame();
    opt.currentText = c->currentText();
    opt.subControls = QStyle::SC_All;
    const QRect field =
        c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // Only the item shown now is measured, not the longest one in the list.
    const int needed = QFontMetrics(c->font()).horizontalAdvance(c->currentText());
    if (needed > field.width())
        return {QStringLiteral("shown item \"%1\" needs %2 px, the field has %3")
                    .arg(Shown(c->currentText()))
                    .arg(needed)
                    .arg(field.width())};
    return {};
}

// Measures along the direction in which sections are sized: a horizontal header needs its text's
// width, a vertical one the font's height. With a header margin of 4, a 60 px text needs 60 + 2 *
// 4 = 68 px.
QStringList HeaderProblems(QHeaderView* h) {
    QStringList out;
    if (!h->model() || h->isHidden()) return out;
    const QFontMetrics fm(h->font());
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    for (int i = 0; i < h->count(); ++i) {
        // A section of size zero draws nothing, so it is treated like a hidden one.
        if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
        const QString text = h->model()->headerData(i, h->orientation()).toString();
        if (text.isEmpty()) continue;
        const int needed =
            (h->orientation() == Qt::Horizontal ? fm.horizontalAdvance(text) : fm.height()) +
            margin;
        if (needed > h->sectionSize(i))
            out << QStringLiteral("header \"%1\" needs %2 px, its section has %3")
                       .arg(Shown(text))
                       .arg(needed)
                       .arg(h->sectionSize(i));
    }
    return out;
}

// Builds by hand the option a view would pass to its delegate, so that sizeHint can be asked
// outside painting. The caller adds each cell's rectangle and the wrapping flag to a copy.
QStyleOptionViewItem ItemOption(QAbstractItemView* v) {
    QStyleOptionViewItem opt;
    opt.initFrom(v->viewport());
    opt.font = v->font();
    opt.fontMetrics = QFontMetrics(v->font());
    const int icon = v->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, v);
    // A view's icon size is invalid until it is set; the style's small icon size then stands in,
    // so that decorated cells are measured with room for an icon.
    opt.decorationSize = v->iconSize().isValid() ? v->iconSize() : QSize(icon, icon);
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.decorationAlignment = Qt::AlignCenter;
    opt.showDecorationSelected =
        v->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, v);
    opt.features = QStyleOptionViewItem::HasDisplay;
    return opt;
}

// The rows drawn now: each visible cell's text fits its cell; the view shows as many whole
// rows as its height implies.
QStringList ItemViewProblems(QAbstractItemView* v) {
    QStringList out;
    QAbstractItemModel* m = v->model();
    if (!m) return out;
    // Rows and columns are those directly under the view's root index.
    const int rows = m->rowCount(v->rootIndex());
    const int cols = m->columnCount(v->rootIndex());
    if (rows == 0) return out;
    auto* tree = qobject_cast<QTreeView*>(v);
    auto* table = qobject_cast<QTableView*>(v);
    const QRect port = v->viewport()->rect();
    const QStyleOptionViewItem base = ItemOption(v);
    int firstRowHeight = 0, whole = 0, firstShown = -1;
    for (int r = 0; r < rows; ++r) {
        int shownColumn = 0;
        // The row's rectangle is taken from its first visible column, because a hidden column has
        // an empty rectangle and the row would then seem to lie outside the viewport.
        while (shownColumn < cols && ((tree && tree->isColumnHidden(shownColumn)) ||
                                      (table && table->isColumnHidden(shownColumn))))
            ++shownColumn;
        const QModelIndex first = m->index(r, shownColumn, v->rootIndex());
        if (tree && tree->isRowHidden(r, v->rootIndex())) continue;
        if (table && table->isRowHidden(r)) continue;
        const QRect rowRect = v->visualRect(first);
        // Taken before the viewport test, so the height comes from the first unhidden row even
        // when that row is scrolled away. A height of 0 is asked again on the next row.
        if (!firstRowHeight) firstRowHeight = v->sizeHintForRow(r);
        if (!rowRect.intersects(port)) continue;
        if (firstShown < 0) firstShown = r;
        // Only rows lying fully between the viewport's top and bottom count as whole; a row cut by
        // an edge still has its texts checked below.
        if (rowRect.top() >= port.top() && rowRect.bottom() <= port.bottom()) ++whole;
        for (int c = 0; c < cols; ++c) {
            if (tree && tree->isColumnHidden(c)) continue;
            if (table && table->isColumnHidden(c)) continue;
            const QModelIndex idx = m->index(r, c, v->rootIndex());
            const QString text = idx.data(Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            QRect cell = v->visualRect(idx);
            if (cell.isEmpty()) continue;
            // A list's rows are as wide as the viewport.
            if (!tree && !table) cell.setWidth(std::max(cell.width(), port.width()));
            QStyleOptionViewItem opt = base;
            opt.rect = cell;
            // Only trees and tables can wrap here; list rows are measured by width.
            const bool wraps = (tree && tree->wordWrap()) || (table && table->wordWrap());
            if (wraps) opt.features |= QStyleOptionViewItem::WrapText;
            // Asking the cell's own delegate lets custom delegates, icons and margins count in the
            // needed size.
            const QSize needed = v->itemDelegateForIndex(idx)->sizeHint(opt, idx);
            if (wraps) {
                // A wrapping cell may be narrow; its text needs the height instead.
                if (needed.height() > cell.height())
                    out << QStringLiteral("row %1 column %2 \"%3\" needs %4 px of height, has %5")
                               .arg(r)
                               .arg(c)
                               .arg(Shown(text))
                               .arg(needed.height())
                               .arg(cell.height());
            } else if (needed.width() > cell.width())
                out << QStringLiteral("row %1 column %2 \"%3\" needs %4 px, has %5")
                           .arg(r)
                           .arg(c)
                           .arg(Shown(text))
                           .arg(needed.width())
                           .arg(cell.width());
        }
    }
    // Guards the division below: the height stays 0 when no row gave one, and can be negative when
    // the view has no hint.
    if (firstRowHeight <= 0) return out;
    // The rows left from the first one shown cap what the height implies. A 100 px viewport with
    // 18 px rows implies 100 / 18 = 5, but with 12 rows and row 9 at the top only 12 - 9 = 3 can
    // appear.
    const int implied = std::min(rows - std::max(firstShown, 0), port.height() / firstRowHeight);
    // At least one row remains from the first shown, so zero here means the viewport is lower than
    // one row.
    if (implied == 0 && rows > 0)
        out << QStringLiteral("shows no whole row: the viewport is %1 high, a row %2")
                   .arg(port.height())
                   .arg(firstRowHeight);
    else if (whole < implied)
        out << QStringLiteral("shows %1 whole rows where its height implies %2")
                   .arg(whole)
                   .arg(implied);
    return out;
}

// Visible columns fill the width; no visible column is a sliver (a sort key shown).
QStringList ColumnProblems(QAbstractItemView* v) {
    QHeaderView* h = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(v)) h = tree->header();
    if (auto* table = qobject_cast<QTableView*>(v)) h = table->horizontalHeader();
    if (!h || !v->model()) return {};
    QStringList out;
    int total = 0;
    for (int i = 0; i < h->count(); ++i) {
        if (h->isSectionHidden(i)) continue;
        const int size = h->sectionSize(i);
        // A size of 0 counts as hidden; widths of 1 to 15 px are the slivers.
        if (size > 0 && size < 16)
            out << QStringLiteral("column %1 is visible %2 px wide").arg(i).arg(size);
        total += size;
    }
    const int width = v->viewport()->width();
    // Two pixels of slack are allowed: in a 400 px viewport columns totalling 398 pass and 397 are
    // reported.
    if (total < width - 2) out << QStringLiteral("columns take %1 of %2 px").arg(total).arg(width);
    // Too wide is judged by the scroll bar having a range to scroll, not by the total, which may
    // exceed the width by a little rounding.
    if (v->horizontalScrollBar()->isVisible() && v->horizontalScrollBar()->maximum() > 0)
        out << QStringLiteral("columns need %1 px, more than the %2 px width")
                   .arg(total)
                   .arg(width);
    return out;
}

// A plain list's rows fit its width: the widest row needs no horizontal scrolling.
QStringList ListWidthProblems(QListView* v) {
    if (!v->model() || v->model()->rowCount() == 0) return {};
    // The hint for column 0 covers the rows of the model, including those scrolled out of view.
    const int need = v->sizeHintForColumn(0);
    const int width = v->viewport()->width();
    if (need <= width) return {};
    return {QStringLiteral("its widest row needs %1 px, the list shows %2").arg(need).arg(width)};
}

// The rows of a long list box as it draws them: the pieces at its tab positions (a piece
// that runs past a position moves on to the next one). Each shown row must end inside the
// viewport.
QStringList LongListRowProblems(kmq::TLXListBox* list) {
    QStringList out;
    const QFontMetrics fm(list->font());
    const std::vector<int> tabs = list->PixelTabPositions();
    // The spacing of default tab stops once the list's own are used up; at least one pixel per
    // character keeps the division below from dividing by zero.
    const int fallback = 8 * std::max(1, fm.averageCharWidth());
    const QRect port = list->viewport()->rect();
    for (int r = 0; r < list->count(); ++r) {
        const QRect rect = list->visualRect(list->model()->index(r, 0));
        if (!rect.intersects(port)) continue;
        const QString text = list->ShownTextOf(r);
        const QStringList parts = text.split(QLatin1Char('\t'));
        int x = 2;  // the text's inset
        // Index of the next unused tab position. It only moves forward within a row, so no two
        // pieces share a stop.
        size_t next = 0;
        for (qsizetype k = 0; k < parts.size(); ++k) {
            const int w = fm.horizontalAdvance(parts[k]);
            int left = x;
            // Stops at or left of the current end are passed over. With stops 40 and -120 and a
            // first piece of 50 px, x is 2 + 50 = 52, so 40 is skipped and the second piece goes
            // to -120.
            if (k > 0 && !tabs.empty()) {
                while (next < tabs.size() && std::abs(tabs[next]) <= x) ++next;
                if (next < tabs.size()) {
                    // A negative position aligns the piece's right edge: at -120 a 30 px piece
                    // starts at 120 - 30 = 90 and ends at 120. The max keeps a wide piece from
                    // running back over the one before it.
                    left = tabs[next] < 0 ? std::max(x, std::abs(tabs[next]) - w)
                                          : std::abs(tabs[next]);
                    ++next;
                } else {
                    // Moves to the next multiple strictly beyond x: with a spacing of 48, x = 70
                    // gives (70 / 48 + 1) * 48 = 96.
                    left = (x / fallback + 1) * fallback;
                }
            } else if (k > 0) {
                // A list without tab positions has each tab counted as one space.
                left = x + fm.horizontalAdvance(QLatin1Char(' '));
            }
            x = left + w;
        }
        if (x > port.width())
            out << QStringLiteral("row %1 \"%2\" needs %3 px, the list shows %4")
                       .arg(r)
                       .arg(Shown(text.simplified()))
                       .arg(x)
                       .arg(port.width());
    }
    return out;
}

// A simple-style long-list combo keeps the height its owner gives it, and its list the
// rest below the edit.
QStringList LongListComboProblems(kmq::TLXComboBox* c) {
    if (c->Style() != kmq::lxcsSimple) return {};
    QWidget* list = c->List();
    QWidget* edit = c->Edit();
    const int expected = c->height() - edit->height();
    // Eight pixels are allowed for frames and gaps: a 150 px combo box with a 24 px edit expects
    // 126, and a list of 118 still passes.
    if (!list->isVisible() || list->height() < expected - 8)
        return {QStringLiteral("its list is %1 high below a %2 px edit in a %3 px combo box")
                    .arg(list->isVisible() ? list->height() : 0)
                    .arg(edit->height())
                    .arg(c->height())};
    return {};
}

}  // namespace

// Picks the helper by widget type. Types without one, such as line edits, answer no problem, so an
// empty result does not prove that a text was measured.
QStringList TextProblems(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return LabelProblems(l);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return ButtonProblems(b);
    if (auto* g = qobject_cast<QGroupBox*>(w)) return GroupProblems(g);
    if (auto* c = qobject_cast<QComboBox*>(w)) return ComboProblems(c);
    if (auto* h = qobject_cast<QHeaderView*>(w)) return HeaderProblems(h);
    return {};
}

// Rule must match exactly, the place needs only to contain the exception's text, and the name may
// be that of either widget when other is given. The first match absorbs the problem, so a later
// exception covering the same case stays unused.
void Audit::Report(const QString& rule, const QString& where, QWidget* w, const QString& detail,
                   QWidget* other) {
    if (m_used.size() != m_exceptions.size()) m_used = QList<bool>(m_exceptions.size(), false);
    for (int i = 0; i < m_exceptions.size(); ++i) {
        const Exception& e = m_exceptions[i];
        if (e.rule != rule || !where.contains(e.where)) continue;
        if (e.widget == w->objectName() || (other && e.widget == other->objectName())) {
            m_used[i] = true;
            return;
        }
    }
    // One arg call for all four values keeps a "%1" within detail from being replaced.
    m_problems << QStringLiteral("%1: [%2] %3: %4").arg(where, rule, Describe(w), detail);
}

void Audit::Check(QWidget* window, const QString& where) {
    // Sizes the flags once, so Used can answer after a Check without problems, while flags set by
    // earlier calls are kept.
    if (m_used.size() != m_exceptions.size()) m_used = QList<bool>(m_exceptions.size(), false);
    if (!window->isVisible()) {
        // Added directly and not through Report, so no exception can hide it; the remaining checks
        // are skipped because the geometry of an unshown window says nothing.
        m_problems << where + QStringLiteral(": the window is not shown");
        return;
    }
    // The window within the available screen.
    if (QScreen* screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        // The frame includes the title bar and borders, which must also stay clear of task bars
        // and panels.
        const QRect frame = window->frameGeometry();
        if (!room.contains(frame))
            Report(QStringLiteral("screen"), where, window,
                   QStringLiteral("the window at %1,%2 %3 leaves the screen %4")
                       .arg(frame.x())
                       .arg(frame.y())
                       .arg(Size(frame.size()), Size(room.size())));
    }
    QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Child windows such as dialogs are placed on the screen, not in this window, and need a
        // Check of their own.
        if (w->isWindow() || !w->isVisibleTo(window)) continue;
        ++m_widgets;
        for (const QString& p : TextProblems(w)) Report(QStringLiteral("text"), where, w, p);
        if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            for (const QString& p : ItemViewProblems(v))
                Report(QStringLiteral("rows"), where, w, p);
            for (const QString& p : ColumnProblems(v))
                Report(QStringLiteral("columns"), where, w, p);
        }
        // A TLXListBox is measured by its tabbed pieces, so the plain list rule is kept for other
        // list views.
        if (auto* l = qobject_cast<kmq::TLXListBox*>(w)) {
            for (const QString& p : LongListRowProblems(l))
                Report(QStringLiteral("text"), where, w, p);
        } else if (auto* list = qobject_cast<QListView*>(w)) {
            for (const QString& p : ListWidthProblems(list))
                Report(QStringLiteral("text"), where, w, p);
        }
        if (auto* c = qobject_cast<kmq::TLXComboBox*>(w))
            for (const QString& p : LongListComboProblems(c))
                Report(QStringLiteral("rows"), where, w, p);
        // Inside its parent, unless the parent is a scroll area's viewport.
        QWidget* parent = w->parentWidget();
        // geometry() is in the parent's coordinates, as is the parent's rect(), so the two compare
        // without mapping.
        if (parent && !InsideScrollArea(w) && !parent->rect().contains(w->geometry()))
            Report(QStringLiteral("outside"), where, w,
                   QStringLiteral("at %1,%2 %3 outside its parent %4 of %5")
                       .arg(w->x())
                       .arg(w->y())
                       .arg(Size(w->size()), Describe(parent), Size(parent->size())));
    }
    // No two visible siblings overlap. The parts of a scroll area are its own business.
    all.prepend(window);
    // The window was put first because findChildren leaves it out, and its direct children need
    // comparing too. Since isWindow() is true for it, the test below lets it through by name.
    for (QWidget* p : all) {
        if (p != window && (p->isWindow() || !p->isVisibleTo(window))) continue;
        // Skips the area's own viewport and scroll bars only; the viewport is itself in the list,
        // so widgets placed on it are still compared.
        if (qobject_cast<QAbstractScrollArea*>(p)) continue;
        QList<QWidget*> kids;
        for (QObject* o : p->children())
            if (auto* k = qobject_cast<QWidget*>(o))
                if (!k->isWindow() && k->isVisibleTo(window) && !k->size().isEmpty() &&
                    !IsScrollAreaPart(k))
                    kids << k;
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                if (kids[i]->geometry().intersects(kids[j]->geometry())) {
                    // Siblings share a parent, so their geometries compare directly. Touching
                    // edges do not overlap: a 100 px widget at x 0 ends at 99, and its neighbour
                    // may start at 100.
                    const QRect both = kids[i]->geometry() & kids[j]->geometry();
                    Report(QStringLiteral("overlap"), where, kids[i],
                           QStringLiteral("overlaps %1 by %2 at %3,%4")
                               .arg(Describe(kids[j]), Size(both.size()))
                               .arg(both.x())
                               .arg(both.y()),
                           kids[j]);
                }
    }
}

}  // namespace layouttest
