#pragma once

#include "store/session.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QPushButton;
class QTreeView;

namespace zembrel::main_window {

// frmTrash, "回收站": the deleted records of the library, newest first, each
// with its title, the time it was deleted and the start of its text
// (lstTrash, several may be chosen). cmdRestore "恢复" brings the chosen
// records back, cmdPurge "永久删除" deletes them for good after a
// confirmation, cmdClose "关闭" closes. The window only asks; TrashCommands
// does the work and fills it again. The list formats only the rows it draws,
// so that a trash of ten thousand records opens at once.
class TrashWindow final : public QDialog {
    Q_OBJECT

public:
    explicit TrashWindow(QWidget* owner);

    void setEntries(const std::vector<store::TrashEntry>& entries);
    // The chosen entries' ids, in list order.
    std::vector<std::int64_t> chosen() const;

signals:
    void restoreRequested();
    void purgeRequested();

private:
    void updateButtons();

    class Entries;
    Entries* entries_;
    QTreeView* lstTrash_;
    QPushButton* cmdRestore_;
    QPushButton* cmdPurge_;
};

} // namespace zembrel::main_window
