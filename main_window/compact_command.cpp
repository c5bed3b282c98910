/*
 * Compacts the record file through store::CompactRecordFile, from a menu item or from the command
 * line, and words the outcome for the user. From the menu the steps are chained by callbacks:
 * confirm, wait for the full title list, stop the backups, close the session, compact on the
 * worker, then read the facts and titles again before the result is told. Progress travels the
 * other way, as queued calls to the dialog.
 */
#include "main_window/compact_command.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "platform/services.h"
#include "store/store_error.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>

#include <algorithm>
#include <atomic>
#include <memory>

namespace zembrel::main_window {

namespace {

const QString kTitle = QStringLiteral("压缩记录文件");
const QString kConfirm =
    QStringLiteral("压缩会把记录文件重写为新的存储格式，去掉其中的空闲空间，并重建查找索引。"
                   "记录本身不会改变。\n"
                   "开始前会先备份记录文件；新文件检查无误后才会替换原来的文件。"
                   "记录很多时这需要几分钟，期间不能修改记录。\n"
                   "确定要压缩吗？");
const QString kWorking = QStringLiteral("正在压缩记录文件…");
const QString kFailed = QStringLiteral("未能压缩记录文件：%1\n记录文件没有改变。");

// Counts 1024 * 1024 bytes as one MB and keeps one decimal: 1572864 bytes give "1.5".
QString megabytes(std::uintmax_t bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

QString CompactionText(const store::CompactionResult& result) {
    const QString head = QStringLiteral("记录文件已压缩（%1 条记录）：从 %2 MB 变为 %3 MB")
                             .arg(result.records)
                             .arg(megabytes(result.before), megabytes(result.after));
    // A small file may grow: its larger pages hold little yet.
    const QString saved =
        result.before > result.after
            ? QStringLiteral("，节省了 %1 MB。").arg(megabytes(result.before - result.after))
            : QStringLiteral("。");
    return head + saved +
           QStringLiteral("\n压缩前的记录文件已备份为“%1”。")
               .arg(QFileInfo(QString::fromStdString(result.backup)).fileName());
}

// Rethrows the stored exception to choose the wording by its type, so the pointer must not be
// null. Handlers are tried in order: a refusal shows its text alone, a store error also its code.
QString CompactionFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const store::Refused& e) {
        return kFailed.arg(QString::fromStdString(e.text()));
    } catch (const store::StoreError& e) {
        return kFailed.arg(QStringLiteral("数据库错误 %1：%2")
                               .arg(e.code())
                               .arg(QString::fromStdString(e.text())));
    } catch (const std::exception& e) {
        // what() is read in the system's local encoding, while the store's texts above are read as
        // UTF-8.
        return kFailed.arg(QString::fromLocal8Bit(e.what()));
    }
}

CompactCommand::CompactCommand(const std::string& databaseFile, FormControls& controls,
                               Browsing& browsing, AutomaticBackups& backups, QWidget* window)
    : QObject(window), databaseFile_(databaseFile), c_(controls), browsing_(browsing),
      backups_(backups), window_(window) {
    action_ = new QAction(QStringLiteral("压缩记录文件…"), c_.recordsMenu);
    action_->setObjectName(QStringLiteral("MNUZLWJ"));
    // enabledChanged reports later changes only, so the present state is copied once here.
    action_->setEnabled(c_.addAction->isEnabled());
    // Before the separator that leads to 退出.
    QAction* before = c_.exitAction;
    const QList<QAction*> items = c_.recordsMenu->actions();
    const qsizetype exitAt = items.indexOf(c_.exitAction);
    // An index of -1 (not in the menu) or 0 (first item) leaves no predecessor to look at.
    if (exitAt > 0 && items[exitAt - 1]->isSeparator())
        before = items[exitAt - 1];
    c_.recordsMenu->insertAction(before, action_);
    connect(c_.addAction, &QAction::enabledChanged, action_, &QAction::setEnabled);
    connect(action_, &QAction::triggered, this, [this] { run(); });
}

void CompactCommand::run() {
    platform::MessageService& messages = *platform::services().messages;
    if (messages.show(kConfirm, platform::MessageStyle::YesNoQuestion, kTitle) !=
        platform::MessageAnswer::Yes)
        return;
    // Shown once it takes a while; modal over the main window, with no way to
    // stop it half-way (the swap is one step, the rest is thrown away anyway).
    auto* dialog = new QProgressDialog(kWorking, QString(), 0, 1000, window_);
    dialog->setWindowTitle(QStringLiteral("Zembrel"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setCancelButton(nullptr);
    // Without these two, reaching the maximum would reset and hide the dialog while the work may
    // still be running; it goes when the answer deletes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(500);
    const QPointer<QProgressDialog> target(dialog);
    // Shared by the copies of the callback; -1 is no possible permille, so the first report always
    // gets through.
    auto shown = std::make_shared<std::atomic<std::int64_t>>(-1);
    const auto progress = [shown, target](std::int64_t done, std::int64_t total) {
        // 512 of 2048 gives 250; a count beyond the total is held at 1000, and an empty total
        // gives 0.
        const std::int64_t permille = total > 0 ? std::min(done, total) * 1000 / total : 0;
        // Only a changed permille is passed on, which keeps frequent reports from flooding the
        // event queue.
        if (shown->exchange(permille) == permille)
            return;
        // Widgets may be touched only on the window's thread, so the update is queued to the
        // dialog's.
        QMetaObject::invokeMethod(
            target,
            [target, permille] {
                if (target)
                    target->setValue(static_cast<int>(permille));
            },
            Qt::QueuedConnection);
    };
    // Nobody else of this process may hold the file while it is replaced:
    // not the reader of the titles, not a backup, not the window's session.
    browsing_.whenListed([this, progress, target] {
        backups_.stopThen([this, progress, target] {
            browsing_.closeSession();
            // The work holds its own copies of the path and the seams, so it reads no member of
            // this object from the worker's thread.
            browsing_.worker().run(
                this,
                [file = databaseFile_, seams = backups_.seams(), progress] {
                    return store::CompactRecordFile(file, seams, progress);
                },
                [this, target](Answer<store::CompactionResult>& answer) {
                    // Removed before any message is shown; if the window has already destroyed the
                    // dialog, the pointer is null and the delete does nothing.
                    delete target.data();
                    compacted(answer);
                });
        });
    });
}

void CompactCommand::compacted(Answer<store::CompactionResult>& answer) {
    // A failure ends here, with the listed titles and facts left as they are.
    if (answer.failed()) {
        platform::services().messages->show(CompactionFailure(answer.failure()),
                                            platform::MessageStyle::Exclamation, kTitle);
        return;
    }
    const QString text = CompactionText(answer.value());
    // The same records, in a new file: read again from it.
    browsing_.refreshFacts([this, text] {
        // done() is emitted before the message, so its receivers need not wait for the user to
        // answer it.
        browsing_.reloadTitles([this, text] {
            emit done();
            platform::services().messages->show(text, platform::MessageStyle::Ok, kTitle);
        });
    });
}

// Runs on the calling thread without progress reports; an exception from the compaction becomes
// code 1 with the same wording the window uses.
CompactReport CompactFromCommandLine(const std::string& recordFile) {
    try {
        return {0,
                CompactionText(store::CompactRecordFile(recordFile, store::SystemBackupSeams()))};
    } catch (...) {
        return {1, CompactionFailure(std::current_exception())};
    }
}

} // namespace zembrel::main_window
