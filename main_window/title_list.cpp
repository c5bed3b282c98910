#include "title_list.h"

#include <QItemSelectionModel>
#include <QListView>

#include <algorithm>

namespace zembrel::main_window {

int TitleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TitleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
        return QString::fromStdString(entry(index.row()).title);
    return {};
}

void TitleListModel::clear() {
    setEntries({});
}

int TitleListModel::setEntries(std::vector<store::TitleEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
    return count();
}

int TitleListModel::rowOf(std::int64_t rowid) const {
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), rowid,
                         [](const store::TitleEntry& e, std::int64_t id) { return e.rowid < id; });
    if (it == entries_.end() || it->rowid != rowid)
        return -1;
    return static_cast<int>(it - entries_.begin());
}

TitleList::TitleList(QWidget* parent)
    : QObject(parent), view_(new QListView(parent)), model_(new TitleListModel(this)) {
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
    return model_->entry(index).rowid;
}

void TitleList::clear() {
    settingFromCode_ = true;
    model_->clear();
    settingFromCode_ = false;
}

int TitleList::setEntries(std::vector<store::TitleEntry> entries) {
    settingFromCode_ = true;
    const int n = model_->setEntries(std::move(entries));
    settingFromCode_ = false;
    return n;
}

} // namespace zembrel::main_window
