/*
 * Keeps the titles as packed bytes in large blocks, with rowid, offset and length in three
 * parallel arrays, and offers them to Qt as a flat list. The list is filled at once or
 * progressively: a reader thread puts chunks into a feed and drain appends them in order on the
 * model's side, while a separate block of rows can already be shown further down. Reading a row
 * that has not arrived waits for it. Edits first finish the loading and keep the rowids ascending,
 * because lookups are binary searches.
 */
#include "main_window/title_list_model.h"

#include "main_window/text_rules.h"

#include <QPointer>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace zembrel::main_window {

namespace {
// Title bytes are kept in blocks of this size; a longer title gets its own.
constexpr std::size_t kTitleBlockBytes = 1 << 20;
} // namespace

TitleListModel::~TitleListModel() {
    // The reader must be joined before its std::thread member is destroyed; destroying a joinable
    // thread ends the program.
    stopFeed();
}

int TitleListModel::rowCount(const QModelIndex& parent) const {
    // Counts the announced rows, also those not delivered yet; a row has no children.
    return parent.isValid() ? 0 : total_;
}

QModelIndex TitleListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= total_)
        return {};
    return createIndex(row, column);
}

QVariant TitleListModel::data(const QModelIndex& index, int role) const {
    // A row that has not arrived gives an empty value instead of waiting, so painting does not
    // block on the reader.
    if (!index.isValid() || index.row() >= total_ || !isAvailable(index.row()))
        return {};
    // The tooltip carries the whole title, also where the list cuts it off;
    // screen readers read it as the row's name alone.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return ShownTitle(titleAt(index.row()));
    if (role == Qt::ToolTipRole) {
        const QString title = ShownTitle(titleAt(index.row()));
        const auto r = static_cast<std::size_t>(index.row());
        // Below blockFirst_ this wraps to a huge number, but then the row is a delivered one and
        // the first branch below takes it.
        const auto inBlock = r - static_cast<std::size_t>(blockFirst_);
        const std::int64_t rowid = r < rowids_.size()        ? rowids_[r]
                                   : inBlock < block_.size() ? block_[inBlock].rowid
                                                             : 0;
        if (!note_.isEmpty() && rowid == noteRowid_)
            return title + u'\n' + note_;
        return title;
    }
    return {};
}

void TitleListModel::reset(int total) {
    // Comes first: the reader has ended and its feed is gone before the storage is emptied. The
    // callers wrap the whole reset in beginResetModel and endResetModel.
    stopFeed();
    total_ = std::max(0, total);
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
    snapshot_.reset();
}

void TitleListModel::clear() {
    setEntries({});
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
int TitleListModel::setEntries(std::vector<store::TitleEntry> entries) {
    beginResetModel();
    reset(0);
    // The entries must come in ascending rowid order, as rowOf and insertEntry search them by
    // halves.
    rowids_.reserve(entries.size());
    offsets_.reserve(entries.size());
    lengths_.reserve(entries.size());
    append(entries);
    total_ = static_cast<int>(rowids_.size());
    endResetModel();
    return count();
}

void TitleListModel::setProgressive(int announced, int blockFirst,
                                    std::vector<store::TitleEntry> block,
                                    std::function<void(std::shared_ptr<TitleFeed>)> start) {
    beginResetModel();
    reset(announced);
    blockFirst_ = std::clamp(blockFirst, 0, total_);
    block_ = std::move(block);
    // Rows of the block past the announced end are cut off: with 1000 announced and a block of 40
    // from row 980, the first 20 stay.
    if (static_cast<std::size_t>(blockFirst_) + block_.size() > static_cast<std::size_t>(total_))
        block_.resize(static_cast<std::size_t>(total_ - blockFirst_));
    // Each arrival asks the window thread once to take in what is there.
    QPointer<TitleListModel> self(this);
    feed_ = std::make_shared<TitleFeed>([self, posted = drainPosted_] {
        // The flag is up while a drain is queued, so ten chunks arriving before the window thread
        // gets to it cause one call, not ten.
        if (posted->exchange(true))
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, posted] {
                // Lowered before the drain, not after: a chunk that arrives while drain runs then
                // queues another call instead of being left in the feed.
                posted->store(false);
                if (self)
                    self->drain();
            },
            Qt::QueuedConnection);
    });
    endResetModel();
    // The thread holds its own share of the feed, so the feed lives as long as start runs. The
    // reset above has joined the previous reader; assigning over a joinable thread would end the
    // program.
    reader_ = std::thread([feed = feed_, start = std::move(start)] { start(feed); });
}

TitleListModel::Span TitleListModel::store(const std::string& title) {
    // With 1048570 of 1048576 bytes used, a title of 10 bytes does not fit and opens a new block;
    // the 6 bytes left over stay unused. Blocks do not move when another is added, so views of
    // stored titles hold until reset.
    if (blocks_.empty() || blockUsed_ + title.size() > blockSize_) {
        blockSize_ = std::max(kTitleBlockBytes, title.size());
        blocks_.push_back(std::make_unique<char[]>(blockSize_));
        blockUsed_ = 0;
    }
    std::memcpy(blocks_.back().get() + blockUsed_, title.data(), title.size());
    // The high 32 bits hold the block's number and the low 32 the place in it: byte 100 of the
    // third block is (2 << 32) | 100. titleAt takes it apart the same way.
    const Span span{(static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | blockUsed_,
                    static_cast<std::uint32_t>(title.size())};
    blockUsed_ += title.size();
    titleBytes_ += title.size();
    return span;
}

// Extends the three arrays in step but neither changes total_ nor signals; that is left to the
// caller.
void TitleListModel::append(const std::vector<store::TitleEntry>& chunk) {
    for (const store::TitleEntry& e : chunk) {
        const Span span = store(e.title);
        rowids_.push_back(e.rowid);
        offsets_.push_back(span.offset);
        lengths_.push_back(span.length);
    }
    snapshot_.reset();
}

std::string_view TitleListModel::titleAt(int row) const {
    const auto r = static_cast<std::size_t>(row);
    if (r < rowids_.size()) {
        const std::uint64_t offset = offsets_[r];
        return {blocks_[offset >> 32].get() + (offset & 0xFFFFFFFFu), lengths_[r]};
    }
    // The row must be available, which the callers check. This view points into block_ and ends
    // when drain drops the block.
    return block_[r - static_cast<std::size_t>(blockFirst_)].title;
}

bool TitleListModel::isAvailable(int row) const {
    if (row < 0 || row >= total_)
        return false;
    const auto r = static_cast<std::size_t>(row);
    // With 1000 rows announced, 200 delivered and a block of 20 from row 980, rows 0 to 199 and
    // 980 to 999 are available and 200 to 979 are not.
    return r < rowids_.size() ||
           (row >= blockFirst_ && r < static_cast<std::size_t>(blockFirst_) + block_.size());
}

void TitleListModel::drain() {
    // A queued call can come after waitFor or finishLoading took in the last chunk, or after the
    // feed was stopped.
    if (!feed_)
        return;
    bool finished = false;
    std::exception_ptr failure;
    const auto chunks = feed_->take(finished, failure);
    const int first = static_cast<int>(rowids_.size());
    for (const auto& chunk : chunks)
        append(chunk);
    const int delivered = static_cast<int>(rowids_.size());
    // Once the delivery has passed the end of the block, its rows are held twice and titleAt no
    // longer reads them from there.
    if (!block_.empty() && rowids_.size() >= static_cast<std::size_t>(blockFirst_) + block_.size())
        block_ = {};
    // With 100 announced and 103 delivered, rows 100 to 102 are inserted. The arrays hold them
    // already, but they stay out of reach until total_ rises between the two calls.
    if (delivered > total_) {
        // More than announced: the extra rows join the list.
        beginInsertRows({}, total_, delivered - 1);
        total_ = delivered;
        endInsertRows();
    }
    if (finished) {
        reader_.join();
        feed_.reset();
        block_ = {};
        // With 100 announced and 97 delivered, rows 97 to 99 are removed.
        if (delivered < total_) {
            // Fewer than announced: the list ends where the delivery ended.
            beginRemoveRows({}, delivered, total_ - 1);
            total_ = delivered;
            endRemoveRows();
        }
    }
    // Going from 200 to 300 delivered rows reports 200 to 299 as changed; when nothing arrived,
    // last is first - 1 and no signal is sent.
    const int last = std::min(delivered, total_) - 1;
    if (last >= first)
        emit dataChanged(index(first), index(last), {Qt::DisplayRole});
    // Both signals come last, when arrays, total_ and feed agree, so that a slot finds a
    // consistent model.
    if (failure)
        emit loadFailed(failure);
    if (finished)
        emit loadFinished();
}

void TitleListModel::waitFor(int row) {
    checkRow(row);
    // Drains here, because the queued drain cannot run while the window thread is held in this
    // loop.
    while (!isAvailable(row) && feed_) {
        const std::shared_ptr<TitleFeed> feed = feed_;
        feed->waitArrival();
        drain();
    }
    // Checked again, as a delivery that ended short may have removed the row meanwhile; then this
    // throws.
    checkRow(row);
}

// Afterwards the block is gone and the arrays hold exactly total_ rows, which the editing methods
// rely on.
void TitleListModel::finishLoading() {
    while (feed_) {
        const std::shared_ptr<TitleFeed> feed = feed_;
        feed->waitFinished();
        drain();
    }
}

void TitleListModel::checkRow(int row) const {
    if (row < 0 || row >= total_)
        throw std::out_of_range("no such row in the title list: " + std::to_string(row));
}

void TitleListModel::stopFeed() {
    if (!feed_)
        return;
    // Cancelled before the join, which would otherwise wait for a reader nobody has told to stop.
    // Chunks not yet drained are lost with the feed.
    feed_->cancel();
    if (reader_.joinable())
        reader_.join();
    feed_.reset();
}

store::TitleEntry TitleListModel::entry(int row) {
    waitFor(row);
    return {rowid(row), std::string(titleAt(row))};
}

// Gives a view of the stored bytes, where entry gives a copy; it must not be kept past a reset.
std::string_view TitleListModel::title(int row) {
    waitFor(row);
    return titleAt(row);
}

std::int64_t TitleListModel::rowid(int row) {
    waitFor(row);
    const auto r = static_cast<std::size_t>(row);
    if (r < rowids_.size())
        return rowids_[r];
    return block_[r - static_cast<std::size_t>(blockFirst_)].rowid;
}

int TitleListModel::rowOf(std::int64_t rowid) {
    finishLoading();
    // Finds the first rowid not below the wanted one; the list lacks it if that is the end or
    // another rowid.
    const auto it = std::lower_bound(rowids_.begin(), rowids_.end(), rowid);
    if (it == rowids_.end() || *it != rowid)
        return -1;
    return static_cast<int>(it - rowids_.begin());
}

std::shared_ptr<const std::vector<std::int64_t>> TitleListModel::rowidSnapshot() {
    finishLoading();
    // Copied at the first request after a change and shared until the next one. A holder keeps its
    // old copy when an edit drops snapshot_.
    if (!snapshot_)
        snapshot_ = std::make_shared<const std::vector<std::int64_t>>(rowids_);
    return snapshot_;
}

// NOLINTNEXTLINE(performance-unnecessary-value-param)
int TitleListModel::insertEntry(store::TitleEntry entry) {
    finishLoading();
    // Among rowids 3, 7 and 9, a new 8 goes to row 2. The rowid must not be listed yet, or it
    // would be there twice.
    const auto at = std::lower_bound(rowids_.begin(), rowids_.end(), entry.rowid);
    const auto row = static_cast<int>(at - rowids_.begin());
    beginInsertRows({}, row, row);
    // The bytes go to the end of the storage whatever the row; only the arrays follow the order of
    // the list.
    const Span span = store(entry.title);
    rowids_.insert(at, entry.rowid);
    offsets_.insert(offsets_.begin() + row, span.offset);
    lengths_.insert(lengths_.begin() + row, span.length);
    ++total_;
    snapshot_.reset();
    endInsertRows();
    return row;
}

void TitleListModel::removeEntry(int row) {
    finishLoading();
    // Checked before beginRemoveRows, since a throw after it would leave the removal open.
    checkRow(row);
    beginRemoveRows({}, row, row);
    // Only the count goes down; the bytes themselves stay in their block until the next reset.
    titleBytes_ -= lengths_[static_cast<std::size_t>(row)];
    rowids_.erase(rowids_.begin() + row);
    offsets_.erase(offsets_.begin() + row);
    lengths_.erase(lengths_.begin() + row);
    --total_;
    snapshot_.reset();
    endRemoveRows();
}

void TitleListModel::replaceTitle(int row, const std::string& title) {
    finishLoading();
    checkRow(row);
    const auto r = static_cast<std::size_t>(row);
    // The old length is taken off before store adds the new one: going from 10 to 25 bytes adds
    // 15. The rowids stay as they are, so the snapshot still holds.
    titleBytes_ -= lengths_[r];
    const Span span = store(title);
    offsets_[r] = span.offset;
    lengths_[r] = span.length;
    emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

// A few changes are made in place, each moving the rows after it; many are
// merged with the list in one pass.
void TitleListModel::applyChanges(std::vector<store::TitleChange> changes) {
    constexpr std::size_t kInPlace = 64;
    finishLoading();
    if (changes.size() <= kInPlace) {
        for (store::TitleChange& change : changes) {
            // Looked up for each change, because the ones before may have moved the rows. A change
            // without a title is a removal, and is passed over if the rowid is not listed.
            const int row = rowOf(change.rowid);
            if (change.title && row >= 0)
                replaceTitle(row, *change.title);
            else if (change.title)
                insertEntry({change.rowid, std::move(*change.title)});
            else if (row >= 0)
                removeEntry(row);
        }
        return;
    }
    // The merge walks both sequences by ascending rowid and expects at most one change for a
    // rowid. From rows 1, 3 and 5, adding 2 and 6 and removing 3 gives 1, 2, 5 and 6.
    std::sort(changes.begin(), changes.end(),
              [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    std::vector<store::TitleEntry> merged;
    merged.reserve(rowids_.size() + changes.size());
    auto change = changes.begin();
    // Takes the changes whose rowids fall between two listed ones: new titles are added, removals
    // have nothing to remove.
    const auto takeChangesBefore = [&](std::int64_t rowid) {
        for (; change != changes.end() && change->rowid < rowid; ++change)
            if (change->title)
                merged.push_back({change->rowid, std::move(*change->title)});
    };
    for (int row = 0; row < count(); ++row) {
        const std::int64_t rowid = rowids_[static_cast<std::size_t>(row)];
        takeChangesBefore(rowid);
        if (change != changes.end() && change->rowid == rowid) {
            if (change->title)
                merged.push_back({rowid, std::move(*change->title)});
            ++change;
        } else {
            // Copied, because setEntries frees the blocks before it stores the merged titles.
            merged.push_back({rowid, std::string(title(row))});
        }
    }
    // The comparison is strict, so a change with the largest possible rowid is left over for the
    // test that follows.
    takeChangesBefore(std::numeric_limits<std::int64_t>::max());
    if (change != changes.end() && change->title)
        merged.push_back({change->rowid, std::move(*change->title)});
    setEntries(std::move(merged));
}

} // namespace zembrel::main_window
