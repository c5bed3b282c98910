#include "store/compaction.h"

#include "find/index.h"
#include "platform/private_files.h"
#include "store/connection.h"
#include "store/database_name.h"
#include "store/find_index_objects.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

namespace zembrel::store {
namespace {

namespace fs = std::filesystem;

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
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

StoreError fileError(const std::string& what, const std::error_code& ec) {
    return StoreError(SQLITE_CANTOPEN, what + ": " + ec.message());
}

// The permille of the whole that each stage ends at.
constexpr std::int64_t kBackedUp = 200;
constexpr std::int64_t kCopied = 450;
constexpr std::int64_t kIndexed = 850;
constexpr std::int64_t kAll = 1000;

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

// The tables whose rows the new file must hold exactly: all but the engine's
// own and the find index's, which is built anew.
std::vector<std::string> tablesToCompare(SQLite::Database& db) {
    std::vector<std::string> tables;
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
    while (query.executeStep()) {
        const std::string name = query.getColumn(0).getString();
        if (!IsFindIndexName(name))
            tables.push_back(name);
    }
    return tables;
}

bool sameValue(const SQLite::Column& x, const SQLite::Column& y) {
    const int type = x.getType();
    if (type != y.getType())
        return false;
    switch (type) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return x.getInt64() == y.getInt64();
    case SQLITE_FLOAT:
        // Bit for bit: a copy keeps every value as it was stored.
        return std::bit_cast<std::uint64_t>(x.getDouble()) ==
               std::bit_cast<std::uint64_t>(y.getDouble());
    default: {
        const void* p = x.getBlob();
        const int n = x.getBytes();
        const void* q = y.getBlob();
        return n == y.getBytes() && (n == 0 || std::memcmp(p, q, static_cast<std::size_t>(n)) == 0);
    }
    }
}

// Throws unless the copy holds every row of every table the source holds, in
// the same order with the same rowids (the find index and the title copy are
// keyed by them), and no table more. `rowDone` hears every row compared.
void requireSameRows(SQLite::Database& source, SQLite::Database& copy,
                     const std::function<void()>& rowDone) {
    const std::vector<std::string> tables = tablesToCompare(source);
    if (tables != tablesToCompare(copy))
        throw StoreError(SQLITE_CORRUPT, "the compacted copy holds other tables");
    for (const std::string& table : tables) {
        // Tables with rowids are read in rowid order by a plain scan, those
        // without in key order; the two keyed by the record's rowid compare
        // it too.
        std::string select = "SELECT * FROM " + quoted(table);
        if (table == kTableName || table == kTitleCopyTable)
            select = "SELECT rowid, * FROM " + quoted(table) + " ORDER BY rowid";
        SQLite::Statement a(source, select);
        SQLite::Statement b(copy, select);
        for (;;) {
            const bool more = a.executeStep();
            if (more != b.executeStep())
                throw StoreError(SQLITE_CORRUPT, "the compacted copy holds other rows in " + table);
            if (!more)
                break;
            for (int column = 0; column < a.getColumnCount(); ++column) {
                if (!sameValue(a.getColumn(column), b.getColumn(column)))
                    throw StoreError(SQLITE_CORRUPT,
                                     "the compacted copy holds other rows in " + table);
            }
            if (rowDone)
                rowDone();
        }
    }
}

void requireIntegrity(SQLite::Database& db) {
    SQLite::Statement check(db, "PRAGMA integrity_check");
    std::string problems;
    while (check.executeStep()) {
        const std::string line = TextOf(check.getColumn(0));
        if (line != "ok")
            problems += (problems.empty() ? "" : "; ") + line;
    }
    if (!problems.empty())
        throw StoreError(SQLITE_CORRUPT, "the compacted copy is damaged: " + problems);
}

// Builds the copy at `tempName` (an empty file made for it) in pages of
// result.pageSize, with the find index anew in a file of this program, and
// checks it against the record file that `guard` holds still.
void buildCheckedCopy(const std::string& recordFile, const std::string& tempName, bool ours,
                      SQLite::Database& guard, CompactionResult& result,
                      const std::function<void(std::int64_t)>& tell) {
    {
        const std::unique_ptr<SQLite::Database> copier =
            OpenRecordFile(recordFile, Access::ReadOnly);
        Guarded([&] {
            // The output is synced as the file is (synchronous = FULL).
            copier->exec("PRAGMA page_size = " + std::to_string(result.pageSize));
            SQLite::Statement vacuum(*copier, "VACUUM INTO ?");
            vacuum.bind(1, tempName);
            vacuum.exec();
        });
    }
    tell(kCopied);
    if (ours) {
        find::UpdateFindIndex(tempName, [&](std::int64_t done, std::int64_t total) {
            tell(kCopied + (total > 0 ? (kIndexed - kCopied) * done / total : 0));
            return true;
        });
    }
    tell(kIndexed);
    {
        const std::unique_ptr<SQLite::Database> copy = OpenRecordFile(tempName, Access::ReadOnly);
        Guarded([&] {
            copy->exec("BEGIN");
            requireIntegrity(*copy);
            if (copy->execAndGet("PRAGMA page_size").getInt() != result.pageSize)
                throw StoreError(SQLITE_CORRUPT, "the compacted copy has other pages");
            const std::int64_t records =
                guard.execAndGet(R"(SELECT count(*) FROM "Zembrel")").getInt64();
            std::int64_t rows = 0;
            requireSameRows(guard, *copy, [&] {
                if (++rows % 4096 == 0 && records > 0)
                    tell(kIndexed + std::min<std::int64_t>((kAll - kIndexed) * rows / records,
                                                           kAll - kIndexed));
            });
            result.records = records;
            copy->exec("COMMIT");
        });
    }
}

} // namespace

CompactionResult
CompactRecordFile(const std::string& recordFile, const BackupSeams& seams,
                  const std::function<void(std::int64_t done, std::int64_t total)>& progress) {
    const std::function<void(std::int64_t)> tell = [&](std::int64_t permille) {
        if (progress)
            progress(permille, kAll);
    };
    const DatabaseName name = SplitDatabaseName(recordFile);
    const fs::path file = toPath(name.file);
    CompactionResult result;

    // Writers are kept out from before the backup until the swap, so that
    // the backup, the copy and the file hold the same.
    const std::unique_ptr<SQLite::Database> guard = OpenRecordFile(recordFile);
    Guarded([&] {
        guard->exec("BEGIN IMMEDIATE");
        if (guard->execAndGet("PRAGMA journal_mode").getString() == "wal")
            throw Refused("a record file in WAL mode is not compacted");
    });
    struct Rollback {
        SQLite::Database& db;
        ~Rollback() {
            try {
                db.exec("ROLLBACK");
            } catch (const SQLite::Exception&) {
            }
        }
    } rollback{*guard};
    // A damaged file is refused before anything is written.
    Guarded([&] {
        SQLite::Statement check(*guard, "PRAGMA quick_check");
        while (check.executeStep()) {
            if (TextOf(check.getColumn(0)) != "ok")
                throw StoreError(SQLITE_CORRUPT,
                                 "database disk image is malformed: " + TextOf(check.getColumn(0)));
        }
    });
    const bool ours = Guarded([&] { return HasTitleCopyObjects(*guard); });
    result.pageSize =
        ours ? kPageSize : Guarded([&] { return guard->execAndGet("PRAGMA page_size").getInt(); });
    std::error_code ec;
    result.before = fs::file_size(file, ec);
    if (ec)
        throw fileError("unable to read the record file's size", ec);

    tell(0);
    {
        BackupControl control;
        // The guard's write lock is this thread's own: the backup reads.
        const BackupResult backup = MakeBackup(recordFile, seams, control);
        if (backup.outcome != BackupOutcome::Made)
            throw StoreError(SQLITE_FULL, "too little free space for the backup and the copy");
        result.backup = backup.path;
    }
    tell(kBackedUp);

    // A copy left by a compaction that was killed goes first.
    const std::string prefix = fromPath(file.filename()) + kCompactMark;
    for (const auto& entry : fs::directory_iterator(
             file.parent_path().empty() ? fs::path(".") : file.parent_path(), ec)) {
        if (fromPath(entry.path().filename()).starts_with(prefix))
            removeQuietly(entry.path());
    }
    const std::string suffix = kCompactMark + randomHex();
    const fs::path temp = toPath(name.file + suffix);
    const std::string tempName = name.withSuffix(suffix);
    try {
        // The user's alone whatever the umask; the engine writes into it.
        if (const std::error_code made = platform::CreatePrivateFile(name.file + suffix))
            throw StoreError(SQLITE_CANTOPEN,
                             "unable to create the compacted copy: " + made.message());
        buildCheckedCopy(recordFile, tempName, ours, *guard, result, tell);
        // One step: the record file is the old one or the new one, whole.
        fs::rename(temp, file, ec);
        if (ec)
            throw fileError("unable to put the compacted copy in place", ec);
    } catch (...) {
        removeQuietly(temp);
        removeQuietly(toPath(name.file + suffix + "-journal"));
        throw;
    }
    result.after = fs::file_size(file, ec);
    tell(kAll);
    return result;
}

} // namespace zembrel::store
