#pragma once

#include "store/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The record file as a whole, and one-call conveniences for tools and tests.
//
// Creating and checking a file are here. The record operations below each open
// a session (session.h) on the file, run one of its operations and close it
// again: they are the session's own operations, for a caller that holds no
// session (a benchmark, a test's setup, a helper process). The window keeps one
// session instead.
//
// The table is passed by name as the callers know it, but only the record
// table kTableName is accepted; SQL is never built from a passed value.
namespace zembrel::store {

// Creates the record file at `path` with its table, the narrow copy of the
// titles that speeds up large libraries (title_index.h) and the seed record. Fails,
// touching nothing, when anything already stands at that name. The file appears
// complete or not at all: it is built under a temporary name beside the target
// and linked into place. It is the user's alone (mode 0600, whatever the
// umask). `path` may also be an engine URI
// ("file:/dir/DuVidazo.mdb?vfs=name"); its path part names the file.
void CreateRecordFile(const std::string& path);

// The whole-file check, an explicit command that reads every page (seconds
// for a large library, so never part of a start): the file must be an intact
// SQLite database (PRAGMA quick_check) holding the record table with its two
// columns. A damaged file throws StoreError with SQLITE_CORRUPT and the
// problems found; a file that is no database, or lacks the table or a column,
// throws the engine's own error. Writes nothing but what any open does (an
// interrupted write left by a crash is rolled back).
void CheckRecordFile(const std::string& path);

// What CheckWholeRecordFile found in a file that passed CheckRecordFile.
struct WholeFileCheck {
    std::int64_t records = 0;
    // The file carries this program's copy of the titles (title_index.h).
    bool titleCopy = false;
    // The copy passes its own checks and holds every title as the table does.
    bool titleCopyAgrees = false;
    // Records whose title the copy does not hold as the table does, and
    // entries of the copy for no record.
    std::int64_t titleCopyDifferences = 0;
};

// CheckRecordFile, then the title copy against the table, record by record.
// Throws as CheckRecordFile does; writes nothing.
WholeFileCheck CheckWholeRecordFile(const std::string& path);

// Session::allTitles in one read.
std::vector<TitleEntry> LoadTitles(const std::string& path, const std::string& tableName);

// Session::add; returns the new record's identity.
std::int64_t AddRecord(const std::string& path, const std::string& tableName,
                       const std::string& title, const std::string& text);

// Session::viewMemo.
std::optional<std::string> ViewMemo(const std::string& path, const std::string& tableName,
                                    std::int64_t rowid);

// Session::readRecord.
std::optional<StoredRecord> ReadRecord(const std::string& path, const std::string& tableName,
                                       std::int64_t rowid);

// Session::update; true when it stored the replacement.
bool UpdateRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                  const std::string& expectedTitle, const std::string& expectedText,
                  const std::string& newTitle, const std::string& newText);

// Session::remove.
DeleteResult DelRecord(const std::string& path, const std::string& tableName, std::int64_t rowid,
                       const std::string& title);

// Session::firstSeed in one read.
std::optional<std::int64_t> ViewGY(const std::string& path, const std::string& tableName);

} // namespace zembrel::store
