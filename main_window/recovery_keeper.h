#pragma once

#include "main_window/recovery.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLockFile;
class QTimer;

namespace zembrel::main_window {

// Keeps the unsaved text of the edit mode on a library on a server in this
// copy's recovery file while it is typed (recovery.h): a change is on disk
// within kKeepDelayMs, at once before a save is tried and when the edit mode
// is left (the file removed, as there is nothing left to keep). The file is
// one no running copy holds and no killed copy left text in; its lock is
// held for as long as this lives.
class RecoveryKeeper final : public QObject {
    Q_OBJECT

public:
    static constexpr int kKeepDelayMs = 200;

    RecoveryKeeper(const std::string& library, std::function<std::optional<UnsavedText>()> unsaved,
                   QObject* parent);
    ~RecoveryKeeper() override;

    // This copy's recovery file; empty when the data folder took none.
    const std::string& path() const { return path_; }

    // The boxes changed: kept within kKeepDelayMs.
    void changed();
    // Writes what the boxes hold now, or removes the file when they hold
    // nothing unsaved; false when the file could not be written.
    bool keepNow();

private:
    std::function<std::optional<UnsavedText>()> unsaved_;
    std::string path_;
    std::unique_ptr<QLockFile> lock_;
    QTimer* timer_;
};

} // namespace zembrel::main_window
