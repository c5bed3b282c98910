#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

// What another tool may have added to a record file, looked at before this
// program writes it or puts it in place, so that a write changes exactly the
// records it names or nothing at all.
//
// A write is refused (Refused, store_error.h) when the file holds
//   - a trigger that this program did not make on the record table or on any
//     table of the program's own (their names all begin with "Zembrel"): it
//     would run inside the write and may change any record;
//   - a view or a virtual table in the record table's place;
//   - a record table of another shape: other columns than the two, a column
//     whose type turns text into numbers, a computed column, a key or a
//     unique constraint (ON CONFLICT REPLACE deletes the other record).
// Anything else another tool added (tables of its own, plain indexes, views
// of other names, triggers on its own tables) is left alone: no write of this
// program can set it off.
//
// A restore asks more: a backup is put in place only when every object in it
// is one this program makes, exactly as it makes it (or one of the engine's
// own), and its record table has the shape above.
//
// What it costs: the schema is a handful of rows, read from the file's first
// pages, so a look at it takes microseconds whatever the number of records
// (about 13 us at a million). A session looks at its first write and again
// only when the file's schema cookie (PRAGMA schema_version, in the file's
// first page: under a microsecond) has moved, which each write reads inside
// its own transaction, where nobody else can change the schema until it
// commits. An import and each step of the find index's own writes look once.
namespace zembrel::store {

// What the write about to run replaces before it writes anything: the find
// index's rebuild drops its tables, with every trigger on them, and makes its
// triggers anew, so one of its own names with another statement is no
// hazard to it (a trigger of another name there still is: it would be lost).
enum class Replacing { Nothing, FindIndex };

// Within a transaction: why a write must not run, in the user's words
// (Chinese, naming the object found); nothing when it may.
std::optional<std::string> WriteHazard(SQLite::Database& db,
                                       Replacing replacing = Replacing::Nothing);

// Within a transaction: throws Refused when WriteHazard finds anything.
void RequireSafeWrites(SQLite::Database& db, Replacing replacing = Replacing::Nothing);

// Within a transaction on a backup: why it must not be put in place, in the
// user's words; nothing when it may.
std::optional<std::string> RestoreHazard(SQLite::Database& db);

// RequireSafeWrites for a connection that writes many times: the schema is
// looked at again only when its cookie moved since the last look.
class WriteGuard {
public:
    // Inside the write transaction, before anything is written.
    void require(SQLite::Database& db);

private:
    std::int64_t cookie_ = -1;
    std::optional<std::string> hazard_;
};

} // namespace zembrel::store
