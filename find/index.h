#pragma once

#include "find/find_record.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// The find index that files made by this program carry, so that a search
// reads only the records that may hold the query instead of every record.
// It lists, for each piece of text (find/tokens.h), the rowids of the
// records whose title or text yields it. It only chooses records: the matcher
// decides on each of them, in the order the scan would take them, so a search
// through the index finds exactly what the scan finds.
//
// Keeping it. Its pieces come from the program's own folding, which other
// tools (the sqlite3 shell, an import script) cannot run; so the triggers on
// the record table only write down which records were added or changed (a
// plain table of rowids, "dirty" records). A search reads those directly,
// beside what the index chooses, so a record written by any tool is found at
// once. Each write of the program's session takes its record into the index
// (a fold) inside the write's own transaction; records that other tools wrote
// are folded with it while they are few, else later in a transaction of their
// own once there are enough of them to matter. A removed record leaves
// its rowid in the index: a rowid without a record is passed over. A changed
// one leaves its old pieces: they only make the index choose it needlessly.
//
// Never trusted blindly. The index is used only in a file that carries the
// title copy (store/title_index.h), with its own tables and triggers exactly as
// made here, one state row that says it is complete and undamaged, and the
// schema cookie that the state row recorded: any change of the schema, a
// VACUUM (which renumbers rowids) among them, shows there. Triggers guard the
// index's tables: any change to them but by the program's own writes (which
// mark themselves in the state row) marks the index damaged. An index that
// fails any of this is passed over (the search scans) and rebuilt by the next
// UpdateFindIndex. Every write of it is one transaction: a crash leaves the
// state before or after.
namespace zembrel::find {

// Adds the index, empty and complete, to a file being created, inside the
// caller's transaction; the record table must be empty.
void CreateFindIndex(SQLite::Database& db);

// Within a transaction: whether the index can be used; false when it cannot
// be read.
bool FindIndexUsable(SQLite::Database& db);

// Inside the caller's write transaction, after its change: folds the dirty
// records into a usable index when they are few. `usableAtStart` is
// FindIndexUsable at the start of the transaction: a schema change that the
// write itself made (a rebuilt title copy, a new trash) then leaves the index
// usable. Never fails the write for the index's sake: what the index cannot
// take stays dirty.
void FoldFindIndexInWrite(SQLite::Database& db, bool usableAtStart);

struct FindIndexStatus {
    bool ours = false;      // the file carries the title copy: the index may live there
    bool usable = false;    // complete, undamaged and agreeing with the schema
    std::int64_t dirty = 0; // records written since the index took them in
};

FindIndexStatus InspectFindIndex(const std::string& path);

enum class FindIndexUpdate {
    NotOurs,   // a file this program did not make: nothing was written
    UpToDate,  // the index was usable and holds every record now
    Built,     // the index was (re)built
    Cancelled, // stopped by `progress`; a later call goes on from there
};

// Makes the index usable and folds in every dirty record: builds it in a file
// that lacks it, rebuilds one that cannot be trusted (going on with a build
// that was stopped), then folds. Reads and writes in steps of their own
// transactions, so other writers wait for one step at most. `progress`, when
// given, hears the records done so far and the number of records, and stops
// the work by returning false. Failures throw store::StoreError.
FindIndexUpdate
UpdateFindIndex(const std::string& path,
                const std::function<bool(std::int64_t done, std::int64_t total)>& progress = {});

namespace detail {

// How the indexed search decides.
struct IndexOptions {
    // More dirty records than this are folded in before a search...
    std::int64_t foldAt = 2048;
    // ...unless there are more than this (they wait for UpdateFindIndex).
    std::int64_t mostFoldedInSearch = 8192;
    // More candidates than this: the search scans (as quick, and parallel).
    std::size_t mostCandidates = 20000;
    // Records per step of a build.
    std::int64_t buildStep = 32768;
};

const IndexOptions& DefaultIndexOptions();

// FindRecord through the index: the record found (or nothing) when the index
// could answer, an empty outer optional when the caller must scan.
std::optional<std::optional<std::int64_t>>
FindRecordIndexed(const std::string& path, const std::string& tableName, std::string_view query,
                  SearchFields fields, std::int64_t afterRowid,
                  const std::function<bool(std::int64_t)>& accept,
                  const std::atomic<bool>* cancelled, const IndexOptions& options);

// Folds every dirty record into a usable index in one transaction; false when
// the index is not usable. `busyTimeoutMs` bounds the wait for the file.
bool FoldFindIndex(const std::string& path, int busyTimeoutMs);

// UpdateFindIndex with the steps of `options`.
FindIndexUpdate
UpdateFindIndexWith(const std::string& path,
                    const std::function<bool(std::int64_t done, std::int64_t total)>& progress,
                    const IndexOptions& options);

} // namespace detail

} // namespace zembrel::find
