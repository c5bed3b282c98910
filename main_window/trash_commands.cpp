/*
 * Puts undo of a deletion and the trash window into the records menu, next to delete. Each command
 * sends a read or write through the browsing object and goes on in a callback when the answer
 * comes, so whatever a callback needs is captured by value or checked again there. After a
 * successful change the title list, the trash window and the items' states are brought up to date
 * as far as the change touches them.
 */
#include "main_window/trash_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/title_list.h"
#include "main_window/trash_window.h"
#include "platform/services.h"
#include "store/store_error.h"

#include <QAction>
#include <QMenu>

namespace zembrel::main_window {

namespace {

// How much of a text the trash window shows.
constexpr int kTextStart = 60;

const QString kConfirmPurge = QStringLiteral("确定要永久删除选中的记录吗？删除以后不能恢复。");

// The action that follows `item`, or null when `item` is last or not in the menu; insertAction()
// with null appends at the end.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

} // namespace

TrashCommands::TrashCommands(FormControls& controls, Browsing& browsing, QWidget* window)
    : QObject(window), c_(controls), browsing_(browsing), owner_(window) {
    // Looked up before anything is inserted. Both new items go before this same action, which
    // gives delete, undo, trash.
    QAction* next = after(c_.recordsMenu, c_.deleteAction);
    undoAction_ = new QAction(QStringLiteral("撤销删除"), c_.recordsMenu);
    undoAction_->setObjectName(QStringLiteral("MNUCXSC"));
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction_->setShortcutContext(Qt::WindowShortcut);
    c_.recordsMenu->insertAction(next, undoAction_);
    trashAction_ = new QAction(QStringLiteral("回收站…"), c_.recordsMenu);
    trashAction_->setObjectName(QStringLiteral("MNUHSZ"));
    c_.recordsMenu->insertAction(next, trashAction_);
    connect(undoAction_, &QAction::triggered, this, [this] { undoDelete(); });
    connect(trashAction_, &QAction::triggered, this, [this] { showTrash(); });
    connect(c_.addAction, &QAction::enabledChanged, this, [this] { updateActions(); });
    // Both stay off until updateActions() runs; the constructor does not call it.
    undoAction_->setEnabled(false);
    trashAction_->setEnabled(false);
}

void TrashCommands::updateActions() {
    const bool keeps = browsing_.facts().keepsTrash && browsing_.facts().mayWrite;
    if (!keeps || !c_.addAction->isEnabled()) {
        trashAction_->setEnabled(false);
        undoAction_->setEnabled(false);
        return;
    }
    // The trash can be opened even when it is empty, so this needs no read. Undo needs at least
    // one record in it and keeps its former state until the count arrives.
    trashAction_->setEnabled(true);
    // Only the items' state: a library that cannot be read now leaves undo
    // off, and the next command that needs it reports the failure.
    browsing_.read([](store::Session& s) { return s.trashCount(); },
                   [this](Answer<std::int64_t>& answer) {
                       // Asked again because browse mode may have ended while the count was being
                       // read.
                       undoAction_->setEnabled(!answer.failed() && answer.value() > 0 &&
                                               c_.addAction->isEnabled());
                   },
                   {"whether the trash holds records", nullptr});
}

void TrashCommands::undoDelete() {
    if (!c_.addAction->isEnabled())
        return;
    browsing_.write([](store::Session& s) { return s.undoDelete(); },
                    [this](Answer<std::optional<store::Restored>>& answer) {
                        if (answer.failed()) {
                            browsing_.reportFailure(answer.failure());
                            return updateActions();
                        }
                        const std::optional<store::Restored> restored = answer.value();
                        // No record came back, so the list needs no change; only the undo item may
                        // be out of date.
                        if (!restored)
                            return updateActions();
                        NoteRecordChange();
                        browsing_.recordAdded(
                            restored->rowid, restored->title, restored->onlyChange,
                            [this, rowid = restored->rowid] {
                                // Runs once the list has taken the record in, because rowOf()
                                // gives -1 for a record not yet listed.
                                c_.titleList->setListIndex(c_.titleList->model().rowOf(rowid));
                                updateActions();
                            });
                    });
}

void TrashCommands::showTrash() {
    if (!window_) {
        // Created at first use and kept. The signals are connected here, once; connecting on each
        // call would make one press run a request several times.
        window_ = new TrashWindow(owner_);
        connect(window_, &TrashWindow::restoreRequested, this, [this] { restoreChosen(); });
        connect(window_, &TrashWindow::purgeRequested, this, [this] { purgeChosen(); });
    }
    // Shown only once its entries are in: a failed read is reported and leaves the window as it
    // was.
    fillTrashWindow([this] {
        window_->show();
        window_->raise();
        window_->activateWindow();
    });
}

void TrashCommands::fillTrashWindow(std::function<void()> then) {
    browsing_.read([](store::Session& s) { return s.trashEntries(kTextStart); },
                   [this, then = std::move(then)](Answer<std::vector<store::TrashEntry>>& answer) {
                       if (answer.failed())
                           return browsing_.reportFailure(answer.failure());
                       // The window may be gone by the time the answer arrives.
                       if (!window_)
                           return;
                       window_->setEntries(answer.value());
                       if (then)
                           then();
                   },
                   {"the trash window's entries", nullptr});
}

// Every chosen entry in one request, each in a transaction of its own.
void TrashCommands::restoreChosen() {
    const std::vector<std::int64_t> ids = window_->chosen();
    if (ids.empty())
        return;
    struct Outcome {
        std::vector<store::Restored> restored;
        std::exception_ptr failure;
    };
    browsing_.write(
        [ids](store::Session& s) {
            // Returned even after a failure, so the callback learns both which records came back
            // and what stopped the rest. An id for which restore() gives nothing is skipped
            // without ending the loop.
            Outcome outcome;
            try {
                for (const std::int64_t id : ids)
                    if (std::optional<store::Restored> restored = s.restore(id))
                        outcome.restored.push_back(std::move(*restored));
            } catch (const store::StoreError&) {
                // Those restored so far stay restored; the list shows them.
                outcome.failure = std::current_exception();
            }
            return outcome;
        },
        [this](Answer<Outcome>& answer) {
            if (answer.failed())
                return browsing_.reportFailure(answer.failure());
            Outcome& outcome = answer.value();
            // True as long as each restored record was the only change; those are added to the
            // list one by one. The first that was not turns it off for good, and a reload then
            // covers them all. With true, false, true the first is added singly, the second and
            // third are not, and the reload lists all three.
            bool onlyChange = true;
            for (const store::Restored& restored : outcome.restored) {
                NoteRecordChange();
                if (onlyChange && restored.onlyChange)
                    browsing_.recordAdded(restored.rowid, restored.title, true, {});
                else
                    onlyChange = false;
            }
            // The last one restored, in the order chosen, becomes the selection; with none
            // restored the selection is left alone.
            const std::optional<std::int64_t> last =
                outcome.restored.empty() ? std::nullopt
                                         : std::optional(outcome.restored.back().rowid);
            const auto select = [this, last] {
                if (last)
                    c_.titleList->setListIndex(c_.titleList->model().rowOf(*last));
                fillTrashWindow();
                updateActions();
            };
            // After a reload `select` has to wait for the new list, since it looks the row up
            // there. With nothing restored it runs at once and just refreshes the trash window and
            // the items.
            if (onlyChange)
                select();
            else
                browsing_.reloadTitles(select);
            // Reported in addition to the steps above, since the records restored before the
            // failure stay restored.
            if (outcome.failure)
                browsing_.reportFailure(outcome.failure);
        });
}

void TrashCommands::purgeChosen() {
    // Taken before the question, so that what is deleted is what was chosen when it was asked.
    const std::vector<std::int64_t> ids = window_->chosen();
    if (ids.empty())
        return;
    // No is the default: two presses of Return never delete for good.
    if (platform::services().messages->show(
            kConfirmPurge,
            platform::MessageStyle::YesNoQuestion | platform::MessageStyle::DefaultButton2,
            QStringLiteral("永久删除")) != platform::MessageAnswer::Yes)
        return;
    // All ids go in one call, unlike restoring, which calls the session once for each.
    browsing_.write([ids](store::Session& s) { return s.purge(ids); },
                    [this](Answer<bool>& answer) {
                        if (answer.failed())
                            return browsing_.reportFailure(answer.failure());
                        NoteRecordChange();
                        // The title list is not reloaded: the ids come from the trash window. Its
                        // entries are read again, and undo goes off if the trash is now empty.
                        fillTrashWindow();
                        updateActions();
                    });
}

} // namespace zembrel::main_window
