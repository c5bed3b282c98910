/*
 * Implements a list view whose rows share one height, so that positions come from arithmetic
 * instead of a measured layout and the cost does not grow with the number of rows. Two values
 * drive it: the cached rowHeight_ and the vertical scroll bar, which counts rows, not pixels. Hit
 * testing, scrolling, selection and painting derive from these two. The view also sends its own
 * accessibility events, and it skips the QListView versions of several handlers by calling
 * QAbstractItemView directly.
 */
#include "main_window/uniform_list_view.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace zembrel::main_window {

// The size hint of the first row stands for all rows and is kept until a layout, font or style
// change clears it. Without a usable row, the font height is returned but not cached, so the first
// real row is still measured later. The result is at least 1, so callers can divide by it.
int UniformListView::rowHeight() const {
    if (rowHeight_ <= 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = model() ? model()->index(0, 0, rootIndex()) : QModelIndex();
        rowHeight_ =
            first.isValid() ? itemDelegateForIndex(first)->sizeHint(option, first).height() : 0;
        if (rowHeight_ <= 0)
            return std::max(1, fontMetrics().height());
    }
    return rowHeight_;
}

int UniformListView::rows() const {
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Counts rows that fit completely: 205 pixels at 20 per row give 10. At least 1 is returned, so
// paging still moves in a very low window.
int UniformListView::fullRows() const {
    return std::max(1, viewport()->height() / rowHeight());
}

int UniformListView::topRow() const {
    return verticalScrollBar()->value();
}

// Unlike fullRows, this includes a row cut off at the bottom: 205 pixels at 20 per row with top
// row 0 give rows 0 to 10, eleven in all. For an empty list the last row is -1, below the first,
// so loops and overlap tests find nothing.
std::pair<int, int> UniformListView::visibleRows() const {
    const int first = topRow();
    const int last = std::min(rows() - 1, first + (viewport()->height() - 1) / rowHeight());
    return {first, last};
}

QRect UniformListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.column() != 0)
        return {};
    const int h = rowHeight();
    // In viewport coordinates, and not clipped: with top row 10 and height 20, row 7 lies at y =
    // -60.
    return {0, (index.row() - topRow()) * h, viewport()->width(), h};
}

QModelIndex UniformListView::indexAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width() || !model())
        return {};
    const int row = topRow() + point.y() / rowHeight();
    // A point below the last row belongs to no item.
    return row < rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void UniformListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = topRow();
    const int fit = fullRows();
    int target = top;
    // Example with top row 5 and 10 full rows: making row 20 visible sets the top to 11, so that
    // rows 11 to 20 show. A row already in full view leaves the top where it is.
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            target = row;
        else if (row >= top + fit)
            target = row - fit + 1;
        break;
    case PositionAtTop:
        target = row;
        break;
    case PositionAtBottom:
        target = row - fit + 1;
        break;
    case PositionAtCenter:
        target = row - fit / 2;
        break;
    }
    // The scroll bar clamps the value, so targets outside its range need no check: centring row 2
    // with 10 full rows asks for -3 and gets 0.
    verticalScrollBar()->setValue(target);
}

void UniformListView::doItemsLayout() {
    // Nothing to lay out: rows are placed by arithmetic. QListView's own layout,
    // which measures every row, is passed over on purpose here and below.
    rowHeight_ = 0;
    // The cached height is cleared before this call, because the base version goes on to
    // updateGeometries, which asks for the height again.
    QAbstractItemView::doItemsLayout(); // NOLINT(bugprone-parent-virtual-call)
}

// Screen readers follow the list by the events of its rows, each naming its
// row as the child index (a list has one column and no header). A plain list
// view finds that index through the item layout this view skips, and would
// name the list itself; it also tells the focus while the focus is elsewhere.
void UniformListView::tell(QAccessible::Event type, const QModelIndex& index) {
    // As Qt's views, nothing while no screen reader listens: an event makes
    // the accessible row it names.
    if (!QAccessible::isActive() || held_ || !index.isValid() || index.model() != model() ||
        !hasFocus())
        return;
    QAccessibleEvent event(this, type);
    event.setChild(index.row());
    QAccessible::updateAccessibility(&event);
    // Remembered so that the call queued by focusInEvent does not announce the focus a second
    // time.
    if (type == QAccessible::Focus)
        focusTold_ = true;
}

void UniformListView::announceCurrent() {
    tell(QAccessible::Focus, currentIndex());
}

void UniformListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // QListView's own events, which name the wrong child, are passed over.
    QAbstractItemView::currentChanged(current, previous); // NOLINT(bugprone-parent-virtual-call)
    tell(QAccessible::Focus, current);
}

void UniformListView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    // NOLINTNEXTLINE(bugprone-parent-virtual-call)
    QAbstractItemView::selectionChanged(selected, deselected);
    // An empty selection yields an invalid index from value(0), which tell ignores. For a larger
    // one, just the first index is announced.
    tell(QAccessible::SelectionRemove, deselected.indexes().value(0));
    tell(QAccessible::SelectionAdd, selected.indexes().value(0));
}

void UniformListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // Cleared here, set by tell and read when the queued call runs. A click that changes the
    // current row in between has already announced it, and the queued call then stays silent.
    focusTold_ = false;
    // The list's own focus event follows this handler: the current row's comes
    // after it, unless the focus came with a new current row (a click).
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!focusTold_)
                announceCurrent();
        },
        Qt::QueuedConnection);
}

// The range ends at the last top row that still fills the view: 100 rows with 10 full rows give 0
// to 90, and at 90 the rows 90 to 99 show. A list that fits gets 0 to 0. Rows are as wide as the
// viewport, so there is nothing to scroll sideways.
void UniformListView::updateGeometries() {
    const int fit = fullRows();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(fit);
    verticalScrollBar()->setRange(0, std::max(0, rows() - fit));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries(); // NOLINT(bugprone-parent-virtual-call)
}

// The distances passed in are steps of the scroll bar, hence rows and not pixels, so they cannot
// be used to shift the picture; the viewport is painted anew instead.
void UniformListView::scrollContentsBy(int, int) {
    viewport()->update();
}

int UniformListView::horizontalOffset() const {
    return 0;
}

// Converts the scroll position from rows to pixels, the unit of visualRect: top row 10 at height
// 20 gives 200.
int UniformListView::verticalOffset() const {
    return topRow() * rowHeight();
}

QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rows();
    if (n == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current row the moves start from -1: down then gives row 0, and page down with 10
    // full rows gives row 9.
    const int row = current.isValid() ? current.row() : -1;
    int target = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        target = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MovePageUp:
        target = row - fullRows();
        break;
    case MovePageDown:
        target = row + fullRows();
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = n - 1;
        break;
    case MoveLeft:
    case MoveRight:
        if (row < 0)
            target = 0;
        break;
    }
    // The clamp stops movement at both ends, with no wrapping: page up from row 4 with 10 full
    // rows asks for -6 and lands on row 0.
    return model()->index(std::clamp(target, 0, n - 1), 0, rootIndex());
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!model() || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int h = rowHeight();
    // The rectangle can reach above the viewport, where integer division would round the wrong
    // way. With top row 10 and height 20, y = -5 gives floor(-0.25) = -1 and so row 9; truncation
    // would give row 10.
    const int first = std::max(0, topRow() + static_cast<int>(std::floor(double(r.top()) / h)));
    const int last =
        std::min(rows() - 1, topRow() + static_cast<int>(std::floor(double(r.bottom()) / h)));
    QItemSelection selection;
    if (first <= last && r.right() >= 0 && r.left() < viewport()->width())
        selection.select(model()->index(first, 0, rootIndex()),
                         model()->index(last, 0, rootIndex()));
    // Called even when no row was hit, because a command that clears must still remove the old
    // selection.
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const auto [first, last] = visibleRows();
    for (const QItemSelectionRange& range : selection) {
        // Cutting the range down to the visible rows keeps the work small: selecting a whole long
        // list still needs just two rectangles, for the first and last visible row, whose union
        // covers those between.
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom) {
            const QRect a = visualRect(model()->index(top, 0, rootIndex()));
            const QRect b = visualRect(model()->index(bottom, 0, rootIndex()));
            region += a.united(b);
        }
    }
    return region;
}

void UniformListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles) {
    // Repaint only when a changed row is on screen.
    const auto [first, last] = visibleRows();
    // Tests whether two row ranges overlap: a change in rows 3 to 5 is ignored while rows 10 to 20
    // are visible.
    if (topLeft.row() <= last && bottomRight.row() >= first)
        // NOLINTNEXTLINE(bugprone-parent-virtual-call)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// Font and style both enter into the size hint, so the cached height is dropped before the base
// class reacts to the change.
void UniformListView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rowHeight_ = 0;
    QListView::changeEvent(event);
}

void UniformListView::paintEvent(QPaintEvent* event) {
    if (!model())
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QStyle::State state = option.state;
    const bool enabled = (state & QStyle::State_Enabled) != 0;
    const int h = rowHeight();
    // Paints just the rows the exposed rectangle touches: y from 45 to 94 at height 20 with top
    // row 10 gives rows 12 to 14.
    const int first = topRow() + std::max(0, event->rect().top()) / h;
    const int last = std::min(rows() - 1, topRow() + event->rect().bottom() / h);
    const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        // One option object serves all rows, so the state starts again from the saved one;
        // otherwise a selected row would pass its flag on to the next.
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            // The colour group is set for each row for the same reason: after a disabled item, the
            // next enabled one has to return to normal colours.
            QPalette::ColorGroup group = QPalette::Normal;
            if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                option.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            }
            option.palette.setCurrentColorGroup(group);
        }
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        // underMouse is needed as well, because the cursor position can lie over the viewport
        // while another window covers it.
        option.state.setFlag(QStyle::State_MouseOver, index == hover && underMouse());
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    // Ended by hand so that afterPaint, if set, runs with no painter active on the viewport.
    painter.end();
    if (afterPaint)
        afterPaint();
}

} // namespace zembrel::main_window
