#pragma once

#include "store/schema.h"
#include "store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <memory>
#include <string>

namespace SQLite {
class Column;
}

// The one place where a connection to a record file is opened and set up.
// Every path of the store (the window's session, the title reader, the search
// threads, file creation and the checks) opens its connections here, so they
// all behave alike:
//   - an existing file is never created by an open;
//   - a busy file is waited for kBusyTimeoutMs before the engine gives up;
//   - a double-quoted name that matches no column is an error, in statements
//     and in schema definitions alike, never read as a string (a file whose
//     table lacks a column would otherwise show the column's name as text);
//   - every commit is synced in full (synchronous = FULL); the journal mode is
//     whatever the file uses, a rollback journal in files this program made;
//   - cells are checked as pages are read, so a damaged page met by a read or
//     a write is reported as SQLITE_CORRUPT rather than followed.
// Names may be engine URIs ("file:/dir/DuVidazo.mdb?vfs=name").
namespace zembrel::store {

// How long an operation waits for another copy that holds the file.
inline constexpr int kBusyTimeoutMs = 5000;

enum class Access { ReadWrite, ReadOnly };

// Opens an existing record file. Throws StoreError.
std::unique_ptr<SQLite::Database> OpenRecordFile(const std::string& name,
                                                 Access access = Access::ReadWrite);

// Creates a new, empty database at `name` (where no file, or an empty one made
// for it, stands), set up as OpenRecordFile sets up a connection, with a
// rollback journal.
std::unique_ptr<SQLite::Database> CreateDatabaseFile(const std::string& name);

// The engine's exception as the store reports it: its number and text.
StoreError ToStoreError(const SQLite::Exception& e);

// Runs `work` and turns every engine exception into a StoreError.
template <typename Work> auto Guarded(Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        throw ToStoreError(e);
    }
}

// A text column's value; a field that holds no value reads as empty.
std::string TextOf(const SQLite::Column& column);

// Refuses every table name but the record table's: SQL is never built from a
// passed value.
void RequireRecordTable(const std::string& tableName);

} // namespace zembrel::store
