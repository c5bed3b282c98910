#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Every operation on the record file. Each one opens the file, does its work and
// closes it again, so connections nest freely within one process and a second
// copy of the program may have the file open at the same time (a busy file is
// waited for a few seconds). Every write is one immediate transaction with a
// rollback journal and full sync: after any failure the file holds exactly what
// it held before.
//
// Texts are UTF-8 and are stored and returned byte for byte. The table is passed
// by name as the callers know it, but only the record table kTableName is
// accepted; SQL is never built from a passed value.
//
// Errors: a failure of the engine throws StoreError with the engine's number and
// text; a refused record throws InvalidRecord before anything is written.
namespace zembrel::store {

// A record's identity (its rowid) beside its title, as the title list keeps it.
struct TitleEntry {
    std::int64_t rowid = 0;
    std::string title;

    friend bool operator==(const TitleEntry&, const TitleEntry&) = default;
};

// Creates the record file at `path` with its table, the narrow copy of the
// titles that speeds up large libraries (title_index.h) and the seed record. Fails,
// touching nothing, when anything already stands at that name. The file appears
// complete or not at all: it is built under a temporary name beside the target
// and linked into place. `path` may also be an engine URI
// ("file:/dir/DuVidazo.mdb?vfs=name"); its path part names the file.
void CreateRecordFile(const std::string& path);

// Checks an existing record file before anything is written to it: the file
// must be an intact SQLite database (PRAGMA quick_check) holding the record
// table with its two columns. A damaged file throws StoreError with
// SQLITE_CORRUPT and the problems found; a file that is no database, or lacks
// the table or a column, throws the engine's own error. Writes nothing (an
// interrupted write left by a crash is rolled back by the engine, as any open
// would).
void CheckRecordFile(const std::string& path);

// Every record's identity and title, in table (rowid) order. Empty for an empty
// table. A title that holds no value at all is listed as an empty string.
std::vector<TitleEntry> LoadTitles(const std::string& path, const std::string& tableName);

// Appends a record; returns its identity. The title may hold at most
// kMaxTitleLength characters, else InvalidRecord.
std::int64_t AddRecord(const std::string& path, const std::string& tableName,
                       const std::string& title, const std::string& text);

// The text of the record with this identity, or nothing when there is no such
// record (any more). A text that holds no value reads as an empty string.
std::optional<std::string> ViewMemo(const std::string& path, const std::string& tableName,
                                    std::int64_t rowid);

struct DeleteResult {
    // True when the record was removed.
    bool deleted = false;
    // After a removal: the text of the record that followed the deleted one, or
    // of the new last record when the deleted one was last; nothing when the
    // table is now empty.
    std::optional<std::string> currentText;
};

// Removes the record with this identity, but only while its title still equals
// `title` exactly (the file may have changed since the list was filled). When
// there is no such record nothing is deleted. The confirmation is the window's.
DeleteResult DelRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                       const std::string& title);

// The identity of the first record, in table order, titled exactly kSeedTitle;
// nothing when there is none.
std::optional<std::int64_t> ViewGY(const std::string& path, const std::string& tableName);

// True when a record is titled kSeedTitle, letters compared without regard to case.
bool SeedExists(const std::string& path, const std::string& tableName);

} // namespace zembrel::store
