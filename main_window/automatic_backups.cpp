/*
 * Runs backups one at a time on a worker thread and brings each result back to the window thread.
 * launch starts the thread, which posts its report to ended; ended joins it, tells the user if
 * need be and starts a backup that was asked for meanwhile. The generation number ties a report to
 * its launch, and cancel_ is the one member both threads use while a backup runs.
 */
#include "main_window/automatic_backups.h"

#include "platform/services.h"
#include "store/store_error.h"

#include <QMetaObject>

#include <exception>

namespace zembrel::main_window {

namespace {

AutomaticBackups* current = nullptr;

const QString kFailed =
    QStringLiteral("自动备份未能完成：数据库错误 %1：%2\n记录文件没有受到影响。");
const QString kRefused = QStringLiteral("自动备份未能完成：%1\n记录文件没有受到影响。");
const QString kFailedOnServer = QStringLiteral("自动备份未能完成：%1\n资料库没有受到影响。");
const QString kNoSpace = QStringLiteral("磁盘剩余空间不足记录文件的三倍，这次没有做自动备份。");

} // namespace

// recordFile_ is a reference, so the caller's string must outlive this object.
AutomaticBackups::AutomaticBackups(const std::string& recordFile, QObject* parent)
    : QObject(parent), recordFile_(recordFile), seams_(store::SystemBackupSeams()) {
    current = this;
}

AutomaticBackups::~AutomaticBackups() {
    // The worker uses this and cancel_, and destroying a joinable std::thread would end the
    // program.
    cancelAndWait();
    if (current == this)
        current = nullptr;
}

void AutomaticBackups::start() {
    enabled_ = true;
    // Whether today's is due is read on the backup's thread too.
    launch(true);
}

void AutomaticBackups::noteChange() {
    // Changes made before start() still count: after 60 of them, the first one after start()
    // launches a backup. With make_ set nothing is counted.
    if (make_ || ++changes_ < kChangesPerBackup || !enabled_)
        return;
    changes_ = 0;
    // However many times the count fills during one backup, a single further backup follows.
    if (running())
        pending_ = true;
    else
        launch();
}

void AutomaticBackups::cancelAndWait() {
    pending_ = false;
    if (!worker_.joinable())
        return;
    cancel_ = true;
    worker_.join();
    cancel_ = false;
    // The worker may have posted its report before the join; the new number makes ended ignore it.
    ++generation_;
}

void AutomaticBackups::stopThen(std::function<void()> then) {
    pending_ = false;
    if (!running())
        return then();
    // ended runs the callback once the worker has reported, so the window thread does not block
    // here.
    cancel_ = true;
    afterStop_.push_back(std::move(then));
}

void AutomaticBackups::launch(bool onlyIfDue) {
    if (!afterStop_.empty())
        return;
    // running() stays true until the thread is joined, even if its work is over. Assigning to a
    // joinable worker_ would end the program.
    if (running()) {
        pending_ = true;
        return;
    }
    cancel_ = false;
    const unsigned generation = ++generation_;
    // The worker gets copies of what it reads; only the atomic is shared.
    worker_ = std::thread([this, file = recordFile_, seams = seams_, make = make_, generation,
                           onlyIfDue] {
        BackupReport report;
        try {
            if (make) {
                if (const std::optional<store::BackupResult> made = make(onlyIfDue, &cancel_)) {
                    report.outcome = made->outcome;
                    report.path = made->path;
                } else {
                    report.notDue = true;
                }
            }
            bool due = !make;
            try {
                // If DailyBackupDue throws, the assignment does not happen and due stays true, so
                // MakeBackup still runs.
                due = due && (!onlyIfDue || store::DailyBackupDue(file, seams));
            } catch (const std::exception&) {
                // The backup itself says what is wrong.
            }
            if (due) {
                store::BackupControl control;
                control.cancel = &cancel_;
                const store::BackupResult result = store::MakeBackup(file, seams, control);
                report.outcome = result.outcome;
                report.path = result.path;
            } else if (!make) {
                report.notDue = true;
            }
        } catch (const store::StoreError& e) {
            report.failed = true;
            report.code = e.code();
            report.text = QString::fromStdString(e.text());
        } catch (const std::exception& e) {
            report.failed = true;
            report.text = QString::fromUtf8(e.what());
        }
        // Delivered on the window thread; dropped when the window went first.
        QMetaObject::invokeMethod(
            this, [this, generation, report] { ended(generation, report); }, Qt::QueuedConnection);
    });
}

void AutomaticBackups::ended(unsigned generation, const BackupReport& report) {
    if (generation != generation_)
        return;
    // Posting the report is the worker's last step, so this wait is short; afterwards running() is
    // false and launch can start anew.
    if (worker_.joinable())
        worker_.join();
    if (!afterStop_.empty()) {
        // Stopped on purpose: nothing to tell.
        cancel_ = false;
        ++generation_;
        std::vector<std::function<void()>> waiting;
        // Emptied before the calls, since launch refuses while afterStop_ holds anything and a
        // callback may want to start a backup or add another callback.
        waiting.swap(afterStop_);
        for (const auto& then : waiting)
            then();
        return;
    }
    if (report.notDue) {
        // The pending backup is launched without onlyIfDue, so it is made even though today's
        // exists.
        if (pending_) {
            pending_ = false;
            launch();
        }
        return;
    }
    emit finished(report);
    if (report.failed && !saidFailure_) {
        saidFailure_ = true;
        // Each arg fills the lowest marker left: the code goes in first and the text last, so a %1
        // inside the text is not replaced.
        platform::services().messages->show(make_ ? kFailedOnServer.arg(report.text)
                                            : report.code == store::Refused::kCode
                                                ? kRefused.arg(report.text)
                                                : kFailed.arg(report.code).arg(report.text),
                                            platform::MessageStyle::Exclamation);
    } else if (!report.failed && report.outcome == store::BackupOutcome::Skipped && !saidSkip_) {
        saidSkip_ = true;
        platform::services().messages->show(kNoSpace, platform::MessageStyle::Exclamation);
    }
    // A slot of finished may have launched a backup already; pending_ then waits for that one to
    // end.
    if (pending_ && !running()) {
        pending_ = false;
        launch();
    }
}

void NoteRecordChange() {
    if (current)
        current->noteChange();
}

} // namespace zembrel::main_window
