#include "main_window/trash_window.h"

#include "main_window/text_rules.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zembrel::main_window {

namespace {

const QString kEmpty = QStringLiteral("回收站是空的。");

// The start of a text on one line, as the list shows it.
QString oneLine(const std::string& text) {
    return OneLineTitle(ToShownText(text)).simplified();
}

} // namespace

TrashWindow::TrashWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmTrash"));
    setWindowTitle(QStringLiteral("回收站"));
    setAttribute(Qt::WA_DeleteOnClose);
    lstTrash_ = new QTreeWidget(this);
    lstTrash_->setObjectName(QStringLiteral("lstTrash"));
    lstTrash_->setHeaderLabels(
        {QStringLiteral("程序名称"), QStringLiteral("删除时间"), QStringLiteral("附注")});
    lstTrash_->setRootIsDecorated(false);
    lstTrash_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstTrash_->setAccessibleName(QStringLiteral("已删除的记录"));
    cmdRestore_ = new QPushButton(QStringLiteral("恢复(&R)"), this);
    cmdRestore_->setObjectName(QStringLiteral("cmdRestore"));
    cmdPurge_ = new QPushButton(QStringLiteral("永久删除(&D)"), this);
    cmdPurge_->setObjectName(QStringLiteral("cmdPurge"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cmdRestore_, QDialogButtonBox::ActionRole);
    buttons->addButton(cmdPurge_, QDialogButtonBox::DestructiveRole);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cmdClose"));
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
    connect(lstTrash_, &QTreeWidget::itemSelectionChanged, this, &TrashWindow::updateButtons);
    resize(640, 360);
    updateButtons();
}

void TrashWindow::setEntries(const std::vector<store::TrashEntry>& entries) {
    lstTrash_->clear();
    for (const store::TrashEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(lstTrash_);
        item->setText(0, ShownTitle(entry.title));
        item->setText(1, QDateTime::fromSecsSinceEpoch(entry.deletedAt)
                             .toLocalTime()
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(2, oneLine(entry.textStart));
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(entry.id));
    }
    lstTrash_->header()->resizeSections(QHeaderView::ResizeToContents);
    if (lstTrash_->topLevelItemCount() > 0)
        lstTrash_->setCurrentItem(lstTrash_->topLevelItem(0));
    // An empty trash says so, also to a screen reader on the list.
    const bool empty = entries.empty();
    lblEmpty_->setVisible(empty);
    lstTrash_->setAccessibleDescription(empty ? kEmpty : QString());
    updateButtons();
}

std::vector<std::int64_t> TrashWindow::chosen() const {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < lstTrash_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lstTrash_->topLevelItem(i);
        if (item->isSelected())
            ids.push_back(item->data(0, Qt::UserRole).toLongLong());
    }
    return ids;
}

void TrashWindow::updateButtons() {
    const bool any = !lstTrash_->selectedItems().isEmpty();
    cmdRestore_->setEnabled(any);
    cmdPurge_->setEnabled(any);
}

} // namespace zembrel::main_window
