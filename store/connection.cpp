/*
 * Opens SQLite connections with one common set of settings and turns the library's exceptions into
 * StoreError. Both openers run configure() before handing the connection over, so no caller gets
 * one without these settings. The remaining functions are small shared checks and conversions.
 */
#include "store/connection.h"

#include "store/schema.h"
#include "store/utf8.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

namespace zembrel::store {
namespace {

void configure(SQLite::Database& db) {
    // With this off, a misspelt column in double quotes is an error instead of a string literal.
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    db.exec("PRAGMA synchronous = FULL");
    db.exec("PRAGMA cell_size_check = ON");
    // A write's statement journal holds the pages its statement changed: in
    // memory, not spilled to a temporary file after two pages of 32 KB.
    db.exec("PRAGMA temp_store = MEMORY");
}

} // namespace

std::unique_ptr<SQLite::Database> OpenRecordFile(const std::string& name, Access access) {
    return Guarded([&] {
        // Without OPEN_CREATE a missing file is an error. OPEN_URI lets the name be a file: URI.
        const int flags =
            (access == Access::ReadOnly ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE) |
            SQLite::OPEN_URI;
        auto db = std::make_unique<SQLite::Database>(name, flags, kBusyTimeoutMs);
        configure(*db);
        return db;
    });
}

std::unique_ptr<SQLite::Database> CreateDatabaseFile(const std::string& name) {
    return Guarded([&] {
        auto db = std::make_unique<SQLite::Database>(
            name, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_URI, kBusyTimeoutMs);
        db->exec("PRAGMA journal_mode = DELETE");
        configure(*db);
        return db;
    });
}

StoreError ToStoreError(const SQLite::Exception& e) {
    // SQLiteCpp uses -1 for errors it raises itself, which carry no engine code.
    const int code = e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode();
    return StoreError(code, e.what());
}

std::string TextOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

void RequireRecordTable(const std::string& tableName) {
    if (tableName != kTableName)
        throw StoreError(SQLITE_ERROR, "no such table: " + tableName);
}

void RequireTitleLength(std::string_view title) {
    // Counts code points, not bytes: a character of three UTF-8 bytes counts once.
    if (codePointCount(title) > static_cast<std::size_t>(kMaxTitleLength))
        throw InvalidRecord("a title holds at most 100 characters");
}

} // namespace zembrel::store
