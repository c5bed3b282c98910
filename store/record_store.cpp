#include "store/record_store.h"

#include "store/database_name.h"
#include "store/find_index.h"
#include "store/record_file_check.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/utf8.h"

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

// How long an operation waits for another copy that holds the file.
constexpr int kBusyTimeoutMs = 5000;

// The statements. The column names are fixed (see schema.h); values are bound.
constexpr const char* kCreateTable = R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))";
constexpr const char* kInsert = R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))";
constexpr const char* kSelectTitles = R"(SELECT rowid, "程序名称" FROM "Zembrel" ORDER BY rowid)";
constexpr const char* kSelectText = R"(SELECT "附注" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kSelectTitle = R"(SELECT "程序名称" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kDelete = R"(DELETE FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kSelectFollowingText =
    R"(SELECT "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid LIMIT 1)";
constexpr const char* kSelectLastText =
    R"(SELECT "附注" FROM "Zembrel" ORDER BY rowid DESC LIMIT 1)";
constexpr const char* kSelectFirstExactTitle =
    R"(SELECT rowid FROM "Zembrel" WHERE "程序名称" = ? ORDER BY rowid LIMIT 1)";
constexpr const char* kSelectAllColumns =
    R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" LIMIT 0)";
constexpr const char* kSelectTitleNoCase =
    R"(SELECT 1 FROM "Zembrel" WHERE "程序名称" = ? COLLATE NOCASE LIMIT 1)";

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

void requireRecordTable(const std::string& tableName) {
    if (tableName != kTableName)
        throw StoreError(SQLITE_ERROR, "no such table: " + tableName);
}

StoreError toStoreError(const SQLite::Exception& e) {
    const int code = e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode();
    return StoreError(code, e.what());
}

// Runs `work` and turns every engine exception into a StoreError.
template <typename Work> auto guarded(Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        throw toStoreError(e);
    }
}

void configure(SQLite::Database& db) {
    // A double-quoted name that matches no column must be an error, never read
    // as a string: a file whose table lacks a column would otherwise show the
    // column's name as every title or text.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    db.exec("PRAGMA synchronous = FULL");
}

// Opens an existing file; never creates one.
SQLite::Database openExisting(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_URI, kBusyTimeoutMs);
    configure(db);
    return db;
}

std::string textOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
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

} // namespace

void CreateRecordFile(const std::string& path) {
    // The name may be an engine URI; the file itself is handled by its path.
    const DatabaseName name = SplitDatabaseName(path);
    const fs::path target = toPath(name.file);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        throw nameTaken(path);

    const std::string suffix = temporarySuffix();
    const std::string temp = name.withSuffix(suffix);
    const fs::path tempPath = toPath(name.file + suffix);
    try {
        guarded([&] {
            SQLite::Database db(temp,
                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_URI,
                                kBusyTimeoutMs);
            db.exec("PRAGMA journal_mode = DELETE");
            configure(db);
            SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
            db.exec(kCreateTable);
            CreateTitleIndex(db);
            CreateFindIndex(db);
            SQLite::Statement insert(db, kInsert);
            insert.bind(1, kSeedTitle);
            insert.bind(2, SeedMemo());
            insert.exec();
            transaction.commit();
        });
        // Link the finished file into place; linking never replaces a file that
        // appeared meanwhile.
        fs::create_hard_link(tempPath, target, ec);
        if (ec) {
            if (fs::exists(fs::symlink_status(target)))
                throw nameTaken(path);
            // A file system without hard links: rename instead.
            fs::rename(tempPath, target, ec);
            if (ec)
                throw StoreError(SQLITE_CANTOPEN,
                                 "unable to create database file: " + ec.message());
        }
        removeQuietly(tempPath);
    } catch (...) {
        removeQuietly(tempPath);
        removeQuietly(toPath(name.file + suffix + "-journal"));
        throw;
    }
}

void CheckRecordFile(const std::string& path) {
    guarded([&] {
        SQLite::Database db = openExisting(path);
        SQLite::Statement check(db, "PRAGMA quick_check");
        std::string problems;
        while (check.executeStep()) {
            const std::string line = textOf(check.getColumn(0));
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
        SQLite::Statement columns(db, kSelectAllColumns);
        columns.executeStep();
    });
}

std::vector<TitleEntry> LoadTitles(const std::string& path, const std::string& tableName) {
    requireRecordTable(tableName);
    return guarded([&] {
        SQLite::Database db = openExisting(path);
        SQLite::Statement query(db, kSelectTitles);
        std::vector<TitleEntry> titles;
        while (query.executeStep())
            titles.push_back({query.getColumn(0).getInt64(), textOf(query.getColumn(1))});
        return titles;
    });
}

std::int64_t AddRecord(const std::string& path, const std::string& tableName,
                       const std::string& title, const std::string& text) {
    requireRecordTable(tableName);
    if (codePointCount(title) > static_cast<std::size_t>(kMaxTitleLength))
        throw InvalidRecord("a title holds at most 100 characters");
    AwaitRecordFileCheck();
    return guarded([&] {
        SQLite::Database db = openExisting(path);
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement insert(db, kInsert);
        insert.bind(1, title);
        insert.bind(2, text);
        insert.exec();
        const std::int64_t rowid = db.getLastInsertRowid();
        transaction.commit();
        return rowid;
    });
}

std::optional<std::string> ViewMemo(const std::string& path, const std::string& tableName,
                                    std::int64_t rowid) {
    requireRecordTable(tableName);
    return guarded([&]() -> std::optional<std::string> {
        SQLite::Database db = openExisting(path);
        SQLite::Statement query(db, kSelectText);
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return textOf(query.getColumn(0));
    });
}

DeleteResult DelRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                       const std::string& title) {
    requireRecordTable(tableName);
    AwaitRecordFileCheck();
    return guarded([&] {
        SQLite::Database db = openExisting(path);
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement current(db, kSelectTitle);
        current.bind(1, rowid);
        if (!current.executeStep() || textOf(current.getColumn(0)) != title)
            return DeleteResult{};

        SQLite::Statement remove(db, kDelete);
        remove.bind(1, rowid);
        remove.exec();

        DeleteResult result{true, std::nullopt};
        SQLite::Statement following(db, kSelectFollowingText);
        following.bind(1, rowid);
        if (following.executeStep()) {
            result.currentText = textOf(following.getColumn(0));
        } else {
            SQLite::Statement last(db, kSelectLastText);
            if (last.executeStep())
                result.currentText = textOf(last.getColumn(0));
        }
        transaction.commit();
        return result;
    });
}

std::optional<std::int64_t> ViewGY(const std::string& path, const std::string& tableName) {
    requireRecordTable(tableName);
    return guarded([&]() -> std::optional<std::int64_t> {
        SQLite::Database db = openExisting(path);
        SQLite::Statement query(db, kSelectFirstExactTitle);
        query.bind(1, kSeedTitle);
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getInt64();
    });
}

bool SeedExists(const std::string& path, const std::string& tableName) {
    requireRecordTable(tableName);
    return guarded([&] {
        SQLite::Database db = openExisting(path);
        SQLite::Statement query(db, kSelectTitleNoCase);
        query.bind(1, kSeedTitle);
        return query.executeStep();
    });
}

} // namespace zembrel::store
