#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Finding the next record that holds a query in a record file: through the
// index when it can choose, else by a scan. The matcher (find/matcher.h)
// decides on each record either way.
namespace zembrel::find {

// Which fields a search looks at.
enum class SearchFields { Titles, Texts, Both };

// The first record, in rowid order starting after `afterRowid` and wrapping
// once around the end (the record `afterRowid` itself comes last), whose
// chosen fields contain `query` and that `accept` takes (an absent `accept`
// takes every record). Nothing when no record matches, or for an empty query.
// Reads the records only; in a file that carries the find index
// (find/index.h) the index chooses which records are read, and many records
// written since it last took them in are first folded into it. A busy file is
// waited for. Failures, a damaged file among them,
// are thrown as store::StoreError; what `accept` throws is passed on.
//
// A large table is scanned by several threads at once, each reading its own
// stretches of rowids through a connection of its own; all of them are done
// when FindRecord returns or throws. `accept` is called on the caller's
// thread only, one record at a time, while the other threads wait for its
// answer. It may be asked about records after the one found, in any order,
// so it must give the same answer whenever it is asked.
//
// Setting `*cancelled` (from any thread) ends the search soon; it then
// returns nothing, or a record it had already found.
std::optional<std::int64_t> FindRecord(const std::string& path, const std::string& tableName,
                                       std::string_view query, SearchFields fields,
                                       std::int64_t afterRowid,
                                       const std::function<bool(std::int64_t)>& accept = {},
                                       const std::atomic<bool>* cancelled = nullptr);

} // namespace zembrel::find
