/*
 * Keeps one recovery file in step with the unsaved text along two paths. A change starts a timer,
 * its timeout copies the text under handedLock_, and a writer thread puts it on the disk;
 * keepNow() goes round that path and writes on its caller's thread. fileLock_ keeps the two from
 * writing at once, and turn_ makes the thread drop text handed over before the latest keepNow().
 * With an empty path there is no thread and nothing is written.
 */
#include "main_window/recovery_keeper.h"

#include "platform/folders.h"
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>

namespace zembrel::main_window {

RecoveryKeeper* RecoveryKeeper::OnServer(const std::string& library,
                                         std::function<std::optional<UnsavedText>()> unsaved,
                                         QObject* parent) {
    for (int copy = 1; copy <= kRecoveryCopies; ++copy) {
        const std::string path = RecoveryFileInDataFolder(library, false, copy);
        if (copy == 1)
            platform::MakePrivateFolder(QFileInfo(QString::fromStdString(path)).absolutePath());
        auto lock = std::make_unique<QLockFile>(QString::fromStdString(RecoveryLockOf(path)));
        // Held as long as the program runs: only a process that is gone
        // leaves a stale lock.
        lock->setStaleLockTime(0);
        // A copy number whose lock is held is passed over without waiting; one passed over below
        // for its file gives its lock up as `lock` is destroyed. With copy 1 running elsewhere and
        // text left in the file of copy 2, the keeper takes copy 3.
        if (!lock->tryLock(0))
            continue;
        // Text a killed copy left waits for the next start to offer it.
        if (platform::LookAt(path) != platform::Standing::Missing)
            continue;
        return new RecoveryKeeper(path, std::move(lock), std::move(unsaved), parent);
    }
    return new RecoveryKeeper({}, nullptr, std::move(unsaved), parent);
}

RecoveryKeeper* RecoveryKeeper::OnRecordFile(const std::string& recordFile,
                                             std::function<std::optional<UnsavedText>()> unsaved,
                                             QObject* parent) {
    const QString beside = QString::fromStdString(RecoveryFileBeside(recordFile));
    const QString inDataFolder = QString::fromStdString(RecoveryFileInDataFolder(recordFile));
    std::string path;
    // A file still there holds text the user could not store yet; a link
    // there is never written through.
    const auto free = [](const QString& file) {
        return platform::LookAt(file.toStdString()) == platform::Standing::Missing;
    };
    if (QFileInfo(QFileInfo(beside).absolutePath()).isWritable() && free(beside))
        path = beside.toStdString();
    else if (free(inDataFolder))
        path = inDataFolder.toStdString();
    return new RecoveryKeeper(path, nullptr, std::move(unsaved), parent);
}

RecoveryKeeper::RecoveryKeeper(std::string path, std::unique_ptr<QLockFile> lock,
                               std::function<std::optional<UnsavedText>()> unsaved, QObject* parent)
    : QObject(parent), unsaved_(std::move(unsaved)), path_(std::move(path)), lock_(std::move(lock)),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kKeepDelayMs);
    connect(timer_, &QTimer::timeout, this, [this] { handOver(); });
    if (!path_.empty())
        writer_ = std::thread([this] { writeHandedOver(); });
}

// The file stays: it holds the text kept as the program ended, if any.
RecoveryKeeper::~RecoveryKeeper() {
    {
        const std::lock_guard<std::mutex> hold(handedLock_);
        ending_ = true;
    }
    handedChanged_.notify_one();
    // Text already handed over is still written before the thread returns, so the join can wait
    // for the disk. lock_ is given up only after it, when the members are destroyed.
    if (writer_.joinable())
        writer_.join();
}

void RecoveryKeeper::changed() {
    // A running timer is not started again, or steady typing would put the write off for ever:
    // changes at 0, 50 and 190 ms are handed over together at 200 ms.
    if (!timer_->isActive())
        timer_->start();
}

void RecoveryKeeper::handOver() {
    if (path_.empty())
        return;
    std::optional<UnsavedText> unsaved = unsaved_();
    {
        const std::lock_guard<std::mutex> hold(handedLock_);
        // An empty `unsaved` still fills the outer optional, which tells the thread to remove the
        // file. Text the thread has not taken yet is replaced.
        handed_ = std::move(unsaved);
        handedTurn_ = turn_.load();
    }
    handedChanged_.notify_one();
}

void RecoveryKeeper::writeHandedOver() {
    for (;;) {
        std::optional<UnsavedText> unsaved;
        unsigned turn = 0;
        {
            std::unique_lock<std::mutex> hold(handedLock_);
            handedChanged_.wait(hold, [this] { return ending_ || handed_; });
            if (!handed_)
                return;
            unsaved = std::move(*handed_);
            // Moving out leaves handed_ filled; without the reset the next wait would return at
            // once and the moved-from text would be written.
            handed_.reset();
            turn = handedTurn_;
        }
        const std::lock_guard<std::mutex> hold(fileLock_);
        // Compared under fileLock_, as keepNow() raises turn_ before it takes that lock: text of
        // turn 3 is either written before the keepNow() that starts turn 4 writes, or dropped.
        if (turn == turn_.load())
            put(unsaved);
    }
}

bool RecoveryKeeper::keepNow() {
    timer_->stop();
    if (path_.empty())
        return false;
    ++turn_;
    const std::lock_guard<std::mutex> hold(fileLock_);
    return put(unsaved_());
}

bool RecoveryKeeper::put(const std::optional<UnsavedText>& unsaved) {
    if (!unsaved) {
        QFile::remove(QString::fromStdString(path_));
        return true;
    }
    // The data folder is made only once there is something to keep in it.
    platform::MakePrivateFolder(QFileInfo(QString::fromStdString(path_)).absolutePath());
    return WriteRecoveryFile(path_, *unsaved);
}

} // namespace zembrel::main_window
