/*
 * Creates record files, checks existing ones and offers the session's record operations as single
 * calls by path. Creation builds the database under a temporary name and gives it the real name
 * only after the connection has closed. The checks open connections of their own, the second
 * building on the first. Each record operation tests the table name, opens a LibrarySession for
 * the one call and lets it close; listing titles and finding the seed also go through inOneRead,
 * which brackets the work with beginRead and endRead.
 */
#include "store/record_store.h"

#include "find/index.h"
#include "platform/private_files.h"
#include "store/connection.h"
#include "store/database_name.h"
#include "store/history.h"
#include "store/library_session.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/statements.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/trash.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>

namespace zembrel::store {
namespace {

namespace fs = std::filesystem;

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A random suffix for the file that is built before it is linked into place.
std::string temporarySuffix() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    return ".new-" + std::to_string(digits(random));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

StoreError nameTaken(const std::string& path) {
    return StoreError(SQLITE_CANTOPEN,
                      "unable to create database file, the name is taken: " + path);
}

// A session on the file for one call, within one read.
template <typename Work> auto inOneRead(const std::string& path, Work&& work) {
    LibrarySession session(path);
    session.beginRead();
    // Declared after the session, so endRead runs before the session closes, also when work
    // throws. Errors from endRead stop here, since an exception leaving a destructor would end the
    // program. If beginRead throws, this object does not exist yet and endRead is not called.
    struct End {
        LibrarySession& s;
        ~End() {
            try {
                s.endRead();
            } catch (...) {
            }
        }
    } end{session};
    return work(session);
}

} // namespace

void CreateRecordFile(const std::string& path) {
    // The name may be an engine URI; the file itself is handled by its path.
    const DatabaseName name = SplitDatabaseName(path);
    const fs::path target = toPath(name.file);
    std::error_code ec;
    // symlink_status does not follow links, so a link that points nowhere also counts as a taken
    // name.
    if (fs::exists(fs::symlink_status(target, ec)))
        throw nameTaken(path);

    const std::string suffix = temporarySuffix();
    // Two names for one file: temp goes to the engine and may be a URI, while tempPath is the
    // plain path for file system calls.
    const std::string temp = name.withSuffix(suffix);
    const fs::path tempPath = toPath(name.file + suffix);
    // The user's alone whatever the umask: the engine opens the file made
    // here, and gives its journal the file's mode.
    if (const std::error_code made = platform::CreatePrivateFile(name.file + suffix))
        throw StoreError(SQLITE_CANTOPEN, "unable to create database file: " + made.message());
    try {
        {
            // The block closes the connection before the file is linked, so the engine is done
            // with the temporary name by then.
            const std::unique_ptr<SQLite::Database> db = CreateDatabaseFile(temp);
            Guarded([&] {
                // The page size takes hold only while the database is still empty, so it is set
                // before the transaction creates the first table.
                db->exec("PRAGMA page_size = " + std::to_string(kPageSize));
                SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
                db->exec(sql::kCreateTable);
                // The title copy is made before the seed record goes in, so its triggers handle
                // that record like any later one.
                CreateTitleIndex(*db);
                CreateTrash(*db);
                CreateHistory(*db);
                find::CreateFindIndex(*db);
                SQLite::Statement insert(*db, sql::kInsert);
                insert.bind(1, kSeedTitle);
                insert.bind(2, SeedMemo());
                insert.exec();
                transaction.commit();
            });
        }
        // Link the finished file into place; linking never replaces a file that
        // appeared meanwhile.
        fs::create_hard_link(tempPath, target, ec);
        if (ec) {
            // Linking also fails when the name was taken meanwhile. That is asked before the
            // rename, because a POSIX rename replaces an existing target.
            if (fs::exists(fs::symlink_status(target)))
                throw nameTaken(path);
            // A file system without hard links: rename instead.
            fs::rename(tempPath, target, ec);
            if (ec)
                throw StoreError(SQLITE_CANTOPEN,
                                 "unable to create database file: " + ec.message());
        }
        // After a link the file has two names and this drops the temporary one; after a rename
        // there is nothing left to remove.
        removeQuietly(tempPath);
    } catch (...) {
        removeQuietly(tempPath);
        removeQuietly(toPath(name.file + suffix + "-journal"));
        throw;
    }
}

void CheckRecordFile(const std::string& path) {
    const std::unique_ptr<SQLite::Database> db = OpenRecordFile(path);
    Guarded([&] {
        SQLite::Statement check(*db, "PRAGMA quick_check");
        std::string problems;
        while (check.executeStep()) {
            const std::string line = TextOf(check.getColumn(0));
            // An intact file gives the single row "ok"; otherwise each row describes a problem.
            // They are gathered first, so that the error names them together, as in "first;
            // second".
            if (line == "ok")
                continue;
            if (!problems.empty())
                problems += "; ";
            problems += line;
        }
        if (!problems.empty())
            throw StoreError(SQLITE_CORRUPT, "database disk image is malformed: " + problems);
        // Every column the operations use must be there; the engine names what
        // is missing.
        SQLite::Statement columns(*db, sql::kSelectAllColumns);
        columns.executeStep();
    });
}

WholeFileCheck CheckWholeRecordFile(const std::string& path) {
    CheckRecordFile(path);
    const std::unique_ptr<SQLite::Database> db = OpenRecordFile(path, Access::ReadOnly);
    return Guarded([&] {
        WholeFileCheck result;
        // One read transaction, so that the counts and the comparison see the same state even if
        // another connection writes meanwhile.
        db->exec("BEGIN");
        result.records = db->execAndGet(R"(SELECT count(*) FROM "Zembrel")").getInt64();
        result.titleCopy = HasTitleCopyObjects(*db);
        // Without a copy, titleCopyAgrees stays false and the differences stay 0, so titleCopy has
        // to be looked at first.
        if (result.titleCopy) {
            // The copy's own checks (its count and ends), then every title.
            const bool agrees = TitleIndexState(*db) == TitleCopy::Agrees;
            // Adds records without an entry of the same id and title to entries without a record.
            // A record whose title differs counts once, as its id still matches in the second
            // half; with one orphaned entry besides, the sum is 2. IS treats two NULL titles as
            // equal, where = would count them as a difference.
            result.titleCopyDifferences =
                db->execAndGet(
                      R"(SELECT (SELECT count(*) FROM "Zembrel" AS z WHERE NOT EXISTS (SELECT 1 FROM "ZembrelTitles" AS t WHERE t.id = z.rowid AND t."程序名称" IS z."程序名称")) + (SELECT count(*) FROM "ZembrelTitles" AS t WHERE NOT EXISTS (SELECT 1 FROM "Zembrel" AS z WHERE z.rowid = t.id)))")
                    .getInt64();
            // Both are needed: a wrong kept count fails the copy's own checks although the
            // differences are 0.
            result.titleCopyAgrees = agrees && result.titleCopyDifferences == 0;
        }
        db->exec("COMMIT");
        return result;
    });
}

std::vector<TitleEntry> LoadTitles(const std::string& path, const std::string& tableName) {
    // Checked before the session opens, so a wrong table name fails without touching the file.
    RequireRecordTable(tableName);
    return inOneRead(path, [](Session& s) { return s.allTitles(); });
}

std::int64_t AddRecord(const std::string& path, const std::string& tableName,
                       const std::string& title, const std::string& text) {
    RequireRecordTable(tableName);
    RequireTitleLength(title);
    // The temporary session lives until the end of this statement, so rowid is taken from the
    // result before the file is closed.
    return LibrarySession(path).add(title, text).rowid;
}

std::optional<std::string> ViewMemo(const std::string& path, const std::string& tableName,
                                    std::int64_t rowid) {
    RequireRecordTable(tableName);
    return LibrarySession(path).viewMemo(rowid);
}

std::optional<StoredRecord> ReadRecord(const std::string& path, const std::string& tableName,
                                       std::int64_t rowid) {
    RequireRecordTable(tableName);
    return LibrarySession(path).readRecord(rowid);
}

bool UpdateRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                  const std::string& expectedTitle, const std::string& expectedText,
                  const std::string& newTitle, const std::string& newText) {
    RequireRecordTable(tableName);
    // Only the new title is measured. A stored title that is already too long can still be passed
    // as the expected one and so be replaced by a shorter one.
    RequireTitleLength(newTitle);
    return LibrarySession(path)
        .update(rowid, {expectedTitle, expectedText}, {newTitle, newText})
        .stored;
}

DeleteResult DelRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                       const std::string& title) {
    RequireRecordTable(tableName);
    return LibrarySession(path).remove(rowid, title).result;
}

std::optional<std::int64_t> ViewGY(const std::string& path, const std::string& tableName) {
    RequireRecordTable(tableName);
    return inOneRead(path, [](Session& s) { return s.firstSeed(); });
}

} // namespace zembrel::store
