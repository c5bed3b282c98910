#include "title_list.h"

#include <QEvent>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zembrel::main_window {

namespace {
// Title bytes are kept in blocks of this size; a longer title gets its own.
constexpr std::size_t kTitleBlockBytes = 1 << 20;
} // namespace

// --- TitleFeed -------------------------------------------------------------

void TitleFeed::push(std::vector<store::TitleEntry> chunk) {
    {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }
    arrived_.notify_all();
}

void TitleFeed::finish(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = failure;
    }
    arrived_.notify_all();
}

std::vector<std::vector<store::TitleEntry>> TitleFeed::take(bool wait, bool& finished,
                                                            std::exception_ptr& failure) {
    std::unique_lock lock(mutex_);
    if (wait)
        arrived_.wait(lock, [this] { return !chunks_.empty() || finished_; });
    std::vector<std::vector<store::TitleEntry>> taken(std::make_move_iterator(chunks_.begin()),
                                                      std::make_move_iterator(chunks_.end()));
    chunks_.clear();
    finished = finished_;
    failure = failure_;
    return taken;
}

void TitleFeed::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool TitleFeed::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// --- TitleListModel --------------------------------------------------------

TitleListModel::~TitleListModel() {
    stopFeed();
}

int TitleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : total_;
}

QModelIndex TitleListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= total_)
        return {};
    return createIndex(row, column);
}

QVariant TitleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= total_)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        // Painting never waits: a row that has not arrived yet shows empty.
        if (!isAvailable(index.row()))
            drain(false);
        if (!isAvailable(index.row()))
            return QString();
        const std::string_view title = titleAt(index.row());
        return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    return {};
}

void TitleListModel::reset(int total) {
    stopFeed();
    total_ = total;
    rowids_.clear();
    rowids_.shrink_to_fit();
    offsets_.clear();
    offsets_.shrink_to_fit();
    lengths_.clear();
    lengths_.shrink_to_fit();
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
    titleBytes_ = 0;
    block_.clear();
    blockFirst_ = 0;
    rowids_.reserve(static_cast<std::size_t>(total));
    offsets_.reserve(static_cast<std::size_t>(total));
    lengths_.reserve(static_cast<std::size_t>(total));
}

void TitleListModel::clear() {
    setEntries({});
}

int TitleListModel::setEntries(std::vector<store::TitleEntry> entries) {
    beginResetModel();
    reset(static_cast<int>(entries.size()));
    append(entries);
    endResetModel();
    return count();
}

void TitleListModel::setProgressive(int total, int blockFirst, std::vector<store::TitleEntry> block,
                                    std::function<void(std::shared_ptr<TitleFeed>)> start) {
    beginResetModel();
    reset(total);
    blockFirst_ = blockFirst;
    block_ = std::move(block);
    feed_ = std::make_shared<TitleFeed>();
    endResetModel();
    reader_ = std::thread([feed = feed_, start = std::move(start), self = this] {
        start(feed);
        // Tell the window thread; the call is dropped when the list is gone.
        QMetaObject::invokeMethod(
            self, [self] { self->drain(false); }, Qt::QueuedConnection);
    });
}

TitleListModel::Span TitleListModel::store(const std::string& title) {
    if (blocks_.empty() || blockUsed_ + title.size() > blockSize_) {
        blockSize_ = std::max(kTitleBlockBytes, title.size());
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::memcpy(blocks_.back().get() + blockUsed_, title.data(), title.size());
    const Span span{(static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | blockUsed_,
                    static_cast<std::uint32_t>(title.size())};
    blockUsed_ += title.size();
    titleBytes_ += title.size();
    return span;
}

void TitleListModel::append(const std::vector<store::TitleEntry>& chunk) {
    for (const store::TitleEntry& e : chunk) {
        const Span span = store(e.title);
        rowids_.push_back(e.rowid);
        offsets_.push_back(span.offset);
        lengths_.push_back(span.length);
    }
}

std::string_view TitleListModel::titleAt(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (r < rowids_.size()) {
        const std::uint64_t offset = offsets_[r];
        return {blocks_[offset >> 32].get() + (offset & 0xFFFFFFFFu), lengths_[r]};
    }
    return block_[r - static_cast<std::size_t>(blockFirst_)].title;
}

bool TitleListModel::isAvailable(int row) const {
    if (row < 0 || row >= total_)
        return false;
    const auto r = static_cast<std::size_t>(row);
    return r < rowids_.size() ||
           (row >= blockFirst_ && r < static_cast<std::size_t>(blockFirst_) + block_.size());
}

void TitleListModel::drain(bool wait) const {
    auto* self = const_cast<TitleListModel*>(this);
    if (!self->feed_)
        return;
    bool finished = false;
    std::exception_ptr failure;
    const auto chunks = self->feed_->take(wait, finished, failure);
    const int first = static_cast<int>(rowids_.size());
    for (const auto& chunk : chunks)
        self->append(chunk);
    const int last = std::min(static_cast<int>(rowids_.size()), total_) - 1;
    if (!block_.empty() && rowids_.size() >= static_cast<std::size_t>(blockFirst_) + block_.size())
        self->block_ = {};
    if (finished) {
        self->reader_.join();
        self->feed_.reset();
        self->block_ = {};
        if (failure)
            std::rethrow_exception(failure);
    }
    if (last >= first)
        emit self->dataChanged(index(first), index(last), {Qt::DisplayRole});
}

void TitleListModel::waitFor(int row) const {
    while (!isAvailable(row) && feed_)
        drain(true);
}

void TitleListModel::finishLoading() const {
    while (feed_)
        drain(true);
}

void TitleListModel::stopFeed() {
    if (!feed_)
        return;
    feed_->cancel();
    if (reader_.joinable())
        reader_.join();
    feed_.reset();
}

store::TitleEntry TitleListModel::entry(int row) const {
    waitFor(row);
    return {rowid(row), std::string(titleAt(row))};
}

std::string_view TitleListModel::title(int row) const {
    waitFor(row);
    return titleAt(row);
}

std::int64_t TitleListModel::rowid(int row) const {
    waitFor(row);
    const auto r = static_cast<std::size_t>(row);
    if (r < rowids_.size())
        return rowids_[r];
    return block_[r - static_cast<std::size_t>(blockFirst_)].rowid;
}

int TitleListModel::rowOf(std::int64_t rowid) const {
    finishLoading();
    const auto it = std::lower_bound(rowids_.begin(), rowids_.end(), rowid);
    if (it == rowids_.end() || *it != rowid)
        return -1;
    return static_cast<int>(it - rowids_.begin());
}

int TitleListModel::insertEntry(store::TitleEntry entry) {
    finishLoading();
    const auto at = std::lower_bound(rowids_.begin(), rowids_.end(), entry.rowid);
    const auto row = static_cast<int>(at - rowids_.begin());
    beginInsertRows({}, row, row);
    const Span span = store(entry.title);
    rowids_.insert(at, entry.rowid);
    offsets_.insert(offsets_.begin() + row, span.offset);
    lengths_.insert(lengths_.begin() + row, span.length);
    ++total_;
    endInsertRows();
    return row;
}

void TitleListModel::removeEntry(int row) {
    finishLoading();
    beginRemoveRows({}, row, row);
    titleBytes_ -= lengths_[static_cast<std::size_t>(row)];
    rowids_.erase(rowids_.begin() + row);
    offsets_.erase(offsets_.begin() + row);
    lengths_.erase(lengths_.begin() + row);
    --total_;
    endRemoveRows();
}

// --- UniformListView -------------------------------------------------------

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

int UniformListView::fullRows() const {
    return std::max(1, viewport()->height() / rowHeight());
}

int UniformListView::topRow() const {
    return verticalScrollBar()->value();
}

std::pair<int, int> UniformListView::visibleRows() const {
    const int first = topRow();
    const int last = std::min(rows() - 1, first + (viewport()->height() - 1) / rowHeight());
    return {first, last};
}

QRect UniformListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.column() != 0)
        return {};
    const int h = rowHeight();
    return {0, (index.row() - topRow()) * h, viewport()->width(), h};
}

QModelIndex UniformListView::indexAt(const QPoint& point) const {
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width() || !model())
        return {};
    const int row = topRow() + point.y() / rowHeight();
    return row < rows() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void UniformListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = topRow();
    const int fit = fullRows();
    int target = top;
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
    verticalScrollBar()->setValue(target);
}

void UniformListView::doItemsLayout() {
    // Nothing to lay out: rows are placed by arithmetic.
    rowHeight_ = 0;
    QAbstractItemView::doItemsLayout();
}

void UniformListView::updateGeometries() {
    const int fit = fullRows();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(fit);
    verticalScrollBar()->setRange(0, std::max(0, rows() - fit));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void UniformListView::scrollContentsBy(int, int) {
    viewport()->update();
}

int UniformListView::horizontalOffset() const {
    return 0;
}

int UniformListView::verticalOffset() const {
    return topRow() * rowHeight();
}

QModelIndex UniformListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rows();
    if (n == 0)
        return {};
    const QModelIndex current = currentIndex();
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
    return model()->index(std::clamp(target, 0, n - 1), 0, rootIndex());
}

void UniformListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!model() || !selectionModel())
        return;
    const QRect r = rect.normalized();
    const int h = rowHeight();
    const int first = std::max(0, topRow() + static_cast<int>(std::floor(double(r.top()) / h)));
    const int last =
        std::min(rows() - 1, topRow() + static_cast<int>(std::floor(double(r.bottom()) / h)));
    QItemSelection selection;
    if (first <= last && r.right() >= 0 && r.left() < viewport()->width())
        selection.select(model()->index(first, 0, rootIndex()),
                         model()->index(last, 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion UniformListView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const auto [first, last] = visibleRows();
    for (const QItemSelectionRange& range : selection) {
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
    if (topLeft.row() <= last && bottomRight.row() >= first)
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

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
    const int first = topRow() + std::max(0, event->rect().top()) / h;
    const int last = std::min(rows() - 1, topRow() + event->rect().bottom() / h);
    const QModelIndex hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled) {
            QPalette::ColorGroup group = QPalette::Normal;
            if (!(model()->flags(index) & Qt::ItemIsEnabled)) {
                option.state &= ~QStyle::State_Enabled;
                group = QPalette::Disabled;
            }
            option.palette.setCurrentColorGroup(group);
        }
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == hover && underMouse());
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    painter.end();
    if (afterPaint)
        afterPaint();
}

// --- TitleList -------------------------------------------------------------

TitleList::TitleList(QWidget* parent)
    : QObject(parent), view_(new UniformListView(parent)), model_(new TitleListModel(this)) {
    view_->setObjectName(QStringLiteral("List1"));
    view_->setModel(model_);
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setTextElideMode(Qt::ElideNone);
    view_->setWordWrap(false);
    // The selection model is replaced with the model only; it stays for good.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TitleList::userChanged);
}

int TitleList::listIndex() const {
    const QModelIndexList rows = view_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TitleList::select(int index) {
    settingFromCode_ = true;
    QItemSelectionModel* selection = view_->selectionModel();
    if (index < 0 || index >= model_->count()) {
        selection->clear();
    } else {
        const QModelIndex target = model_->index(index);
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        view_->scrollTo(target);
    }
    settingFromCode_ = false;
}

void TitleList::setListIndex(int index) {
    select(index);
    if (onClick_)
        onClick_();
}

void TitleList::userChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    if (settingFromCode_)
        return;
    if (selected.isEmpty()) {
        // A user cannot select nothing (a Ctrl+click on the selected title):
        // the title stays selected and nothing runs.
        if (!deselected.isEmpty() && listIndex() < 0)
            select(deselected.indexes().first().row());
        return;
    }
    if (onClick_)
        onClick_();
}

QString TitleList::text() const {
    const int index = listIndex();
    return index < 0 ? QString() : QString::fromStdString(model_->entry(index).title);
}

std::optional<std::int64_t> TitleList::selectedRowid() const {
    const int index = listIndex();
    if (index < 0)
        return std::nullopt;
    return model_->rowid(index);
}

template <typename Change> auto TitleList::fromCode(Change&& change) {
    settingFromCode_ = true;
    struct Restore {
        bool& flag;
        ~Restore() { flag = false; }
    } restore{settingFromCode_};
    return change();
}

void TitleList::clear() {
    fromCode([&] { model_->clear(); });
}

int TitleList::setEntries(std::vector<store::TitleEntry> entries) {
    return fromCode([&] { return model_->setEntries(std::move(entries)); });
}

void TitleList::setProgressive(int total, int blockFirst, std::vector<store::TitleEntry> block,
                               std::function<void(std::shared_ptr<TitleFeed>)> start) {
    fromCode(
        [&] { model_->setProgressive(total, blockFirst, std::move(block), std::move(start)); });
}

void TitleList::insertEntry(store::TitleEntry entry) {
    fromCode([&] {
        view_->selectionModel()->clear();
        model_->insertEntry(std::move(entry));
        // Places the rows at once (cheap here) rather than on the next event.
        view_->doItemsLayout();
    });
}

void TitleList::removeEntry(int row) {
    fromCode([&] {
        view_->selectionModel()->clear();
        model_->removeEntry(row);
        view_->doItemsLayout();
    });
}

bool TitleList::visibleRowsAvailable() const {
    const auto [first, last] = view_->visibleRows();
    for (int row = first; row <= last; ++row)
        if (!model_->isAvailable(row))
            return false;
    return true;
}

} // namespace zembrel::main_window
