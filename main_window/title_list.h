#pragma once

#include "main_window/title_list_model.h"
#include "main_window/uniform_list_view.h"
#include "store/session.h"

#include <QItemSelection>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zembrel::main_window {

// titleList: a fixed-row view over the titles. Setting the position from code runs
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
    // Selects `index` without running the click handler: a selection put back
    // on the record whose text the window still shows.
    void restoreListIndex(int index) { select(index); }
    // ListCount and Text.
    int listCount() const { return model_->count(); }
    QString text() const;
    // The selected record's identity, or nothing.
    std::optional<std::int64_t> selectedRowid() const;
    // The selected record's identity and stored title bytes, or nothing.
    std::optional<store::TitleEntry> selectedEntry() const;

    void clear();
    int setEntries(std::vector<store::TitleEntry> entries);
    void setProgressive(int total, int blockFirst, std::vector<store::TitleEntry> block,
                        std::function<void(std::shared_ptr<TitleFeed>)> start);
    // In-place changes that leave the list as a reload would: the selection is
    // dropped, as emptying the list drops it.
    void insertEntry(store::TitleEntry entry);
    void removeEntry(int row);
    void applyChanges(std::vector<store::TitleChange> changes);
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
