#pragma once

#include <QAccessible>
#include <QItemSelection>
#include <QListView>

#include <functional>
#include <utility>

namespace zembrel::main_window {

// titleList's view: rows of one height laid out by arithmetic, so neither a change
// of the rows nor showing the view ever walks every row (a plain list view
// lays out every row after each change, ~40 ms at a million rows). Screen
// readers hear each change of the current row from the row itself.
class UniformListView final : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

    // Tells screen readers that the current row has the focus, as a change of
    // the current row does; nothing while the list lacks the focus.
    void announceCurrent();
    // While held, changes of the current row and the selection tell screen
    // readers nothing (the rows are being replaced); returns the previous hold.
    bool holdAnnouncements(bool hold) { return std::exchange(held_, hold); }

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
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void tell(QAccessible::Event type, const QModelIndex& index);

    int rowHeight() const;
    int rows() const;
    int fullRows() const;
    int topRow() const;
    mutable int rowHeight_ = 0;
    bool held_ = false;
    // The row's focus was told since the list last took the focus.
    bool focusTold_ = false;
};

} // namespace zembrel::main_window
