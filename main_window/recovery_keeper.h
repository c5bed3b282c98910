#pragma once

#include "main_window/recovery.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class QLockFile;
class QTimer;

namespace zembrel::main_window {

// Keeps the unsaved text of the edit mode in this copy's recovery file while
// it is typed (recovery.h): a change is on its way to the disk within
// kKeepDelayMs, written by a thread of its own so that a disk slow to sync
// never holds the typing up; at once before a save is tried and when the
// edit mode is left (the file removed, as there is nothing left to keep). A
// process killed outright, or a machine that loses its power, then loses at
// most the last kKeepDelayMs of typing. The file is never one that holds
// text left by an earlier run and not stored yet.
class RecoveryKeeper final : public QObject {
    Q_OBJECT

public:
    static constexpr int kKeepDelayMs = 200;

    // For a library on a server: a file in the data folder that no running
    // copy holds; its lock is held for as long as the keeper lives.
    static RecoveryKeeper* OnServer(const std::string& library,
                                    std::function<std::optional<UnsavedText>()> unsaved,
                                    QObject* parent);
    // For a record file, which one copy of the program has open at a time:
    // the file beside it where its folder takes files, else the one in the
    // data folder.
    static RecoveryKeeper* OnRecordFile(const std::string& recordFile,
                                        std::function<std::optional<UnsavedText>()> unsaved,
                                        QObject* parent);
    ~RecoveryKeeper() override;

    // This copy's recovery file; empty when the data folder took none.
    const std::string& path() const { return path_; }

    // The boxes changed: kept within kKeepDelayMs.
    void changed();
    // Writes what the boxes hold now before it returns, or removes the file
    // when they hold nothing unsaved; false when the file could not be
    // written. A keeping still on its way is dropped.
    bool keepNow();

private:
    // `path` empty: nowhere to keep the text, and nothing is written.
    RecoveryKeeper(std::string path, std::unique_ptr<QLockFile> lock,
                   std::function<std::optional<UnsavedText>()> unsaved, QObject* parent);
    void handOver();
    void writeHandedOver();
    // Writes `unsaved`, or removes the file for nothing; under fileLock_.
    bool put(const std::optional<UnsavedText>& unsaved);

    std::function<std::optional<UnsavedText>()> unsaved_;
    std::string path_;
    std::unique_ptr<QLockFile> lock_;
    QTimer* timer_;

    // What the thread is to write next, and the turn it was handed over in:
    // a keepNow() starts a new turn, and what an older one handed over is
    // never written after it.
    std::mutex handedLock_;
    std::condition_variable handedChanged_;
    std::optional<std::optional<UnsavedText>> handed_;
    unsigned handedTurn_ = 0;
    bool ending_ = false;
    std::atomic<unsigned> turn_{0};
    // Held while the file is written or removed.
    std::mutex fileLock_;
    std::thread writer_;
};

} // namespace zembrel::main_window
