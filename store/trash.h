#pragma once

#include <string>

namespace SQLite {
class Database;
}

// The trash of a record file: deleted records, kept in a table beside the
// record table until the user restores them or empties the trash. Only files
// this program made get it (recognised as the title copy is, title_index.h):
// new files carry it from the start, older ones get it with their first
// deletion. A file made by another tool never gets it; there a deletion stays
// final. The trash is never read by browsing, the counts or find.
namespace zembrel::store {

inline constexpr const char* kTrashTable = "ZembrelTrash";

enum class Trash {
    // Not kept here: a file made by another tool, or a table of that name
    // that is not ours.
    Unavailable,
    // A file of ours without the table yet: the next deletion makes it.
    Missing,
    Present,
};

// Within a transaction.
Trash TrashState(SQLite::Database& db);

// True when the schema object is the trash table as made here.
bool IsTrashObject(const std::string& type, const std::string& name, const std::string& sql);

// Makes the table, within the caller's write transaction.
void CreateTrash(SQLite::Database& db);

} // namespace zembrel::store
