#pragma once

#include "record_store.h"

#include <QAbstractListModel>
#include <QItemSelection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

class QListView;
class QWidget;

namespace zembrel::main_window {

// The titles of the list, each with its record's identity, in table (rowid)
// order. Rows are uniform, so the view never measures them one by one.
class TitleListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void clear();
    // Replaces every entry; returns how many there are now.
    int setEntries(std::vector<store::TitleEntry> entries);

    int count() const { return static_cast<int>(entries_.size()); }
    const store::TitleEntry& entry(int row) const { return entries_[static_cast<size_t>(row)]; }
    // The row of the record with this identity, -1 when it is not listed. The
    // list is in rowid order, so this is a binary search.
    int rowOf(std::int64_t rowid) const;

private:
    std::vector<store::TitleEntry> entries_;
};

// List1: a fixed-row view over the titles. Setting the position from code runs
// the click handler at once, before setListIndex returns, also when the position
// does not change; a selection by the user runs the same handler.
class TitleList final : public QObject {
    Q_OBJECT

public:
    explicit TitleList(QWidget* parent);

    QListView* view() const { return view_; }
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

private:
    void select(int index);
    void userChanged(const QItemSelection& selected, const QItemSelection& deselected);

    QListView* view_;
    TitleListModel* model_;
    std::function<void()> onClick_;
    bool settingFromCode_ = false;
};

} // namespace zembrel::main_window
