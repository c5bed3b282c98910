#include "store/backup.h"

#include "platform/private_files.h"
#include "store/connection.h"
#include "store/database_file.h"
#include "store/database_name.h"
#include "store/foreign_objects.h"
#include "store/store_error.h"
#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

namespace zembrel::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// How long a backup keeps trying while writers hold the file.
constexpr auto kBusyGiveUp = seconds(60);

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

StoreError fileError(const std::string& what, const std::error_code& ec) {
    int code = SQLITE_IOERR;
    if (ec == std::errc::no_space_on_device)
        code = SQLITE_FULL;
    else if (ec == std::errc::permission_denied || ec == std::errc::read_only_file_system ||
             ec == std::errc::operation_not_permitted || ec == std::errc::no_such_file_or_directory)
        code = SQLITE_CANTOPEN;
    return StoreError(code, what + ": " + ec.message());
}

// The engine's name for another file, opened the way `like` is: a plain path,
// or a URI with the same query.
std::string engineName(const DatabaseName& like, const fs::path& file) {
    std::string path = fromPath(file);
    if (!like.isUri())
        return path;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += kHex[byte >> 4];
            uri += kHex[byte & 15];
        }
    }
    return uri + like.uriQuery;
}

LocalTime systemNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    const sys_days day = year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
    return LocalTime{day.time_since_epoch() + hours{tm.tm_hour} + minutes{tm.tm_min} +
                     seconds{tm.tm_sec}};
}

// "2026-12-22-084012"
std::string stamp(LocalTime time) {
    const auto day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss clock{time - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u-%02d%02d%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The time a stamp names, when `text` is exactly a stamp.
std::optional<LocalTime> parseStamp(std::string_view text) {
    if (text.size() != 17 || text[4] != '-' || text[7] != '-' || text[10] != '-')
        return std::nullopt;
    const int y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const int h = digitsAt(text, 11, 2), mi = digitsAt(text, 13, 2), s = digitsAt(text, 15, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (!date.ok())
        return std::nullopt;
    return LocalTime{sys_days(date).time_since_epoch() + hours{h} + minutes{mi} + seconds{s}};
}

struct FileNameParts {
    std::string stem; // "DuVidazo"
    std::string ext;  // ".mdb"
};

FileNameParts partsOf(const fs::path& file) {
    return {fromPath(file.stem()), fromPath(file.extension())};
}

// What the name of the copy a restore keeps carries after the time.
constexpr std::string_view kBeforeRestore = "-before-restore";

struct BackupName {
    LocalTime time;
    int sequence = 1;
    bool beforeRestore = false;
};

// The time of a backup named for this record file; nothing for any other name.
std::optional<BackupName> backupName(const std::string& name, const FileNameParts& parts) {
    const std::string prefix = parts.stem + "-";
    if (name.size() < prefix.size() + 17 + parts.ext.size() || !name.starts_with(prefix) ||
        !name.ends_with(parts.ext))
        return std::nullopt;
    const std::string_view middle = std::string_view(name).substr(
        prefix.size(), name.size() - prefix.size() - parts.ext.size());
    const std::optional<LocalTime> time = parseStamp(middle.substr(0, 17));
    if (!time)
        return std::nullopt;
    std::string_view rest = middle.substr(17);
    const bool beforeRestore = rest.starts_with(kBeforeRestore);
    if (beforeRestore)
        rest.remove_prefix(kBeforeRestore.size());
    if (rest.empty())
        return BackupName{*time, 1, beforeRestore};
    // "-N", N from 2 on.
    const int sequence = rest.size() < 2 || rest.size() > 4 || rest[0] != '-' || rest[1] == '0'
                             ? -1
                             : digitsAt(rest, 1, rest.size() - 1);
    if (sequence < 2)
        return std::nullopt;
    return BackupName{*time, sequence, beforeRestore};
}

fs::path backupFolderOf(const fs::path& file) {
    fs::path folder = file;
    folder += ".backups";
    return folder;
}

std::string randomHex() {
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%06x",
                  std::uniform_int_distribution<unsigned>(0, 0xFFFFFF)(random));
    return text;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// What a temporary copy of this record file is named like; a copy left by a
// process that was killed is removed by the next backup.
std::string partialMark() {
    return ".partial-";
}

void removeStalePartials(const fs::path& folder, const FileNameParts& parts) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = fromPath(entry.path().filename());
        if (name.starts_with("." + parts.stem + "-") &&
            name.find(partialMark()) != std::string::npos)
            removeQuietly(entry.path());
    }
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

Connection openTarget(const std::string& name) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK)
        throw StoreError(rc & 0xFF, raw ? sqlite3_errmsg(raw) : "out of memory");
    // The copy is checked before it counts, so it needs no journal; the full
    // sync at its end makes it durable before it is given its name.
    char* error = nullptr;
    if (sqlite3_exec(db.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL", nullptr,
                     nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "";
        sqlite3_free(error);
        throw StoreError(sqlite3_errcode(db.get()) & 0xFF, text);
    }
    return db;
}

// Whether the file's title copy agrees with its table, in a read of its own.
bool agrees(SQLite::Database& db) {
    db.exec("BEGIN");
    try {
        const bool result = TitleIndexState(db) == TitleCopy::Agrees;
        db.exec("COMMIT");
        return result;
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
}

std::int64_t countIn(SQLite::Database& db, bool indexed) {
    if (indexed)
        return TitleCount(db);
    return db.execAndGet(R"(SELECT count(*) FROM "Zembrel")").getInt64();
}

// Steps of the copy between two syncs of it. Every step: a save's sync of the
// record file otherwise waits for the file system to write out the copy's
// unwritten pages too (a second at 8 steps, against 1 ms at one).
constexpr int kStepsPerSync = 1;

void syncFile(sqlite3* db) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return;
    if (const int rc = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL); rc != SQLITE_OK)
        throw StoreError(rc & 0xFF, sqlite3_errstr(rc));
}

bool busy(int code) {
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
}

struct Copied {
    bool cancelled = false;
    std::int64_t records = 0; // in the source, in the state copied
};

// Copies `source` into the new file `target` with the online backup. Between
// steps no lock is held; a write by another connection then makes the engine
// start the copy again. The last step runs inside a read transaction that also
// counts the records, so the count belongs to the state copied.
Copied copyDatabase(const std::string& source, const std::string& target,
                    const BackupControl& control) {
    return Guarded([&] {
        const std::unique_ptr<SQLite::Database> opened = OpenRecordFile(source, Access::ReadOnly);
        SQLite::Database& src = *opened;
        // Whether the title copy's count can be trusted, looked at once: should
        // it stop agreeing meanwhile, the copy's check below fails the backup.
        const bool indexed = agrees(src);
        Connection dst = openTarget(target);
        sqlite3_backup* backup = sqlite3_backup_init(dst.get(), "main", src.getHandle(), "main");
        if (!backup)
            throw StoreError(sqlite3_errcode(dst.get()) & 0xFF, sqlite3_errmsg(dst.get()));
        struct Finisher {
            sqlite3_backup*& b;
            ~Finisher() {
                if (b)
                    sqlite3_backup_finish(b);
            }
        } finisher{backup};

        const int pages = std::max(1, control.pagesPerStep);
        bool measured = false; // after a first step: sqlite3_backup_remaining is known
        auto busySince = steady_clock::time_point::max();
        int unsynced = 0;
        Copied copied;
        for (;;) {
            if (control.cancel && control.cancel->load()) {
                copied.cancelled = true;
                return copied;
            }
            const bool last = measured && sqlite3_backup_remaining(backup) <= pages;
            int rc = SQLITE_OK;
            if (last) {
                try {
                    src.exec("BEGIN");
                    copied.records = countIn(src, indexed);
                } catch (const SQLite::Exception& e) {
                    src.exec("ROLLBACK");
                    if (!busy(e.getErrorCode()))
                        throw;
                    rc = SQLITE_BUSY;
                }
            }
            if (rc == SQLITE_OK)
                rc = sqlite3_backup_step(backup, measured ? pages : 0);
            if (last && src.getHandle() && sqlite3_get_autocommit(src.getHandle()) == 0)
                src.exec("COMMIT");
            measured = true;
            if (rc == SQLITE_DONE && last)
                break;
            if (rc == SQLITE_OK && ++unsynced >= kStepsPerSync) {
                // Little unwritten data may pile up: a writer's sync of the
                // record file must not wait for a flush of the copy.
                unsynced = 0;
                syncFile(dst.get());
            }
            if (rc == SQLITE_OK || rc == SQLITE_DONE) {
                busySince = steady_clock::time_point::max();
                continue;
            }
            if (busy(rc)) {
                const auto now = steady_clock::now();
                if (busySince == steady_clock::time_point::max())
                    busySince = now;
                else if (now - busySince > kBusyGiveUp)
                    throw StoreError(rc & 0xFF, "the record file stayed busy: " +
                                                    std::string(sqlite3_errstr(rc)));
                std::this_thread::sleep_for(milliseconds(1));
                continue;
            }
            const std::string detail = sqlite3_errmsg(dst.get());
            throw StoreError(rc & 0xFF, std::string(sqlite3_errstr(rc)) +
                                            (detail == sqlite3_errstr(rc) ? "" : ": " + detail));
        }
        const int rc = sqlite3_backup_finish(backup);
        backup = nullptr;
        if (rc != SQLITE_OK)
            throw StoreError(rc & 0xFF, sqlite3_errmsg(dst.get()));
        sqlite3* handle = dst.release();
        if (const int closed = sqlite3_close(handle); closed != SQLITE_OK) {
            const std::string text = sqlite3_errmsg(handle);
            sqlite3_close_v2(handle);
            throw StoreError(closed & 0xFF, text);
        }
        return copied;
    });
}

// A copy counts only when the engine finds it whole and it holds as many
// records as the file did.
void checkCopy(const std::string& name, std::int64_t records) {
    Guarded([&] {
        const std::unique_ptr<SQLite::Database> opened = OpenRecordFile(name, Access::ReadOnly);
        SQLite::Database& db = *opened;
        SQLite::Statement check(db, "PRAGMA quick_check");
        std::string problems;
        while (check.executeStep()) {
            const std::string line = check.getColumn(0).getString();
            if (line != "ok")
                problems += (problems.empty() ? "" : "; ") + line;
        }
        if (!problems.empty())
            throw StoreError(SQLITE_CORRUPT, "the copy is damaged: " + problems);
        const std::int64_t found = countIn(db, false);
        if (found != records)
            throw StoreError(SQLITE_CORRUPT, "the copy holds " + std::to_string(found) +
                                                 " records instead of " + std::to_string(records));
    });
}

// "<base>.ext" for n = 1, else "<base>-<n>.ext".
std::string numbered(const std::string& base, int n, const std::string& ext) {
    std::string name = base;
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    name += ext;
    return name;
}

// Links the checked copy to a free name made of `base`, `-N` and the extension;
// never replaces a file.
fs::path linkIntoPlace(const fs::path& temp, const fs::path& folder, const std::string& base,
                       const std::string& ext) {
    for (int n = 1; n < 1000; ++n) {
        fs::path target = folder / toPath(numbered(base, n, ext));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec)))
            continue;
        fs::create_hard_link(temp, target, ec);
        if (!ec)
            return target;
        if (fs::exists(fs::symlink_status(target)))
            continue;
        // A file system without hard links.
        fs::rename(temp, target, ec);
        if (!ec)
            return target;
        throw fileError("unable to name the backup", ec);
    }
    throw StoreError(SQLITE_CANTOPEN, "unable to name the backup: every name is taken");
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    const bool same = fs::equivalent(toPath(a), toPath(b), ec);
    return !ec && same;
}

// Throws when something else than a folder of this user's own stands where
// the backup folder belongs: nothing is read or written through a link or in
// another user's folder (Refused), for another user who may write beside the
// record file could otherwise receive every backup, or hand over one of
// theirs to be restored.
void requireOwnFolder(const fs::path& folder) {
    const std::string name = "备份文件夹“" + fromPath(folder) + "”";
    switch (platform::LookAt(fromPath(folder))) {
    case platform::Standing::Link:
        throw Refused(name + "是符号链接，Zembrel 不经过链接读写备份。");
    case platform::Standing::NotOwn:
        throw Refused(name + "不属于你，Zembrel 不在别人的文件夹里读写备份。");
    case platform::Standing::OwnFile:
    case platform::Standing::Special:
        throw StoreError(SQLITE_CANTOPEN, name + "不是文件夹，Zembrel 无法在那里保存备份。");
    case platform::Standing::Missing:
    case platform::Standing::OwnFolder:
        break;
    }
}

// The backup folder, made with mode 0700 when missing and closed to others
// when they may enter it.
fs::path createBackupFolder(const fs::path& file) {
    fs::path folder = backupFolderOf(file);
    if (const std::error_code ec = platform::KeepPrivateFolder(fromPath(folder))) {
        requireOwnFolder(folder);
        throw fileError("unable to create the backup folder " + fromPath(folder), ec);
    }
    return folder;
}

// A new empty file of mode 0600 under the name the engine will open.
void createPrivately(const fs::path& path) {
    if (const std::error_code ec = platform::CreatePrivateFile(fromPath(path)))
        throw fileError("unable to create " + fromPath(path), ec);
}

} // namespace

BackupSeams SystemBackupSeams() {
    BackupSeams seams;
    seams.now = systemNow;
    seams.freeBytes = [](const std::string& folder) -> std::optional<std::uintmax_t> {
        std::error_code ec;
        const fs::space_info space = fs::space(toPath(folder), ec);
        if (ec)
            return std::nullopt;
        return space.available;
    };
    return seams;
}

std::string BackupFolder(const std::string& recordFile) {
    return fromPath(backupFolderOf(toPath(SplitDatabaseName(recordFile).file)));
}

namespace {

std::vector<BackupEntry> backupsIn(const fs::path& folder, const FileNameParts& parts) {
    requireOwnFolder(folder);
    std::vector<BackupEntry> backups;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_symlink(ec) || !entry.is_regular_file(ec))
            continue;
        if (const auto named = backupName(fromPath(entry.path().filename()), parts))
            backups.push_back(
                {fromPath(entry.path()), named->time, named->sequence, named->beforeRestore});
    }
    // Within one second: backups before the copy a restore kept after them.
    std::sort(backups.begin(), backups.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return std::tie(a.time, a.beforeRestore, a.sequence) <
               std::tie(b.time, b.beforeRestore, b.sequence);
    });
    return backups;
}

} // namespace

std::vector<BackupEntry> ListBackups(const std::string& recordFile) {
    const fs::path file = toPath(SplitDatabaseName(recordFile).file);
    return backupsIn(backupFolderOf(file), partsOf(file));
}

std::vector<BackupEntry> ListBackupsNamed(const std::string& folder, const std::string& stem,
                                          const std::string& ext) {
    return backupsIn(toPath(folder), {stem, ext});
}

std::vector<BackupEntry> BackupsToRemove(const std::vector<BackupEntry>& backups, LocalTime now) {
    std::vector<BackupEntry> newestFirst = backups;
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](const BackupEntry& a, const BackupEntry& b) {
                  return std::tie(a.time, a.beforeRestore, a.sequence) >
                         std::tie(b.time, b.beforeRestore, b.sequence);
              });
    std::set<std::string> kept;
    // Each kept day's newest is met first; its first is the last one met.
    std::map<std::int64_t, std::string> firstOfDay;
    std::set<std::int64_t> weeklySeen;
    for (const BackupEntry& entry : newestFirst) {
        if (entry.beforeRestore && now - entry.time < kBeforeRestoreKept) {
            kept.insert(entry.path);
            continue;
        }
        const local_days day = floor<days>(entry.time);
        const local_days monday = day - (weekday{day} - Monday);
        const std::int64_t dayKey = day.time_since_epoch().count();
        const std::int64_t weekKey = monday.time_since_epoch().count();
        if (!firstOfDay.contains(dayKey) && firstOfDay.size() < std::size_t(kDailyBackups))
            kept.insert(entry.path);
        if (firstOfDay.contains(dayKey) || firstOfDay.size() < std::size_t(kDailyBackups))
            firstOfDay[dayKey] = entry.path;
        if (!weeklySeen.contains(weekKey) && weeklySeen.size() < std::size_t(kWeeklyBackups)) {
            weeklySeen.insert(weekKey);
            kept.insert(entry.path);
        }
    }
    for (const auto& [day, path] : firstOfDay)
        kept.insert(path);
    std::vector<BackupEntry> removed;
    for (const BackupEntry& entry : backups) {
        if (!kept.contains(entry.path))
            removed.push_back(entry);
    }
    return removed;
}

bool DailyBackupDue(const std::string& recordFile, const BackupSeams& seams) {
    const LocalTime now = seams.now ? seams.now() : systemNow();
    const local_days today = floor<days>(now);
    for (const BackupEntry& entry : ListBackups(recordFile)) {
        if (!entry.beforeRestore && floor<days>(entry.time) == today)
            return false;
    }
    return true;
}

std::int64_t CountRecords(const std::string& file) {
    return Guarded([&] {
        const std::unique_ptr<SQLite::Database> db = OpenRecordFile(file, Access::ReadOnly);
        db->exec("BEGIN");
        const std::int64_t count = countIn(*db, TitleIndexState(*db) == TitleCopy::Agrees);
        db->exec("COMMIT");
        return count;
    });
}

namespace {

LocalTime nowOf(const BackupSeams& seams) {
    return seams.now ? seams.now() : systemNow();
}

// The first free name of `base`, `-N` and the extension in the folder.
fs::path firstFreeName(const fs::path& folder, const std::string& base, const std::string& ext) {
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = folder / toPath(numbered(base, n, ext));
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
    throw StoreError(SQLITE_CANTOPEN, "unable to name the backup: every name is taken");
}

// A checked copy of the record file under the first free name made of
// `base` (see MakeBackup), then the rotation.
BackupResult makeCopy(const std::string& recordFile, const BackupSeams& seams,
                      const BackupControl& control, const std::string& base) {
    const DatabaseName name = SplitDatabaseName(recordFile);
    const fs::path file = toPath(name.file);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        throw fileError("unable to read the record file " + name.file, ec);
    const fs::path folder = createBackupFolder(file);
    if (seams.freeBytes) {
        const std::optional<std::uintmax_t> free = seams.freeBytes(fromPath(folder));
        if (free && (*free < size || *free - size < 2 * size))
            return BackupResult{BackupOutcome::Skipped, {}, 0, {}};
    }
    const FileNameParts parts = partsOf(file);
    removeStalePartials(folder, parts);

    const fs::path temp = folder / toPath("." + base + partialMark() + randomHex() + parts.ext);
    BackupResult result;
    try {
        createPrivately(temp);
        const Copied copied = copyDatabase(recordFile, engineName(name, temp), control);
        if (copied.cancelled) {
            removeQuietly(temp);
            return BackupResult{BackupOutcome::Cancelled, {}, 0, {}};
        }
        checkCopy(engineName(name, temp), copied.records);
        result.path = fromPath(linkIntoPlace(temp, folder, base, parts.ext));
        result.records = copied.records;
        removeQuietly(temp);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
    result.outcome = BackupOutcome::Made;

    for (const BackupEntry& old : BackupsToRemove(ListBackups(recordFile), nowOf(seams))) {
        if (sameFile(old.path, result.path) || sameFile(old.path, control.keep))
            continue;
        if (fs::remove(toPath(old.path), ec))
            result.removed.push_back(old.path);
    }
    return result;
}

std::string stemOf(const std::string& recordFile) {
    return partsOf(toPath(SplitDatabaseName(recordFile).file)).stem;
}

std::string keptBase(const std::string& recordFile, LocalTime time) {
    return stemOf(recordFile) + "-" + stamp(time) + std::string(kBeforeRestore);
}

} // namespace

BackupResult MakeBackup(const std::string& recordFile, const BackupSeams& seams,
                        const BackupControl& control) {
    return makeCopy(recordFile, seams, control, stemOf(recordFile) + "-" + stamp(nowOf(seams)));
}

namespace {

// Keeps what the record file holds before a restore, under a name of its own
// made from `time`: a checked copy, or when none can be made (a file that no
// longer opens, no room for a copy), the file itself by a second name (which
// keeps the file's own mode: the folder is the user's alone), or copied where
// the file system has no links.
std::string keepPrevious(const std::string& recordFile, const fs::path& file,
                         const std::string& restoring, LocalTime time, const BackupSeams& seams) {
    const std::string base = keptBase(recordFile, time);
    try {
        BackupControl control;
        control.keep = restoring;
        const BackupResult made = makeCopy(recordFile, seams, control, base);
        if (made.outcome == BackupOutcome::Made)
            return made.path;
    } catch (const Refused&) {
        throw; // nothing may be written in the folder
    } catch (const StoreError&) {
        // A file that no longer opens, or no room for a copy: keep it by name.
    }
    const fs::path folder = createBackupFolder(file);
    const FileNameParts parts = partsOf(file);
    for (int n = 1; n < 1000; ++n) {
        const fs::path aside = folder / toPath(numbered(base, n, parts.ext));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(aside, ec)))
            continue;
        fs::create_hard_link(file, aside, ec);
        if (ec)
            ec = platform::CopyToPrivateFile(fromPath(file), fromPath(aside));
        if (ec) {
            removeQuietly(aside);
            throw fileError("unable to keep the record file before the restore", ec);
        }
        return fromPath(aside);
    }
    throw StoreError(SQLITE_CANTOPEN, "unable to keep the record file: every name is taken");
}

// A file beside the record file that belongs to its engine state, moved into
// the backup folder beside the kept file so that it never meets the restored
// one.
void moveAside(const fs::path& companion, const fs::path& target) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(companion, ec)))
        return;
    fs::rename(companion, target, ec);
    if (ec)
        throw fileError("unable to move " + fromPath(companion) + " aside", ec);
}

// Renames the checked copy over the record file while holding its exclusive
// lock, so that no write of another connection falls between.
void swapIntoPlace(const std::string& recordFile, const fs::path& file, const fs::path& temp,
                   const std::string& kept) {
    std::unique_ptr<SQLite::Database> old;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
        try {
            Guarded([&] {
                old = OpenRecordFile(recordFile);
                // Rolls back an interrupted write first, as every open for
                // writing does.
                old->exec("BEGIN EXCLUSIVE");
                if (old->execAndGet("PRAGMA journal_mode").getString() == "wal")
                    throw StoreError(SQLITE_ERROR, "a record file in WAL mode is not replaced");
            });
        } catch (const StoreError& e) {
            const int code = e.code() & 0xFF;
            if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT)
                throw;
            // A file that is no database: its journal must not meet the
            // restored file.
            old.reset();
            fs::path journal = file;
            journal += "-journal";
            fs::path keptJournal = toPath(kept);
            keptJournal += "-journal";
            moveAside(journal, keptJournal);
        }
    }
    fs::rename(temp, file, ec);
    if (old) {
        try {
            old->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
    }
    if (ec)
        throw fileError("unable to put the backup in place", ec);
}

// Refuses a backup, or the copy of one about to be put in place, that holds
// what the program does not make (foreign_objects.h).
void requireRestorable(const std::string& name) {
    Guarded([&] {
        const std::unique_ptr<SQLite::Database> db = OpenRecordFile(name, Access::ReadOnly);
        db->exec("BEGIN");
        const std::optional<std::string> hazard = RestoreHazard(*db);
        db->exec("COMMIT");
        if (hazard)
            throw Refused(*hazard);
    });
}

} // namespace

RestorePlan PlanRestore(const std::string& recordFile, const std::string& backupFile,
                        const BackupSeams& seams) {
    RestorePlan plan;
    plan.backup = backupFile;
    plan.keptAt = nowOf(seams);
    const fs::path file = toPath(SplitDatabaseName(recordFile).file);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec)))
        plan.keptAs = fromPath(firstFreeName(backupFolderOf(file),
                                             keptBase(recordFile, plan.keptAt), partsOf(file).ext));
    return plan;
}

RestoreResult RestoreBackup(const std::string& recordFile, const RestorePlan& plan,
                            const BackupSeams& seams) {
    const DatabaseName name = SplitDatabaseName(recordFile);
    const fs::path file = toPath(name.file);
    requireOwnFolder(backupFolderOf(file));
    const std::string backupName = engineName(name, toPath(plan.backup));
    // The backup must be whole, and hold nothing the program does not make,
    // before anything else is done.
    checkCopy(backupName, CountRecords(backupName));
    requireRestorable(backupName);

    RestoreResult result;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec)))
        result.previous = keepPrevious(recordFile, file, plan.backup, plan.keptAt, seams);

    // A copy left by a restore that was killed goes first.
    const std::string restorePrefix = fromPath(file.filename()) + kRestoreMark;
    for (const auto& entry : fs::directory_iterator(
             file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec)) {
        if (fromPath(entry.path().filename()).starts_with(restorePrefix))
            removeQuietly(entry.path());
    }
    fs::path temp = file;
    temp += kRestoreMark + randomHex();
    try {
        createPrivately(temp);
        const Copied copied = copyDatabase(backupName, engineName(name, temp), {});
        checkCopy(engineName(name, temp), copied.records);
        requireRestorable(engineName(name, temp));
        swapIntoPlace(recordFile, file, temp, result.previous);
        result.records = copied.records;
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
    return result;
}

RestoreResult RestoreBackup(const std::string& recordFile, const std::string& backupFile,
                            const BackupSeams& seams) {
    return RestoreBackup(recordFile, PlanRestore(recordFile, backupFile, seams), seams);
}

std::string FreeBackupName(const std::string& folder, const std::string& stem,
                           const std::string& ext, LocalTime time, bool beforeRestore) {
    const std::string base =
        stem + "-" + stamp(time) + (beforeRestore ? std::string(kBeforeRestore) : std::string());
    return fromPath(firstFreeName(toPath(folder), base, ext));
}

} // namespace zembrel::store
