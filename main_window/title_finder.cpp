#include "main_window/title_finder.h"

#include "main_window/title_list_model.h"

namespace zembrel::main_window {

namespace {

// More rows changed at once than this are folded again with the rest: one
// fold of the list on several threads is faster than moving the titles
// after them once for each.
constexpr int kMostInPlace = 256;

} // namespace

TitleFinder::TitleFinder(TitleListModel& model, QObject* parent) : QObject(parent), model_(model) {
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { titles_.clear(); });
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { inserted(first, last); });
    connect(&model_, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { removed(first, last); });
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                changed(topLeft.row(), bottomRight.row());
            });
}

void TitleFinder::fold() {
    model_.finishLoading();
    if (!titles_.built()) {
        // Every title is at hand now, and the list does not change while the
        // threads fold: reading it from them is safe.
        titles_.build(model_.count(), [this](int row) { return model_.title(row); });
    }
}

int TitleFinder::findRow(int selectedRow, const find::TextMatcher& matcher) {
    fold();
    return titles_.findRow(selectedRow, matcher);
}

int TitleFinder::findRowBefore(int selectedRow, const find::TextMatcher& matcher) {
    fold();
    return titles_.findRowBefore(selectedRow, matcher);
}

// A change is taken in only when it fits the folded titles exactly, with
// every title at hand; anything else drops them, and the next search folds
// the list as it is then.
bool TitleFinder::takes(int first, int last, int end, int countAfter) const {
    return !model_.loading() && first >= 0 && first <= last && last < end &&
           last - first < kMostInPlace && model_.count() == countAfter;
}

void TitleFinder::inserted(int first, int last) {
    if (!titles_.built())
        return;
    const int after = titles_.count() + (last - first + 1);
    if (!takes(first, last, after, after)) {
        titles_.clear();
        return;
    }
    for (int row = first; row <= last; ++row)
        titles_.insert(row, model_.title(row));
}

void TitleFinder::removed(int first, int last) {
    if (!titles_.built())
        return;
    if (!takes(first, last, titles_.count(), titles_.count() - (last - first + 1))) {
        titles_.clear();
        return;
    }
    for (int row = last; row >= first; --row)
        titles_.remove(row);
}

void TitleFinder::changed(int first, int last) {
    if (!titles_.built())
        return;
    if (!takes(first, last, titles_.count(), titles_.count())) {
        titles_.clear();
        return;
    }
    for (int row = first; row <= last; ++row)
        titles_.replace(row, model_.title(row));
}

} // namespace zembrel::main_window
