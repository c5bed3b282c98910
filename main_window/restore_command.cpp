/*
 * Puts a backup in the place of the current library, from a menu command or from the command line.
 * The command lists the backups on the worker, lets the user choose and confirm, then waits for
 * the title listing and the automatic backups before the worker restores. For a record file the
 * window's session is closed first; a server library is restored through a session the worker
 * passes in. The outcome comes back to restored(), which refreshes facts and titles before it
 * tells the user. Failures of listing and of restoring both go to tellFailure().
 */
#include "main_window/restore_command.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/focus_ring.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/server_backups.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/backup.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/transfer.h"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace zembrel::main_window {

namespace {

const QString kNoBackups = QStringLiteral("还没有任何备份。");
// One name a line: a line of the box never breaks.
const QString kConfirm = QStringLiteral("恢复后，记录文件将只包含这份备份中的记录：\n%1\n"
                                        "现在的记录文件会先另存到备份文件夹：\n%2\n"
                                        "确定要从这份备份恢复吗？");
const QString kTitle = QStringLiteral("从备份恢复");
const QString kChoose = QStringLiteral("请选择要恢复的备份：");
const QString kFailed = QStringLiteral("未能从备份恢复：%1\n记录文件没有改变。");
const QString kConfirmOnServer =
    QStringLiteral("恢复后，服务器上的资料库将只包含这份备份中的记录：\n%1\n"
                   "现在的记录会先导出到备份文件夹：\n%2\n"
                   "其他正在使用这个资料库的 Zembrel 也会立即看到恢复后的记录。\n"
                   "确定要从这份备份恢复吗？");
const QString kFailedOnServer = QStringLiteral("未能从备份恢复：%1\n资料库没有改变。");

// The text of a Refused is shown by itself; any other store error gets its code in front of the
// text.
QString failureText(const store::StoreError& e) {
    const QString why = QString::fromStdString(e.text());
    if (dynamic_cast<const store::Refused*>(&e))
        return kFailed.arg(why);
    return kFailed.arg(QStringLiteral("数据库错误 %1：%2").arg(e.code()).arg(why));
}

QString fileNameOf(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName();
}
const QString kRestored = QStringLiteral("已从备份恢复，共 %1 条记录。");

// Screen readers hear the current backup when the list takes the focus, not
// only when the current one changes: the list's own event, which names the
// list alone, comes first.
class TellCurrentOnFocus final : public QObject {
public:
    explicit TellCurrentOnFocus(QListWidget* list) : QObject(list), list_(list) {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued, so that it runs after the list has handled the focus event itself. The focus may
        // have moved on by then, which is why it is looked at again.
        if (watched == list_ && event->type() == QEvent::FocusIn)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!QAccessible::isActive() || !list_->hasFocus() || list_->currentRow() < 0)
                        return;
                    QAccessibleEvent focus(list_, QAccessible::Focus);
                    focus.setChild(list_->currentRow());
                    QAccessible::updateAccessibility(&focus);
                },
                Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget* list_;
};

} // namespace

QString BackupTimeText(store::LocalTime time) {
    using namespace std::chrono;
    // Splits the time at midnight: 2026-12-22 08:40:12 gives that day and 31212 seconds left over,
    // which hh_mm_ss turns into 8 hours, 40 minutes and 12 seconds.
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    return QString::asprintf("%04d-%02u-%02u %02d:%02d:%02d", int(date.year()),
                             unsigned(date.month()), unsigned(date.day()),
                             int(clock.hours().count()), int(clock.minutes().count()),
                             int(clock.seconds().count()));
}

std::vector<BackupListing> ListBackupsForRestore(const std::string& recordFile) {
    std::vector<BackupListing> listings;
    const std::vector<store::BackupEntry> backups = store::ListBackups(recordFile);
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
        BackupListing listing{it->path, BackupTimeText(it->time), std::nullopt, it->beforeRestore};
        // One backup that cannot be counted does not end the listing: it stays in with `records`
        // empty, and ChooseBackup() shows it as a line that cannot be chosen.
        try {
            listing.records = store::CountRecords(it->path);
        } catch (const store::StoreError&) {
        }
        listings.push_back(std::move(listing));
    }
    return listings;
}

QString BackupLine(const BackupListing& listing) {
    const QString kept =
        listing.beforeRestore ? QStringLiteral("　（恢复前的记录文件）") : QString();
    if (!listing.records)
        return QStringLiteral("%1　（无法读取）").arg(listing.time) + kept;
    return QStringLiteral("%1　%2 条记录").arg(listing.time).arg(*listing.records) + kept;
}

std::optional<std::string> ChooseBackup(const std::vector<BackupListing>& backups,
                                        QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmRestore"));
    dialog.setWindowTitle(kTitle);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(kChoose, &dialog);
    layout->addWidget(label);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("BackupList"));
    // Named by its label; each backup by its line, its time and record count.
    label->setBuddy(list);
    // Leaves out the colon that closes the label's text.
    list->setAccessibleName(kChoose.chopped(1));
    new TellCurrentOnFocus(list);
    AddFocusRing(list);
    for (const BackupListing& listing : backups) {
        auto* item = new QListWidgetItem(BackupLine(listing), list);
        // An unreadable backup keeps its row, so that row n of the list is backups[n]; the path
        // returned at the end is looked up by that number.
        if (!listing.records)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* restore = buttons->addButton(QStringLiteral("恢复"), QDialogButtonBox::AcceptRole);
    restore->setObjectName(QStringLiteral("RestoreButton"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("CancelButton"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // A double click accepts the dialog without the button, whose disabled state does not cover
    // this way out; chosenRow() is therefore asked again after exec().
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    const auto chosenRow = [list] {
        const int row = list->currentRow();
        return row >= 0 && (list->item(row)->flags() & Qt::ItemIsEnabled) ? row : -1;
    };
    QObject::connect(list, &QListWidget::currentRowChanged, restore,
                     [restore, chosenRow] { restore->setEnabled(chosenRow() >= 0); });
    // Starts on the first backup that can be read: with row 0 unreadable and row 1 readable, row 1
    // becomes the current one.
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->flags() & Qt::ItemIsEnabled) {
            list->setCurrentRow(row);
            break;
        }
    }
    // Needed when no backup can be read: no row is made current above, so no signal would come to
    // disable the button.
    restore->setEnabled(chosenRow() >= 0);
    dialog.resize(420, 300);
    if (dialog.exec() != QDialog::Accepted || chosenRow() < 0)
        return std::nullopt;
    return backups[static_cast<std::size_t>(chosenRow())].path;
}

// `databaseFile` is kept as a reference, so the caller's string must outlive the command.
RestoreCommand::RestoreCommand(const std::string& databaseFile, FormControls& controls,
                               Browsing& browsing, AutomaticBackups& backups, QWidget* window)
    : QObject(window), databaseFile_(databaseFile), c_(controls), browsing_(browsing),
      backups_(backups), window_(window) {
    restoreAction_ = new QAction(QStringLiteral("从备份恢复…"), c_.recordsMenu);
    restoreAction_->setObjectName(QStringLiteral("MNUHF"));
    restoreAction_->setEnabled(c_.addAction->isEnabled());
    // After the record commands, before the separator that leads to 退出.
    QAction* before = c_.exitAction;
    const QList<QAction*> items = c_.recordsMenu->actions();
    // With the exit action at index 5 and a separator at 4, the new action goes in at 4 and both
    // move down by one. Without a separator just before it, the new action goes directly before
    // the exit action.
    const qsizetype exitAt = items.indexOf(c_.exitAction);
    if (exitAt > 0 && items[exitAt - 1]->isSeparator())
        before = items[exitAt - 1];
    c_.recordsMenu->insertAction(before, restoreAction_);
    connect(c_.addAction, &QAction::enabledChanged, restoreAction_, &QAction::setEnabled);
    connect(restoreAction_, &QAction::triggered, this, [this] { run(); });
}

void RestoreCommand::run() {
    if (onServer_) {
        browsing_.worker().run(
            this, [file = databaseFile_] { return ListServerBackups(ServerBackupPlaceOf(file)); },
            [this](Answer<std::vector<BackupListing>>& answer) {
                if (answer.failed())
                    return tellFailure(answer.failure());
                choose(answer.value());
            });
        return;
    }
    // Each backup is opened to count its records: on the worker, not here.
    browsing_.worker().run(
        this, [file = databaseFile_] { return ListBackupsForRestore(file); },
        [this](Answer<std::vector<BackupListing>>& answer) {
            if (answer.failed())
                return tellFailure(answer.failure());
            choose(answer.value());
        });
}

void RestoreCommand::choose(const std::vector<BackupListing>& backups) {
    platform::MessageService& messages = *platform::services().messages;
    if (backups.empty()) {
        messages.show(kNoBackups, platform::MessageStyle::Exclamation);
        return;
    }
    const std::optional<std::string> chosen = chooser_(backups, window_);
    if (!chosen)
        return;
    if (onServer_)
        return restoreOnServer(*chosen);
    // Made before the question and handed on to RestoreBackup(), so that the restore works from
    // the same names the user agreed to.
    const store::RestorePlan plan = store::PlanRestore(databaseFile_, *chosen, backups_.seams());
    // Both names go into one arg() call, which fills them in a single pass; with chained calls a
    // "%2" inside the first name would be replaced by the second.
    if (messages.show(kConfirm.arg(fileNameOf(plan.backup), fileNameOf(plan.keptAs)),
                      platform::MessageStyle::YesNoQuestion,
                      kTitle) != platform::MessageAnswer::Yes)
        return;
    // Nobody else of this process may hold the file while it is replaced:
    // not the reader of the titles, not a backup, not the window's session.
    browsing_.whenListed([this, plan] {
        backups_.stopThen([this, plan] {
            // Closed only once the listing and the backups are through, and before the restore is
            // given to the worker. `plan` is captured by value, as choose() may have returned by
            // now.
            browsing_.closeSession();
            browsing_.worker().run(
                this,
                [file = databaseFile_, plan, seams = backups_.seams()] {
                    return store::RestoreBackup(file, plan, seams);
                },
                [this](Answer<store::RestoreResult>& answer) { restored(answer); });
        });
    });
}

// The other copies go on meanwhile: they hear of the restore as of any
// change. Nothing of this copy may write in the middle of it.
void RestoreCommand::restoreOnServer(const std::string& backup) {
    const ServerBackupPlace place = ServerBackupPlaceOf(databaseFile_);
    const std::string keptAs = ServerBeforeRestoreName(place, backups_.seams());
    if (platform::services().messages->show(
            kConfirmOnServer.arg(fileNameOf(backup), fileNameOf(keptAs)),
            platform::MessageStyle::YesNoQuestion, kTitle) != platform::MessageAnswer::Yes)
        return;
    browsing_.whenListed([this, place, backup, keptAs] {
        backups_.stopThen([this, place, backup, keptAs] {
            // Unlike for a record file, no session is closed here: post() passes one to the job,
            // and the records are replaced through it.
            browsing_.worker().post(
                this,
                [place, backup, keptAs](store::Session& session) {
                    return RestoreServerBackup(session, place, backup, keptAs);
                },
                [this](Answer<store::RestoreResult>& answer) { restored(answer); });
        });
    });
}

// A backup folder or a backup that is refused, or an engine failure: said as
// the restore's; anything else as any failure of the library.
void RestoreCommand::tellFailure(const std::exception_ptr& failure) {
    // Rethrown to get the type of the failure back. On a server a StoreError is shown by its text
    // alone, without the code failureText() can add; a TransferError takes the server wording
    // whatever onServer_ says.
    try {
        std::rethrow_exception(failure);
    } catch (const store::StoreError& e) {
        platform::services().messages->show(
            onServer_ ? kFailedOnServer.arg(QString::fromStdString(e.text())) : failureText(e),
            platform::MessageStyle::Exclamation);
    } catch (const transfer::TransferError& e) {
        platform::services().messages->show(kFailedOnServer.arg(QString::fromUtf8(e.what())),
                                            platform::MessageStyle::Exclamation);
    } catch (const std::exception&) {
        browsing_.reportFailure(failure);
    }
}

void RestoreCommand::restored(Answer<store::RestoreResult>& answer) {
    if (answer.failed())
        return tellFailure(answer.failure());
    // Copied out, as the callbacks below may run after `answer`, a reference, is gone.
    const std::int64_t records = answer.value().records;
    // The file now holds the backup's records, trash and find index.
    browsing_.refreshFacts([this, records] {
        // Each step waits for the one before: the selection needs the new list, and done()
        // promises that the list shows the backup. done() is emitted ahead of the message, so its
        // listeners do not wait for the user.
        browsing_.reloadTitles([this, records] {
            browsing_.selectSeed();
            emit done();
            platform::services().messages->show(kRestored.arg(records), platform::MessageStyle::Ok,
                                                kTitle);
        });
    });
}

RestoreReport RestoreFromCommandLine(const std::string& recordFile, const std::string& backupFile) {
    try {
        // Works from the two paths alone, with no question, worker or session of the window. A
        // StoreError becomes exit code 1 with its text; any other exception goes on to the caller.
        const store::RestoreResult result =
            store::RestoreBackup(recordFile, backupFile, store::SystemBackupSeams());
        QString text = kRestored.arg(result.records);
        if (!result.previous.empty())
            text += QStringLiteral("\n原来的记录文件已另存为“%1”。")
                        .arg(QString::fromStdString(result.previous));
        return {0, text};
    } catch (const store::StoreError& e) {
        return {1, failureText(e)};
    }
}

} // namespace zembrel::main_window
