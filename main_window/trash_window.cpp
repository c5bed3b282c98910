/*
 * Shows deleted records as a three-column list in a dialog and reports what the user wants done
 * with them. setEntries copies a fresh set of records into the table model, selects the first row
 * and shows a message when there are none. Selection changes switch the two action buttons on or
 * off, and their clicks leave as signals without touching the list. The receiver then reads
 * chosen() and fills the window again through setEntries.
 */
#include "main_window/trash_window.h"

#include "main_window/text_rules.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace zembrel::main_window {

namespace {

const QString kEmpty = QStringLiteral("回收站是空的。");

// The start of a text on one line, as the list shows it.
QString oneLine(const std::string& text) {
    // simplified() trims the ends and turns each run of white space into one space, so " a\t\tb "
    // reads "a b".
    return OneLineTitle(ToShownText(text)).simplified();
}

} // namespace

// The trash's entries as the list's rows: each column's text is made when a
// row is drawn or read, not when the entries arrive.
class TrashWindow::Entries final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Copies the entries, so the caller's vector need not outlive the call. The reset makes an
    // attached view drop its current row and selection, which pointed at the old rows.
    void set(const std::vector<store::TrashEntry>& entries) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
    }
    std::int64_t id(int row) const { return entries_[static_cast<std::size_t>(row)].id; }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat: a row has no children, and a tree view asks for them by passing the
        // row as a valid parent.
        return parent.isValid() ? 0 : static_cast<int>(entries_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 3;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        const store::TrashEntry& entry = entries_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        case 0:
            return ShownTitle(entry.title);
        case 1: {
            // deletedAt counts seconds since 1970-01-01 UTC and is shown in local time: 0 reads
            // 1970-01-01 08:00:00 in a zone eight hours ahead.
            QString when = QDateTime::fromSecsSinceEpoch(entry.deletedAt)
                               .toLocalTime()
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Where the library names who deleted it.
            if (!entry.deletedBy.empty())
                when += QStringLiteral("（%1）").arg(QString::fromStdString(entry.deletedBy));
            return when;
        }
        default:
            return oneLine(entry.textStart);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList captions = {QStringLiteral("程序名称"), QStringLiteral("删除时间"),
                                             QStringLiteral("附注")};
        return captions.value(section);
    }

private:
    std::vector<store::TrashEntry> entries_;
};

TrashWindow::TrashWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmTrash"));
    setWindowTitle(QStringLiteral("回收站"));
    // Closing destroys the dialog, so whoever keeps a pointer to it needs one that clears itself,
    // as the QPointer in TrashCommands does.
    setAttribute(Qt::WA_DeleteOnClose);
    entries_ = new Entries(this);
    lstTrash_ = new QTreeView(this);
    lstTrash_->setObjectName(QStringLiteral("lstTrash"));
    lstTrash_->setModel(entries_);
    lstTrash_->setRootIsDecorated(false);
    // With uniform heights the view measures one row and reuses the result, instead of asking for
    // the text of every row.
    lstTrash_->setUniformRowHeights(true);
    lstTrash_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTrash_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstTrash_->setAccessibleName(QStringLiteral("已删除的记录"));
    // Widths from the font, not from measuring every row's text.
    const QFontMetrics metrics = lstTrash_->fontMetrics();
    lstTrash_->header()->resizeSection(0, metrics.horizontalAdvance(QString(14, QChar(0x6C49))));
    lstTrash_->header()->resizeSection(
        1, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 2 * metrics.height());
    lstTrash_->header()->setStretchLastSection(true);
    cmdRestore_ = new QPushButton(QStringLiteral("恢复(&R)"), this);
    cmdRestore_->setObjectName(QStringLiteral("cmdRestore"));
    cmdPurge_ = new QPushButton(QStringLiteral("永久删除(&D)"), this);
    cmdPurge_->setObjectName(QStringLiteral("cmdPurge"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cmdRestore_, QDialogButtonBox::ActionRole);
    buttons->addButton(cmdPurge_, QDialogButtonBox::DestructiveRole);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cmdClose"));
    // Return closes the window; it never deletes, not even from the button
    // that has the focus.
    close->setDefault(true);
    for (QPushButton* button : {cmdRestore_, cmdPurge_})
        button->setAutoDefault(false);
    lblEmpty_ = new QLabel(kEmpty, this);
    lblEmpty_->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstTrash_);
    layout->addWidget(lblEmpty_);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdRestore_, &QPushButton::clicked, this, &TrashWindow::restoreRequested);
    connect(cmdPurge_, &QPushButton::clicked, this, &TrashWindow::purgeRequested);
    // Must follow setModel(), which gives the view a new selection model; a connection made
    // earlier would stay on the old one.
    connect(lstTrash_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TrashWindow::updateButtons);
    resize(640, 360);
    updateButtons();
}

void TrashWindow::setEntries(const std::vector<store::TrashEntry>& entries) {
    entries_->set(entries);
    if (std::any_of(entries.begin(), entries.end(),
                    [](const store::TrashEntry& entry) { return !entry.deletedBy.empty(); })) {
        // The constructor's width allows for a timestamp alone. One entry with a name is enough to
        // widen the column, to a timestamp and ten m's in full-width brackets.
        const QFontMetrics metrics = lstTrash_->fontMetrics();
        lstTrash_->header()->resizeSection(
            1, metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00:00（mmmmmmmmmm）")));
    }
    // In this selection mode making a row current also selects it, so a filled list starts with
    // its first entry chosen and both buttons enabled.
    if (entries_->rowCount() > 0)
        lstTrash_->setCurrentIndex(entries_->index(0, 0));
    // An empty trash says so, also to a screen reader on the list.
    const bool empty = entries.empty();
    lblEmpty_->setVisible(empty);
    lstTrash_->setAccessibleDescription(empty ? kEmpty : QString());
    // Needed although selectionChanged is connected: a model reset clears the selection without
    // emitting it, so after a fill with no entries the buttons would stay enabled.
    updateButtons();
}

// selectedRows() promises no order, so the indexes are sorted by row: picking row 5 and then row 2
// gives the ids of 2 and 5. With nothing selected the result is empty.
std::vector<std::int64_t> TrashWindow::chosen() const {
    QModelIndexList rows = lstTrash_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::int64_t> ids;
    ids.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& row : rows)
        ids.push_back(entries_->id(row.row()));
    return ids;
}

void TrashWindow::updateButtons() {
    const bool any = lstTrash_->selectionModel()->hasSelection();
    cmdRestore_->setEnabled(any);
    cmdPurge_->setEnabled(any);
}

} // namespace zembrel::main_window
