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
// when that name is taken). The copy of the record file that a restore keeps
// first is named the same way with "-before-restore" after the time. Only files
// named so are backups: the program deletes nothing else there, deletes backups
// only by the rotation below, and never gives a new backup a name that is
// taken.
//
// The folder is the user's alone: made with mode 0700 (a folder of the user's
// own that others may enter is closed), every file in it 0600. A folder that
// is a symbolic link, or not a folder of the user's own, is refused with
// Refused: nothing is read or written through it.
//
// A backup is a consistent copy made with the engine's online backup, a bounded
// number of pages at a time with the file's lock let go between steps, so that
// writers are never held back for long. It is built under a temporary hidden
// name, checked (quick_check, and the record count of the file it copies), and
// only then linked to its backup name: a bad or unfinished copy never carries a
// backup name. Failures throw StoreError and change nothing but the temporary
// file, which is removed. A backup copies whatever the file holds; what
// another tool added only keeps it from being restored (RestoreBackup).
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

// What rotation keeps: of each of the last kDailyBackups days that have any
// backup, its first and its newest; the newest of each of the last
// kWeeklyBackups weeks (Monday to Sunday) that have any; and every copy kept
// before a restore until it is kBeforeRestoreKept old (from then on it counts
// as a backup of its time).
inline constexpr int kDailyBackups = 7;
inline constexpr int kWeeklyBackups = 4;
inline constexpr std::chrono::days kBeforeRestoreKept{7};

struct BackupEntry {
    std::string path; // a file path
    LocalTime time;
    int sequence = 1;           // N of a "-N" name, for backups made within one second
    bool beforeRestore = false; // the copy a restore kept of the record file

    friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

// The record file's backups, oldest first; Refused for a folder that is not
// the user's own (see above).
std::vector<BackupEntry> ListBackups(const std::string& recordFile);

// The backups of a library that is not a record file, which the caller makes
// (exports of a library on a server): files named "<stem>-<time><ext>" (with
// "-before-restore" and "-N" as above) in `folder`, oldest first. Nothing
// when the folder is missing; Refused for one that is not the user's own.
std::vector<BackupEntry> ListBackupsNamed(const std::string& folder, const std::string& stem,
                                          const std::string& ext);

// A name for such a backup made at `time`, free now.
std::string FreeBackupName(const std::string& folder, const std::string& stem,
                           const std::string& ext, LocalTime time, bool beforeRestore);

// Of these backups, the ones rotation deletes at `now`: all but those it keeps.
std::vector<BackupEntry> BackupsToRemove(const std::vector<BackupEntry>& backups, LocalTime now);

// True when no backup was made on the current local day (a copy kept before a
// restore is none).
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

// A restore as it is asked for: the backup to put in place and the name the
// copy of the record file will take, for the question before it.
struct RestorePlan {
    std::string backup; // a file path
    // In the backup folder: "DuVidazo-<time>-before-restore.mdb" (numbered
    // when taken); empty when there is no record file to keep.
    std::string keptAs;
    LocalTime keptAt; // the time in that name
};

// Names what RestoreBackup will do, now; looks only at names, writes nothing.
RestorePlan PlanRestore(const std::string& recordFile, const std::string& backupFile,
                        const BackupSeams& seams);

struct RestoreResult {
    // What the record file held before, kept in the backup folder under the
    // plan's name (the next free number after it, should that be taken by
    // then): a checked copy, or when none can be made (a file that no longer
    // opens, a full disk), the file itself. Empty when there was no record
    // file.
    std::string previous;
    std::int64_t records = 0; // in the restored file
};

// Puts a backup in the record file's place: checks the backup (whole, and
// holding nothing this program does not make, else Refused naming it, see
// store/foreign_objects.h), first keeps what the record file holds (see
// RestoreResult::previous), copies the backup to a temporary name beside the
// record file, checks the copy the same way, and renames it over the record
// file in one step while holding the file's exclusive lock. Until that rename
// the record file is untouched; a failure throws StoreError and removes the
// temporary copy (one left by a restore that was killed goes at the next).
// Connections opened on the file before stay on the old file and must be
// opened again.
RestoreResult RestoreBackup(const std::string& recordFile, const RestorePlan& plan,
                            const BackupSeams& seams);
// With the plan of now.
RestoreResult RestoreBackup(const std::string& recordFile, const std::string& backupFile,
                            const BackupSeams& seams);

} // namespace zembrel::store
