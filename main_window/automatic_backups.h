#pragma once

#include "store/backup.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zembrel::main_window {

// How one automatic backup ended, as the window thread hears it.
struct BackupReport {
    store::BackupOutcome outcome = store::BackupOutcome::Skipped;
    bool failed = false; // the engine's or the file system's error below
    int code = 0;
    QString text;
    std::string path;    // the new backup
    bool notDue = false; // today's backup was made already: nothing was done
};

// The automatic backups of one record file: one at the first start of each
// day, and one after every kChangesPerBackup changes written through the
// window. Each runs on a worker thread of its own (store/backup.h copies in
// small steps, so saves meanwhile wait only briefly): on a connection of its
// own beside the library worker, since a copy of a large file takes minutes
// and the window's requests must not queue behind it. The window thread only
// starts it and hears how it ended, by the finished signal. A backup that
// cannot be made harms nothing: the first failure and the first skip for want
// of space are each said once per run, in a message of style 48, and the
// program goes on.
class AutomaticBackups final : public QObject {
    Q_OBJECT

public:
    static constexpr int kChangesPerBackup = 50;

    AutomaticBackups(const std::string& recordFile, QObject* parent);
    // Stops a running backup and waits for its thread.
    ~AutomaticBackups() override;

    // For a library that is not a record file (one on a server): `make` makes
    // its backup on the backup's thread instead, nothing when today's was made
    // already and `onlyIfDue`; only the daily one, since this copy sees only
    // its own share of the changes.
    using Maker = std::function<std::optional<store::BackupResult>(
        bool onlyIfDue, const std::atomic<bool>* cancel)>;
    void makeWith(Maker make) { make_ = std::move(make); }

    void setSeams(store::BackupSeams seams) { seams_ = std::move(seams); }
    const store::BackupSeams& seams() const { return seams_; }

    // Switches the backups on (they are off until then) and starts today's
    // when none was made yet.
    void start();
    // One record stored, changed or deleted: every kChangesPerBackup-th starts
    // a backup (or one after the running one).
    void noteChange();
    // Stops a running backup, waits for its thread and drops a pending one.
    void cancelAndWait();
    // Stops a running backup and drops a pending one, then runs `then` on the
    // window's thread once no backup runs; none starts until it has run.
    void stopThen(std::function<void()> then);

    bool running() const { return worker_.joinable(); }
    int changesSinceBackup() const { return changes_; }

signals:
    void finished(const zembrel::main_window::BackupReport& report);

private:
    // With `onlyIfDue`, only when today's backup was not made yet.
    void launch(bool onlyIfDue = false);
    void ended(unsigned generation, const BackupReport& report);

    const std::string& recordFile_;
    store::BackupSeams seams_;
    Maker make_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    bool enabled_ = false;
    bool pending_ = false;
    bool saidFailure_ = false;
    bool saidSkip_ = false;
    int changes_ = 0;
    std::vector<std::function<void()>> afterStop_;
    // Which launch a report belongs to: reports of a cancelled one are dropped.
    unsigned generation_ = 0;
};

// The hook the window's write paths call once for every record they store,
// change or delete: counts it for the automatic backups of the window that is
// open, if any.
void NoteRecordChange();

} // namespace zembrel::main_window
