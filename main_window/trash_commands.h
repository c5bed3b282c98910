#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QWidget;

namespace zembrel::main_window {

class Browsing;
class TrashWindow;
struct FormControls;

// "撤销删除" (MNUCXSC, Ctrl+Z) and "回收站…" (MNUHSZ), right after deleteAction.
// Undo brings back the most recently deleted record into its old place and
// selects it; it can be repeated back through the trash, and is enabled in
// browse mode while the trash holds anything. The trash window restores the
// chosen records or deletes them for good; it is enabled in browse mode
// where the library keeps a trash.
class TrashCommands final : public QObject {
    Q_OBJECT

public:
    TrashCommands(FormControls& controls, Browsing& browsing, QWidget* window);

    QAction* undoAction() const { return undoAction_; }
    QAction* trashAction() const { return trashAction_; }

    void undoDelete();
    void showTrash();
    // After anything that may have changed the trash or the mode.
    void updateActions();

private:
    void restoreChosen();
    void purgeChosen();
    // Reads the trash into its window, if it is open; then runs `then`.
    void fillTrashWindow(std::function<void()> then = {});

    FormControls& c_;
    Browsing& browsing_;
    QWidget* owner_;
    QAction* undoAction_;
    QAction* trashAction_;
    QPointer<TrashWindow> window_;
};

} // namespace zembrel::main_window
