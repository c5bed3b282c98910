#pragma once

#include <cstdint>
#include <string>

namespace SQLite {
class Database;
}

// The narrow copy of the titles that files made by this program carry: a table
// of rowid and title beside the record table, kept right by triggers on the
// record table, so that records written by any SQLite tool keep it exact. It
// reads many times faster than the record table, whose every record fills its
// own page. Files made by other tools never get it; they are read at the plain
// speed.
//
// The copy is derived data and never trusted: a file is a user's to change
// with any tool, or may come from somebody else. Before each use the copy is
// checked against the table, cheaply enough for a million records: the
// smallest and largest rowid on both sides (two b-tree descents each), the
// count the triggers keep against the rows the copy holds (a walk over the
// copy's own pages, a few megabytes at a million records) and against the
// span of rowids. A compaction (VACUUM renumbers the table's rowids but not
// the copy's ids), a dump and reload into another tool's schema, or an edited
// copy or count fails one of them; the table is then read plainly, and the
// next write rebuilds the copy in its own transaction. The triggers replace a
// row of the copy rather than insert beside it, so a copy that disagrees never
// makes a write fail. A copy that passes and still differs from the table
// (titles changed in the copy alone) only changes what the list shows: every
// write and every text is read from the record table itself.
namespace zembrel::store {

// The file header's application id of files made by this program ("ZMBR").
inline constexpr int kApplicationId = 0x5A4D4252;

inline constexpr const char* kTitleCopyTable = "ZembrelTitles";

// Adds the copy, its count, their triggers and the application id to a file being
// created, inside the caller's transaction. The record table must be empty.
void CreateTitleIndex(SQLite::Database& db);

enum class TitleCopy {
    // Not a file with this program's copy (or a copy of another shape). The
    // objects are recognised by their exact statements; the application id
    // marks a copy that was kept in place (a dump and reload loses it).
    Absent,
    // The copy is there and passes the checks above.
    Agrees,
    // This program's copy, but it fails the checks: to be rebuilt.
    Disagrees,
};

// How closely the copy is looked at: everything above, or (before each write,
// where the count walk would cost every save a few milliseconds at a million
// records) only the objects, the single count row and the ends, which is what a
// compaction changes.
enum class Check { Full, Ends };

// Within a transaction.
TitleCopy TitleIndexState(SQLite::Database& db, Check check = Check::Full);

// True when the file carries the copy's objects, whatever their agreement:
// the file was made by this program.
bool HasTitleCopyObjects(SQLite::Database& db);

// True when the schema object is one of the copy's tables or triggers, in any
// of the forms this program made them.
bool IsTitleCopyObject(const std::string& type, const std::string& name, const std::string& sql);

// Within a write transaction, on a file whose copy is Disagrees: reads every
// title of the table into a new copy and count, with the triggers as
// CreateTitleIndex makes them now.
void RebuildTitleIndex(SQLite::Database& db);

// True when the file holds a trigger that neither CreateTitleIndex nor the find
// index (find/index.h) made. Such a trigger may change more than one record per
// write, so the window then never updates its list in place.
bool HasForeignTriggers(SQLite::Database& db);

// The number of records, kept by the triggers; only in a file whose copy
// agrees.
std::int64_t TitleCount(SQLite::Database& db);

// The source of the titles for a query: the copy when `indexed`, else the
// record table. Both have a rowid column and the title column.
std::string TitleSource(bool indexed);

} // namespace zembrel::store
