/*
 * Provides two menu items for deleted records: one undoes the latest delete, the other opens a
 * window for restoring or purging. That window just emits requests; the handlers here read its
 * selection, change the library through Browsing::write and then refresh whatever shows the
 * result. updateActions comes last in them, because the undo item depends on what the trash still
 * holds.
 */
#include "main_window/trash_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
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

// Gives the action that follows `item`, or null when `item` is the last one or not in the menu;
// insertAction then appends.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

} // namespace

TrashCommands::TrashCommands(FormControls& controls, Browsing& browsing, QWidget* window)
    : QObject(window), c_(controls), browsing_(browsing), owner_(window) {
    // Looked up once, before anything is inserted. Both new items go in before this same action,
    // which gives the order MNUSC, undo, trash.
    QAction* next = after(c_.SJKCZ, c_.MNUSC);
    MNUCXSC_ = new QAction(QStringLiteral("撤销删除"), c_.SJKCZ);
    MNUCXSC_->setObjectName(QStringLiteral("MNUCXSC"));
    // The shortcut of a disabled action does not fire, so updateActions also decides when Ctrl+Z
    // works.
    MNUCXSC_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    MNUCXSC_->setShortcutContext(Qt::WindowShortcut);
    c_.SJKCZ->insertAction(next, MNUCXSC_);
    MNUHSZ_ = new QAction(QStringLiteral("回收站…"), c_.SJKCZ);
    MNUHSZ_->setObjectName(QStringLiteral("MNUHSZ"));
    c_.SJKCZ->insertAction(next, MNUHSZ_);
    connect(MNUCXSC_, &QAction::triggered, this, [this] { undoDelete(); });
    connect(MNUHSZ_, &QAction::triggered, this, [this] { showTrash(); });
    connect(c_.MNUZJ, &QAction::enabledChanged, this, [this] { updateActions(); });
    MNUCXSC_->setEnabled(false);
    MNUHSZ_->setEnabled(false);
}

void TrashCommands::updateActions() {
    bool keeps = false;
    bool holds = false;
    if (c_.MNUZJ->isEnabled()) {
        // Only the items' state: a library that cannot be read here leaves
        // them off, and the next command that needs it reports the failure.
        try {
            store::Session& session = browsing_.session();
            keeps = session.keepsTrash();
            // A library without a trash is not asked for a count, because `keeps` is tested first.
            holds = keeps && session.trashCount() > 0;
        } catch (const store::StoreError&) {
        }
    }
    MNUHSZ_->setEnabled(keeps);
    MNUCXSC_->setEnabled(holds);
}

void TrashCommands::undoDelete() {
    if (!c_.MNUZJ->isEnabled())
        return;
    store::Session& session = browsing_.session();
    const std::optional<store::Restored> restored =
        browsing_.write([&] { return session.undoDelete(); });
    if (restored) {
        NoteRecordChange();
        browsing_.recordAdded(restored->rowid, restored->title, restored->onlyChange);
        // The row can be looked up only once recordAdded has put the title into the list.
        c_.List1->setListIndex(c_.List1->model().rowOf(restored->rowid));
    }
    updateActions();
}

void TrashCommands::showTrash() {
    // The window deletes itself on closing and the QPointer then turns null, so a new one is made
    // and connected. A window that is still open is filled again and brought to the front, without
    // connecting its signals twice.
    if (!window_) {
        window_ = new TrashWindow(owner_);
        connect(window_, &TrashWindow::restoreRequested, this, [this] { restoreChosen(); });
        connect(window_, &TrashWindow::purgeRequested, this, [this] { purgeChosen(); });
    }
    fillTrashWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// Does nothing once the window is closed, so the handlers can call it without a check.
void TrashCommands::fillTrashWindow() {
    if (window_)
        window_->setEntries(browsing_.session().trashEntries(kTextStart));
}

void TrashCommands::restoreChosen() {
    store::Session& session = browsing_.session();
    std::optional<store::Restored> last;
    // Stays true while each restore was the only change to the library, and titles are then added
    // one by one. After the first that was not, the rest are left to a single reload at the end:
    // with results true, false, true, the first title is added directly and the reload lists all
    // three.
    bool onlyChange = true;
    for (const std::int64_t id : window_->chosen()) {
        const std::optional<store::Restored> restored =
            browsing_.write([&] { return session.restore(id); });
        if (!restored)
            continue;
        NoteRecordChange();
        if (onlyChange && restored->onlyChange)
            browsing_.recordAdded(restored->rowid, restored->title, true);
        else
            onlyChange = false;
        last = restored;
    }
    if (!onlyChange)
        browsing_.reloadTitles();
    // Rows can shift until the reload above is done, so selecting waits until here. Of several
    // restored records, the last in the order of the trash list is selected.
    if (last)
        c_.List1->setListIndex(c_.List1->model().rowOf(last->rowid));
    fillTrashWindow();
    updateActions();
}

void TrashCommands::purgeChosen() {
    // Copied before the question, so what is purged is what was selected when the button was
    // pressed, whatever happens to the selection meanwhile.
    const std::vector<std::int64_t> ids = window_->chosen();
    if (ids.empty())
        return;
    if (platform::services().messages->MsgBox(kConfirmPurge, platform::vbYesNoQuestion,
                                              QStringLiteral("永久删除")) != platform::vbYes)
        return;
    store::Session& session = browsing_.session();
    browsing_.write([&] { return session.purge(ids); });
    NoteRecordChange();
    fillTrashWindow();
    updateActions();
}

} // namespace zembrel::main_window
