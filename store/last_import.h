#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

// The last import of a record file, kept so that it can be undone as a whole,
// also after a restart or when it ran from the command line: the span of
// rowids its records took. An import appends in one transaction, so its
// records fill that span alone.
//
// The span holds nothing but imported records (perhaps edited since), for
// every write that puts a record at a rowid of its own choice keeps out of it:
// - an import starts past every rowid the trash remembers, so that no record
//   deleted before it can come back into the span;
// - a record added (or restored at the end) after the span's last records
//   were deleted takes a rowid inside it: the span then ends before that one;
// - a rebuilt title copy (after a compaction, which may renumber the rowids)
//   forgets the import.
// Only files this program made keep the mark, in a table beside the trash; a
// file made by another tool never gets it, and an import there is final.
namespace zembrel::store {

inline constexpr const char* kLastImportTable = "ZembrelLastImport";

struct ImportSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t importedAt = 0; // seconds since 1970, UTC

    friend bool operator==(const ImportSpan&, const ImportSpan&) = default;
};

// Within a transaction. Whether the file may keep the mark: it is one of ours
// and holds no table of that name that is not ours.
bool KeepsLastImport(SQLite::Database& db);

// True when the schema object is the mark's table as made here.
bool IsLastImportObject(const std::string& type, const std::string& name, const std::string& sql);

// Within a transaction: the span of the last import, when one is kept.
std::optional<ImportSpan> LastImport(SQLite::Database& db);

// Within the import's write transaction, in a file that KeepsLastImport:
// replaces the mark (making its table when it is missing).
void RecordLastImport(SQLite::Database& db, const ImportSpan& span);

// Within a write transaction: no import is to be undone any more.
void ForgetLastImport(SQLite::Database& db);

// Within a write transaction, after a record was put at `rowid` as the new
// last record: a span that reaches it ends before it.
void KeepOutOfLastImport(SQLite::Database& db, std::int64_t rowid);

} // namespace zembrel::store
