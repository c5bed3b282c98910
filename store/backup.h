#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Backups of the record file and restoring one. Backups live in a folder beside
// the file (DuVidazo.mdb.backups/), named by the local date and time they were
// made: "DuVidazo-2026-12-22-084012.mdb" (a "-2", "-3" ... before the extension
// when that name is taken). Only files named so are backups: the program deletes
// nothing else there, and deletes backups only by the rotation below.
//
// A backup is a consistent copy made with the engine's online backup, a bounded
// number of pages at a time with the file's lock let go between steps, so that
// writers are never held back for long. It is built under a temporary hidden
// name, checked (quick_check, and the record count of the file it copies), and
// only then linked to its backup name: a bad or unfinished copy never carries a
// backup name. Failures throw StoreError and change nothing but the temporary
// file, which is removed.
//
// Every name may be an engine URI ("file:/dir/DuVidazo.mdb?vfs=name"); the
// copies are then opened with the same query.
namespace zembrel::store {

// The local wall-clock time, to the second.
using LocalTime = std::chrono::local_seconds;

// What a backup asks of the world, replaceable in tests.
struct BackupSeams {
    // Now, in local time.
    std::function<LocalTime()> now;
    // The bytes free for this program on the disk that holds `folder`; nothing
    // when that cannot be told (the backup then goes ahead).
    std::function<std::optional<std::uintmax_t>(const std::string& folder)> freeBytes;
};

// The system clock and the file system's free space.
BackupSeams SystemBackupSeams();

// The folder of the record file's backups (a file path, not a URI).
std::string BackupFolder(const std::string& recordFile);

// How many copies rotation keeps: the newest of each of the last kDailyBackups
// days that have any, and the newest of each of the last kWeeklyBackups weeks
// (Monday to Sunday) that have any.
inline constexpr int kDailyBackups = 7;
inline constexpr int kWeeklyBackups = 4;

struct BackupEntry {
    std::string path; // a file path
    LocalTime time;
    int sequence = 1; // N of a "-N" name, for backups made within one second

    friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

// The record file's backups, oldest first.
std::vector<BackupEntry> ListBackups(const std::string& recordFile);

// Of these backups, the ones rotation deletes: all but those it keeps.
std::vector<BackupEntry> BackupsToRemove(const std::vector<BackupEntry>& backups);

// True when no backup was made on the current local day.
bool DailyBackupDue(const std::string& recordFile, const BackupSeams& seams);

// The number of records in a record file or a backup, read-only.
std::int64_t CountRecords(const std::string& file);

struct BackupControl {
    // Set from another thread to stop a backup between two steps.
    const std::atomic<bool>* cancel = nullptr;
    // Pages copied per step, while the file's shared lock is held.
    int pagesPerStep = 256;
    // A backup that rotation must keep whatever its age (the one being restored).
    std::string keep;
};

enum class BackupOutcome {
    Made,      // a checked copy carries a backup name
    Skipped,   // the copy would leave too little free space; nothing was written
    Cancelled, // stopped on request; nothing was kept
};

struct BackupResult {
    BackupOutcome outcome = BackupOutcome::Skipped;
    std::string path; // the new backup (Made)
    std::int64_t records = 0;
    std::vector<std::string> removed; // backups rotation deleted
};

// Makes a backup of the record file unless it would leave less free space on
// the backup folder's disk than twice the file's size; then rotates the
// backups. Creates the backup folder when missing.
BackupResult MakeBackup(const std::string& recordFile, const BackupSeams& seams,
                        const BackupControl& control = {});

struct RestoreResult {
    // What the record file held before: a backup, or when none could be made
    // (a file that no longer opens, a full disk), the file itself kept under
    // "<backup name>-before-restore" in the backup folder, which rotation never
    // deletes. Empty when there was no record file.
    std::string previous;
    std::int64_t records = 0; // in the restored file
};

// Puts a backup in the record file's place: checks the backup, first keeps what
// the record file holds (see RestoreResult::previous), copies the backup to a
// temporary name beside the record file, checks the copy, and renames it over
// the record file in one step while holding the file's exclusive lock. Until
// that rename the record file is untouched; a failure throws StoreError and
// removes the temporary copy (one left by a restore that was killed goes at the
// next). Connections opened on the file before stay on the old file and must
// be opened again.
RestoreResult RestoreBackup(const std::string& recordFile, const std::string& backupFile,
                            const BackupSeams& seams);

} // namespace zembrel::store
