/*
 * Ties a single-selection list view to its title model and tells one click handler when the
 * selection moves. Model changes go through fromCode and selection by the program through select;
 * both raise settingFromCode_, so the slot for selection changes ignores what they cause. That
 * leaves setListIndex to run the handler itself, while a user's selection reaches it through
 * userChanged. Reading the selected record waits in the model while that row is still being
 * loaded.
 */
#include "main_window/title_list.h"

#include "main_window/title_list_accessible.h"

#include <QItemSelectionModel>

namespace zembrel::main_window {

namespace {

// The view, with what screen readers see of it.
UniformListView* newView(QWidget* parent) {
    TitleListAccessible::install();
    return new UniformListView(parent);
}

} // namespace

TitleList::TitleList(QWidget* parent)
    : QObject(parent), view_(newView(parent)), model_(new TitleListModel(this)) {
    view_->setObjectName(QStringLiteral("List1"));
    // Comes before the connect below, because setting a model gives the view a new selection
    // model.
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

// Reads the selection rather than the current row, so a row that is current but not selected gives
// -1.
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
        // Compared before the move; afterwards the current index equals the target in either case.
        const bool sameRow = selection->currentIndex() == target;
        selection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        view_->scrollTo(target);
        // A selection the program makes is told also when the row stays.
        if (sameRow)
            view_->announceCurrent();
    }
    settingFromCode_ = false;
}

void TitleList::setListIndex(int index) {
    select(index);
    if (onClick_)
        onClick_();
}

void TitleList::userChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // The selection model signals from inside the call that changes it, so the flag is still up
    // here for a selection made by select.
    if (settingFromCode_)
        return;
    // Moving from row 3 to row 5 reports 5 as selected and 3 as deselected and runs the handler
    // once; a Ctrl+click on 3 reports only 3 as deselected.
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

std::optional<store::TitleEntry> TitleList::selectedEntry() const {
    const int index = listIndex();
    if (index < 0)
        return std::nullopt;
    return model_->entry(index);
}

std::optional<std::int64_t> TitleList::selectedRowid() const {
    const int index = listIndex();
    if (index < 0)
        return std::nullopt;
    return model_->rowid(index);
}

// Runs a change with the handler muted and returns its result. Restore puts both states back after
// the result is made, also when the change throws. The return type is deduced, so this definition
// has to stay above its first caller.
template <typename Change> auto TitleList::fromCode(Change&& change) {
    settingFromCode_ = true;
    // Rows come and go: the current row moves with them unseen.
    const bool held = view_->holdAnnouncements(true);
    struct Restore {
        bool& flag;
        UniformListView* view;
        bool held;
        ~Restore() {
            flag = false;
            view->holdAnnouncements(held);
        }
    } restore{settingFromCode_, view_, held};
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
        // Cleared before the row goes: Qt's view would otherwise move a single selection to a
        // neighbour of the removed row.
        view_->selectionModel()->clear();
        model_->removeEntry(row);
        view_->doItemsLayout();
    });
}

void TitleList::applyChanges(std::vector<store::TitleChange> changes) {
    fromCode([&] {
        view_->selectionModel()->clear();
        model_->applyChanges(std::move(changes));
        view_->doItemsLayout();
    });
}

// When last lies below first, the loop is skipped and the answer is true.
bool TitleList::visibleRowsAvailable() const {
    const auto [first, last] = view_->visibleRows();
    for (int row = first; row <= last; ++row)
        if (!model_->isAvailable(row))
            return false;
    return true;
}

} // namespace zembrel::main_window
