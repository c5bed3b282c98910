/*
 * Reads one record, or replaces it only while it still holds what the caller last saw. Each call
 * opens a connection of its own, which closes when the call ends. An update checks the table name
 * and title length, waits for the file check, then compares and writes within one transaction.
 * Engine exceptions leave both operations as StoreError.
 */
#include "store/record_update.h"

#include "store/record_file_check.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/utf8.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace zembrel::store {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSelectRecord = R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kUpdate =
    R"(UPDATE "Zembrel" SET "程序名称" = ?, "附注" = ? WHERE rowid = ?)";

// NULL becomes an empty string, so a record whose text is NULL matches an expectedText of "".
std::string textOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

SQLite::Database openExisting(const std::string& path) {
    // Without the create flag a missing file is an error and no empty database appears in its
    // place.
    SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_URI, kBusyTimeoutMs);
    // Otherwise SQLite may take a double-quoted name that matches no column as a string, and a
    // missing column would read as its own name.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    db.exec("PRAGMA synchronous = FULL");
    return db;
}

void requireRecordTable(const std::string& tableName) {
    if (tableName != kTableName)
        throw StoreError(SQLITE_ERROR, "no such table: " + tableName);
}

// SQLiteCpp uses -1 for errors that carry no engine code; they become SQLITE_ERROR.
StoreError toStoreError(const SQLite::Exception& e) {
    return StoreError(e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode(), e.what());
}

} // namespace

std::optional<StoredRecord> ReadRecord(const std::string& path, const std::string& tableName,
                                       std::int64_t rowid) {
    requireRecordTable(tableName);
    try {
        SQLite::Database db = openExisting(path);
        SQLite::Statement query(db, kSelectRecord);
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return StoredRecord{textOf(query.getColumn(0)), textOf(query.getColumn(1))};
    } catch (const SQLite::Exception& e) {
        throw toStoreError(e);
    }
}

bool UpdateRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                  const std::string& expectedTitle, const std::string& expectedText,
                  const std::string& newTitle, const std::string& newText) {
    requireRecordTable(tableName);
    // Counts code points, not bytes: 100 Chinese characters of three bytes each pass, 101 do not.
    if (codePointCount(newTitle) > static_cast<std::size_t>(kMaxTitleLength))
        throw InvalidRecord("a title holds at most 100 characters");
    AwaitRecordFileCheck();
    try {
        SQLite::Database db = openExisting(path);
        // Takes the write lock before the record is read, so no other connection can change it
        // between the comparison and the update.
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement current(db, kSelectRecord);
        current.bind(1, rowid);
        if (!current.executeStep() || textOf(current.getColumn(0)) != expectedTitle ||
            textOf(current.getColumn(1)) != expectedText)
            return false;
        // Ends the select, which still stands on the record's row, before that row is updated.
        current.reset();
        SQLite::Statement update(db, kUpdate);
        update.bind(1, newTitle);
        update.bind(2, newText);
        update.bind(3, rowid);
        update.exec();
        transaction.commit();
        return true;
    } catch (const SQLite::Exception& e) {
        throw toStoreError(e);
    }
}

} // namespace zembrel::store
