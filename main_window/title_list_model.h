#pragma once

#include "main_window/title_feed.h"
#include "store/session.h"

#include <QAbstractListModel>

#include <atomic>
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
// order and are taken in on the window thread as they arrive. The count is
// the reader's announcement only until the feed ends: the list then holds
// exactly the rows that were delivered, however many were announced.
//
// Painting (data()) reads what is there and never waits: a row that has not
// arrived yet shows empty. The window asks the accessors below only for rows
// that are at hand (isAvailable) or once the feed ended (loadFinished): the
// commands that need the whole list wait for that signal, never in a loop.
// Asked for a row that has not arrived, an accessor blocks until it has,
// and each checks every row it is given.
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
    // Replaces every entry with `announced` rows of which `block`, starting at
    // row `blockFirst`, is known; `start` runs the reader of every title, in
    // table order, into the feed it is given, on a thread of its own.
    void setProgressive(int announced, int blockFirst, std::vector<store::TitleEntry> block,
                        std::function<void(std::shared_ptr<TitleFeed>)> start);

    int count() const { return total_; }
    // Rows 0 <= row < count(); anything else throws std::out_of_range.
    store::TitleEntry entry(int row);
    std::int64_t rowid(int row);
    // The title of a row (its stored bytes) without a copy; valid until the
    // list changes.
    std::string_view title(int row);
    // The row of the record with this identity, -1 when it is not listed. The
    // list is in rowid order, so this is a binary search.
    int rowOf(std::int64_t rowid);
    // Every identity in list order (waits for every title).
    std::shared_ptr<const std::vector<std::int64_t>> rowidSnapshot();

    // Adds an entry where its rowid puts it; returns its row.
    int insertEntry(store::TitleEntry entry);
    void removeEntry(int row);
    void replaceTitle(int row, const std::string& title);
    // Takes in records changed elsewhere (Session::changedTitles), each
    // named once: a title for a record that is listed replaces its title,
    // for one that is not adds it, and a record gone leaves the list.
    void applyChanges(std::vector<store::TitleChange> changes);

    // True when the row is at hand without waiting.
    bool isAvailable(int row) const;
    // True while the reader still delivers titles.
    bool loading() const { return feed_ != nullptr; }
    // Waits for every title.
    void finishLoading();
    // Bytes of the titles themselves.
    std::size_t titleBytes() const { return titleBytes_; }
    // Who changed the record with this identity last and when, in words, for
    // its tooltip after the title; one record at a time (the one shown).
    void setChangeNote(std::int64_t rowid, QString note) {
        noteRowid_ = rowid;
        note_ = std::move(note);
    }

signals:
    // The reader failed; the list holds what arrived before.
    void loadFailed(std::exception_ptr failure);
    // The feed ended: every title is listed (after loadFailed, those that came).
    void loadFinished();

private:
    struct Span {
        std::uint64_t offset;
        std::uint32_t length;
    };
    Span store(const std::string& title);
    std::string_view titleAt(int row) const;
    void append(const std::vector<store::TitleEntry>& chunk);
    // Takes in what arrived; at the end, fits the count to what was delivered.
    void drain();
    void waitFor(int row);
    void checkRow(int row) const;
    void stopFeed();
    void reset(int total);

    int total_ = 0;
    std::int64_t noteRowid_ = 0;
    QString note_;
    // Rows [0, rowids_.size()) are in the packed arrays; the block serves the
    // rows it covers until the feed reaches them.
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
    std::shared_ptr<std::atomic<bool>> drainPosted_ = std::make_shared<std::atomic<bool>>(false);
    std::thread reader_;
    std::shared_ptr<const std::vector<std::int64_t>> snapshot_;
};

} // namespace zembrel::main_window
