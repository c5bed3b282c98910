#pragma once

#include "record_store.h"

#include <QAbstractListModel>
#include <QItemSelection>
#include <QListView>
#include <QObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QWidget;

namespace zembrel::main_window {

// Titles on their way from a reading thread to the list: chunks in table
// order, then the end (or the reader's failure). Thread-safe.
class TitleFeed {
public:
    void push(std::vector<store::TitleEntry> chunk);
    void finish(std::exception_ptr failure = nullptr);
    // Takes every chunk that arrived; `wait` blocks until one arrives or the
    // feed finished. Sets `finished` once the last chunk was taken.
    std::vector<std::vector<store::TitleEntry>> take(bool wait, bool& finished,
                                                     std::exception_ptr& failure);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::vector<store::TitleEntry>> chunks_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
};

// The titles of the list, each with its record's identity, in table (rowid)
// order, packed: the title bytes lie in large shared blocks, so a record costs
// its title plus 20 bytes.
//
// The list may be filled while it is shown: the count and a block of rows
// (the first screen) are known at once, the rest arrive from a feed in table
// order. Every read of a row that has not arrived yet waits for it, so callers
// see the list exactly as if it were complete; only painting (DisplayRole)
// never waits and shows such a row empty until it arrives.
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
    bool complete() const { return !feed_; }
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

    friend class TitleListLoading;
};

// List1's view: rows of one height laid out by arithmetic, so neither a change
// of the rows nor showing the view ever walks every row (a plain list view
// lays out every row after each change, ~40 ms at a million rows).
class UniformListView final : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

    // Runs after each paint of the rows (a hook for the start-up benchmark).
    std::function<void()> afterPaint;
    // The rows that are at least partly visible: [first, last].
    std::pair<int, int> visibleRows() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void changeEvent(QEvent* event) override;

private:
    int rowHeight() const;
    int rows() const;
    int fullRows() const;
    int topRow() const;
    mutable int rowHeight_ = 0;
};

// List1: a fixed-row view over the titles. Setting the position from code runs
// the click handler at once, before setListIndex returns, also when the position
// does not change; a selection by the user runs the same handler.
class TitleList final : public QObject {
    Q_OBJECT

public:
    explicit TitleList(QWidget* parent);

    UniformListView* view() const { return view_; }
    TitleListModel& model() { return *model_; }

    void setClickHandler(std::function<void()> handler) { onClick_ = std::move(handler); }

    // ListIndex: the selected row, -1 when nothing is selected.
    int listIndex() const;
    void setListIndex(int index);
    // ListCount and Text.
    int listCount() const { return model_->count(); }
    QString text() const;
    // The selected record's identity, or nothing.
    std::optional<std::int64_t> selectedRowid() const;

    void clear();
    int setEntries(std::vector<store::TitleEntry> entries);
    void setProgressive(int total, int blockFirst, std::vector<store::TitleEntry> block,
                        std::function<void(std::shared_ptr<TitleFeed>)> start);
    // In-place changes that leave the list as a reload would: the selection is
    // dropped, as emptying the list drops it.
    void insertEntry(store::TitleEntry entry);
    void removeEntry(int row);
    // True when every visible row is at hand.
    bool visibleRowsAvailable() const;

private:
    void select(int index);
    void userChanged(const QItemSelection& selected, const QItemSelection& deselected);
    template <typename Change> auto fromCode(Change&& change);

    UniformListView* view_;
    TitleListModel* model_;
    std::function<void()> onClick_;
    bool settingFromCode_ = false;
};

} // namespace zembrel::main_window
