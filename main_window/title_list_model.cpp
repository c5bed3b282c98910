#include "main_window/title_list_model.h"

#include <algorithm>
#include <cstring>

namespace zembrel::main_window {

namespace {
// Title bytes are kept in blocks of this size; a longer title gets its own.
constexpr std::size_t kTitleBlockBytes = 1 << 20;
} // namespace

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
    if (role == Qt::AccessibleTextRole) {
        // A screen reader names the row it is told about: the row waits.
        const std::string_view title = this->title(index.row());
        return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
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

} // namespace zembrel::main_window
