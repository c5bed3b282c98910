/*
 * Presents the list to screen readers as a table of one column whose cells are the rows. A factory
 * gives Qt a list object for a view; that object makes a row object when one is first asked for,
 * registers it with QAccessible and remembers its id in rows_. Row objects hold only the view and
 * a row number and read text, place and state from the view at each call. They are deleted
 * together when the model changes or the list object goes.
 */
#include "main_window/title_list_accessible.h"

#include "main_window/uniform_list_view.h"

#include <QItemSelectionModel>
#include <QPointer>
#include <QWindow>

namespace zembrel::main_window {

namespace {

// One row of the list.
class TitleRowAccessible final : public QAccessibleInterface,
                                 public QAccessibleTableCellInterface,
                                 public QAccessibleActionInterface {
public:
    TitleRowAccessible(UniformListView* view, int row) : view_(view), row_(row) {}

    // The view pointer turns null when the view is destroyed, and the row number falls outside
    // once the list shrinks; either makes the object invalid.
    bool isValid() const override {
        return view_ && view_->model() && row_ < view_->model()->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_->window()->windowHandle(); }
    // Gives the object Qt keeps for the view, which indexOfChild compares with itself.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QString();
        // A row whose title is not loaded yet yields neither text, so its name is empty.
        const QString name = index().data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? index().data(Qt::DisplayRole).toString() : name;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!view_->isVisible())
            return {};
        // The place is in viewport coordinates and screen readers want screen coordinates: a row
        // at (0, 40) in a viewport whose corner is at (100, 200) on the screen is reported at
        // (100, 240).
        const QRect place = view_->visualRect(index());
        if (place.isNull())
            return {};
        return place.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = view_->hasFocus() && view_->currentIndex() == index();
        const auto [first, last] = view_->visibleRows();
        // With rows 10 to 29 in view, row 9 and row 30 are reported as invisible and offscreen,
        // and so is each row while the view is hidden.
        s.invisible = !view_->isVisible() || row_ < first || row_ > last;
        s.offscreen = s.invisible;
        s.disabled = !(index().flags() & Qt::ItemIsEnabled);
        return s;
    }
    // Each interface is a base class at its own address, so the cast to that base has to come
    // before the pointer turns into void*.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    bool isSelected() const override {
        return view_->selectionModel() && view_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override { return {pressAction()}; }
    // As a click on the row.
    void doAction(const QString& actionName) override {
        // Goes through the selection model like a user's choice, so TitleList runs its click
        // handler if the selection changes; pressing the selected row again changes nothing.
        if (actionName == pressAction() && view_->selectionModel())
            view_->selectionModel()->setCurrentIndex(index(), QItemSelectionModel::ClearAndSelect);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Made anew at each call, as a stored index would go stale when rows move. Needs a live view
    // with a model, which isValid tells.
    QModelIndex index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<UniformListView> view_;
    int row_;
};

QAccessibleInterface* listObject(const QString& className, QObject* object) {
    auto* view = qobject_cast<UniformListView*>(object);
    // Qt asks with the object's own class name first and then with those of its base classes. Only
    // the first is answered, and null lets Qt go on looking.
    if (!view || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new TitleListAccessible(view);
}

} // namespace

void TitleListAccessible::install() {
    // The static's initializer runs once, however many views are made.
    static const bool installed = [] {
        QAccessible::installFactory(listObject);
        return true;
    }();
    (void)installed;
}

TitleListAccessible::TitleListAccessible(UniformListView* view)
    : QAccessibleWidget(view, QAccessible::List) {}

TitleListAccessible::~TitleListAccessible() {
    // The rows are registered with QAccessible and would outlive this object if they were not
    // deleted here.
    dropRows();
}

UniformListView* TitleListAccessible::view() const {
    return static_cast<UniformListView*>(widget());
}

void TitleListAccessible::dropRows() {
    // The map is emptied before the first delete, so a call that comes back here meanwhile finds
    // no id of a row being deleted. Row pointers handed out earlier are invalid afterwards.
    for (const auto& [row, id] : std::exchange(rows_, {}))
        QAccessible::deleteAccessibleInterface(id);
}

int TitleListAccessible::rowCount() const {
    return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
}

int TitleListAccessible::childCount() const {
    return rowCount();
}

QAccessibleInterface* TitleListAccessible::child(int index) const {
    if (index < 0 || index >= rowCount())
        return nullptr;
    // Asking again for a row gives the same object, which indexOfChild relies on.
    if (const auto made = rows_.find(index); made != rows_.end())
        return QAccessible::accessibleInterface(made->second);
    auto* row = new TitleRowAccessible(view(), index);
    // From here on QAccessible owns the row; the map keeps only the id needed to find and delete
    // it.
    rows_[index] = QAccessible::registerAccessibleInterface(row);
    return row;
}

int TitleListAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->parent() != this)
        return -1;
    // Only rows made by child since the last dropRows can be found.
    for (const auto& [row, id] : rows_)
        if (QAccessible::accessibleInterface(id) == child)
            return row;
    return -1;
}

QAccessibleInterface* TitleListAccessible::childAt(int x, int y) const {
    const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(at);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* TitleListAccessible::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

void* TitleListAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessibleInterface* TitleListAccessible::cellAt(int row, int column) const {
    return column == 0 ? child(row) : nullptr;
}

QList<int> TitleListAccessible::selectedRows() const {
    QList<int> rows;
    if (const QItemSelectionModel* selection = view()->selectionModel())
        for (const QModelIndex& index : selection->selectedRows())
            rows.append(index.row());
    return rows;
}

int TitleListAccessible::selectedRowCount() const {
    return static_cast<int>(selectedRows().size());
}

int TitleListAccessible::selectedCellCount() const {
    return selectedRowCount();
}

QList<QAccessibleInterface*> TitleListAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows())
        cells.append(child(row));
    return cells;
}

bool TitleListAccessible::isRowSelected(int row) const {
    return selectedRows().contains(row);
}

bool TitleListAccessible::selectRow(int row) {
    // Without a model rowCount is 0, so the range test also keeps the line below from using a null
    // model.
    if (row < 0 || row >= rowCount() || !view()->selectionModel())
        return false;
    view()->selectionModel()->setCurrentIndex(view()->model()->index(row, 0, view()->rootIndex()),
                                              QItemSelectionModel::ClearAndSelect);
    return true;
}

// The rows moved or went: what was made for them no longer holds.
void TitleListAccessible::modelChange(QAccessibleTableModelChangeEvent*) {
    // The kind of change is not looked at: after an insertion at row 2, the object made for row 5
    // would describe the title that was in row 4.
    dropRows();
}

} // namespace zembrel::main_window
