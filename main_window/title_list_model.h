#pragma once

#include "main_window/title_feed.h"
#include "store/record_store.h"

#include <QAbstractListModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace zembrel::main_window {

// The titles of the list, each with its record's identity, in table (rowid)
// order, packed: the title bytes lie in large shared blocks, so a record costs
// its title plus 20 bytes.
//
// The list may be filled while it is shown: the count and a block of rows
// (the first screen) are known at once, the rest arrive from a feed in table
// order. Every read of a row that has not arrived yet waits for it, so callers
// (screen readers too, by AccessibleTextRole) see the list exactly as if it
// were complete; only painting (DisplayRole) never waits and shows such a row
// empty until it arrives.
class TitleListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    ~TitleListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;

    void clear();
    // Replaces every entry; returns how many there are now.
    int setEntries(std::vector<store::TitleEntry> entries);
    // Replaces every entry with `total` rows of which `block`, starting at row
    // `blockFirst`, is known; `start` runs the reader of every title, in table
    // order, into the feed it is given.
    void setProgressive(int total, int blockFirst, std::vector<store::TitleEntry> block,
                        std::function<void(std::shared_ptr<TitleFeed>)> start);

    int count() const { return total_; }
    store::TitleEntry entry(int row) const;
    std::int64_t rowid(int row) const;
    // The title of a row without a copy; valid until the list changes.
    std::string_view title(int row) const;
    // The row of the record with this identity, -1 when it is not listed. The
    // list is in rowid order, so this is a binary search.
    int rowOf(std::int64_t rowid) const;

    // Adds an entry where its rowid puts it; returns its row.
    int insertEntry(store::TitleEntry entry);
    void removeEntry(int row);

    // True when the row is at hand without waiting.
    bool isAvailable(int row) const;
    // Waits for every title.
    void finishLoading() const;
    // Bytes of the titles themselves.
    std::size_t titleBytes() const { return titleBytes_; }

private:
    struct Span {
        std::uint64_t offset;
        std::uint32_t length;
    };
    Span store(const std::string& title);
    std::string_view titleAt(int row) const;
    void append(const std::vector<store::TitleEntry>& chunk);
    void drain(bool wait) const;
    void waitFor(int row) const;
    void stopFeed();
    void reset(int total);

    int total_ = 0;
    // Rows [0, loaded_) in the packed arrays; the block serves rows after them.
    std::vector<std::int64_t> rowids_;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint32_t> lengths_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t titleBytes_ = 0;
    int blockFirst_ = 0;
    std::vector<store::TitleEntry> block_;
    std::shared_ptr<TitleFeed> feed_;
    std::thread reader_;
};

} // namespace zembrel::main_window
