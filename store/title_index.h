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
namespace zembrel::store {

// The file header's application id of files made by this program ("ZMBR").
inline constexpr int kApplicationId = 0x5A4D4252;

inline constexpr const char* kTitleCopyTable = "ZembrelTitles";

// Adds the copy, its count, their triggers and the application id to a file being
// created, inside the caller's transaction. The record table must be empty.
void CreateTitleIndex(SQLite::Database& db);

// True when the file carries the copy exactly as CreateTitleIndex makes it:
// the application id, the two tables and the three triggers with their
// original statements, and a copy that ends at the record table's last rowid.
// A file with anything less or different is read from the record table.
bool HasTitleIndex(SQLite::Database& db);

// True when the file holds a trigger that neither CreateTitleIndex nor the find
// index (find_index.h) made. Such a trigger may change more than one record per
// write, so the window then never updates its list in place.
bool HasForeignTriggers(SQLite::Database& db);

// The number of records, kept by the triggers; only in a file that
// HasTitleIndex accepts.
std::int64_t TitleCount(SQLite::Database& db);

// The source of the titles for a query: the copy when `indexed`, else the
// record table. Both have a rowid column and the title column.
std::string TitleSource(bool indexed);

} // namespace zembrel::store
