/*
 * Ties the selected record, the library worker and the history window together. showHistory fixes
 * the record by its rowid and fill reads its versions; filling the window selects a row, which
 * comes back as versionChosen and leads to readVersion, whose answer gives restoreChosen its pair
 * of records. Answers arrive after the user may have moved on, so they are checked against window_
 * and rowid_ before they touch the window.
 */
#include "main_window/history_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/history_window.h"
#include "main_window/library_worker.h"
#include "main_window/title_list.h"
#include "main_window/version_compare.h"
#include "platform/services.h"

#include <QAction>
#include <QMenu>

namespace zembrel::main_window {

namespace {

// How much of each version's text the list reads: enough for its first line.
constexpr int kTextStart = 200;

const QString kChangedMeanwhile = QStringLiteral("该记录已被其他程序修改或删除，未能恢复此版本！");
const QString kRestored = QStringLiteral("已恢复此版本");

// Gives the entry that follows `item`, or null when `item` is last or absent. insertAction appends
// when given null: with A, trash, B the new entry goes before B, with A, trash it goes to the end,
// both times right behind trash.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

// `current` is empty when the record no longer exists. `keeps` lets the window tell a library
// without history from a record that has no versions yet.
struct Listing {
    bool keeps = false;
    std::optional<store::StoredRecord> current;
    std::vector<store::RecordVersion> versions;
};

struct Chosen {
    std::optional<store::StoredRecord> current;
    std::optional<store::StoredRecord> version;
    std::vector<ComparedLine> compared;
};

} // namespace

HistoryCommands::HistoryCommands(FormControls& controls, Browsing& browsing, QWidget* window)
    : QObject(window), c_(controls), browsing_(browsing), owner_(window) {
    // Found by object name, so the trash entry must be in the menu before this constructor runs;
    // otherwise the new entry goes last.
    QAction* trash = nullptr;
    for (QAction* item : c_.recordsMenu->actions())
        if (item->objectName() == QLatin1String("MNUHSZ"))
            trash = item;
    historyAction_ = new QAction(QStringLiteral("历史版本…"), c_.recordsMenu);
    historyAction_->setObjectName(QStringLiteral("MNULSBB"));
    historyAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    historyAction_->setShortcutContext(Qt::WindowShortcut);
    c_.recordsMenu->insertAction(trash ? after(c_.recordsMenu, trash) : nullptr, historyAction_);
    connect(historyAction_, &QAction::triggered, this, [this] { showHistory(); });
    // The add command's state stands for the mode, so entering and leaving edit mode reach
    // updateActions without a call of their own.
    connect(c_.addAction, &QAction::enabledChanged, this, [this] { updateActions(); });
    historyAction_->setEnabled(false);
}

void HistoryCommands::updateActions() {
    // A member who may only read never edits: the versions stay readable.
    const bool browsing = c_.addAction->isEnabled();
    // With write rights this follows the add command: off during an edit, on again after it.
    // Without them the add command is off for good, and the second half keeps this one on.
    historyAction_->setEnabled(browsing || !browsing_.facts().mayWrite);
    if (window_)
        window_->setRestoreAllowed(browsing && browsing_.facts().mayWrite);
}

void HistoryCommands::showHistory() {
    const int index = c_.titleList->listIndex();
    if (!historyAction_->isEnabled() || index < 0 || !c_.titleList->model().isAvailable(index))
        return;
    rowid_ = c_.titleList->model().rowid(index);
    // The window deletes itself on closing, which nulls the QPointer. One still open is reused for
    // the new record, so its signals are connected once.
    if (!window_) {
        window_ = new HistoryWindow(owner_);
        connect(window_, &HistoryWindow::versionChosen, this,
                [this](std::int64_t id) { readVersion(id); });
        connect(window_, &HistoryWindow::restoreRequested, this, [this] { restoreChosen(); });
    }
    updateActions();
    // Shown only when the answer is in, so a new window comes up filled, and after a failed read
    // it stays hidden.
    fill([this] {
        window_->show();
        window_->raise();
        window_->activateWindow();
    });
}

void HistoryCommands::fill(std::function<void()> then) {
    browsing_.read(
        [rowid = rowid_](store::Session& s) {
            Listing listing;
            listing.keeps = s.keepsHistory();
            listing.current = s.readRecord(rowid);
            listing.versions = s.versions(rowid, kTextStart);
            return listing;
        },
        [this, rowid = rowid_, then = std::move(then)](Answer<Listing>& answer) {
            if (answer.failed())
                return browsing_.reportFailure(answer.failure());
            if (!window_ || rowid != rowid_)
                return;
            Listing& listing = answer.value();
            current_ = listing.current;
            // Cleared before setVersions, which selects the first row and so asks for that version
            // at once: until the answer, restoreChosen must not find the previous one.
            version_.reset();
            window_->setVersions(current_ ? current_->title : std::string(), listing.keeps,
                                 listing.versions);
            if (then)
                then();
        },
        {"the history window's versions", nullptr});
}

// The version and the current text are read together, and compared on the
// worker's thread: a long text takes its time there, not the window's.
void HistoryCommands::readVersion(std::int64_t id) {
    browsing_.read(
        [rowid = rowid_, id](store::Session& s) {
            Chosen chosen;
            chosen.current = s.readRecord(rowid);
            chosen.version = s.readVersion(id);
            if (chosen.current && chosen.version)
                chosen.compared = CompareLines(chosen.version->text, chosen.current->text);
            return chosen;
        },
        [this, rowid = rowid_, id](Answer<Chosen>& answer) {
            if (answer.failed())
                return browsing_.reportFailure(answer.failure());
            if (!window_ || rowid != rowid_)
                return;
            Chosen& chosen = answer.value();
            if (!chosen.current || !chosen.version)
                return fill(); // gone meanwhile: the window shows what is left
            // The text just compared becomes the one restoreChosen expects to find, so a restore
            // replaces what the comparison was made with.
            current_ = chosen.current;
            version_ = chosen.version;
            window_->showVersion(id, *chosen.version, chosen.compared);
        },
        {"the history window's chosen version", nullptr});
}

void HistoryCommands::restoreChosen() {
    if (!window_ || !current_ || !version_ || !c_.addAction->isEnabled())
        return;
    // The job takes copies, so choosing another row while the write is under way does not change
    // what is written.
    browsing_.write(
        [rowid = rowid_, expected = *current_, replacement = *version_](store::Session& s) {
            return s.update(rowid, expected, replacement);
        },
        [this, rowid = rowid_, title = version_->title](Answer<store::Session::Updated>& answer) {
            if (answer.failed())
                return browsing_.reportFailure(answer.failure());
            const store::Session::Updated updated = answer.value();
            // The record no longer matched `expected` and was left as it is, so no change is noted
            // and the versions are read afresh.
            if (!updated.stored) {
                platform::services().messages->show(kChangedMeanwhile,
                                                    platform::MessageStyle::Exclamation);
                return fill();
            }
            NoteRecordChange();
            browsing_.recordUpdated(rowid, title, updated.onlyChange, [this, rowid] {
                c_.titleList->setListIndex(c_.titleList->model().rowOf(rowid));
                platform::services().screenReader->announce(kRestored);
                // The list is read again to take in the text just replaced, unless the window was
                // closed or turned to another record during the write.
                if (window_ && rowid == rowid_)
                    fill();
            });
        });
}

} // namespace zembrel::main_window
