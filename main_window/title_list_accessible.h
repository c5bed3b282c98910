#pragma once

#include <QAccessibleWidget>

#include <map>

namespace zembrel::main_window {

class UniformListView;

// What screen readers see of titleList: a list whose rows are the titles. A row
// is named by its whole title and nothing else (no description that repeats
// it); it is focused only while the list has the focus and it is the current
// row, and showing only while the list is shown and the row is in view, so
// that the hidden list of the edit mode reports nothing. Rows are made as
// screen readers ask for them (a list may hold a million) and dropped when
// the rows change.
class TitleListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TitleListAccessible(UniformListView* view);
    ~TitleListAccessible() override;
    TitleListAccessible(const TitleListAccessible&) = delete;
    TitleListAccessible& operator=(const TitleListAccessible&) = delete;

    // Makes Qt use this object for every UniformListView made from now on.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int columnCount() const override { return 1; }
    int rowCount() const override;
    int selectedCellCount() const override;
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    // A title stays selected once one is.
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    UniformListView* view() const;
    void dropRows();

    // The rows made so far, by row.
    mutable std::map<int, QAccessible::Id> rows_;
};

} // namespace zembrel::main_window
