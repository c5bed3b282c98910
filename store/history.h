#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The history of a record file: every save in place keeps the text it
// replaces as a version, and every record keeps when it was last changed.
// Kept in tables beside the record table, written in the transaction of the
// save. Only files this program made get them (recognised as the trash is,
// trash.h): new files carry them from the start, older ones get them with
// their first write. A file made by another tool never gets them.
//
//   ZembrelHistory  the versions: the record they belong to (its rowid), or
//                   the trash entry that holds it while the record is
//                   deleted; the title and text; when that text was saved
//                   (NULL when nobody knows) and when it was replaced
//   ZembrelStamps   when each record was last changed by this program
namespace zembrel::store {

inline constexpr const char* kHistoryTable = "ZembrelHistory";
inline constexpr const char* kStampTable = "ZembrelStamps";

enum class History {
    // Not kept here: a file made by another tool, or objects of these names
    // that are not ours.
    Unavailable,
    // A file of ours without the tables yet: the next write makes them.
    Missing,
    Present,
};

// Within a transaction.
History HistoryState(SQLite::Database& db);

// True when the schema object is one of the history's as made here.
bool IsHistoryObject(const std::string& type, const std::string& name, const std::string& sql);

// Makes the tables, within the caller's write transaction.
void CreateHistory(SQLite::Database& db);

// Seconds since 1970 (UTC) as the program's writes stamp them.
std::int64_t NowSeconds();
// Tests fix the clock; an empty function gives the system's back.
void SetClockForTesting(std::function<std::int64_t()> clock);

// The thinning rule, the same for every kind of library and without
// settings: every version replaced in the last 30 days is kept; of older
// ones, the last of each day (UTC) up to a year back, and the last of each
// month before that.
struct VersionTime {
    std::int64_t id = 0;
    std::int64_t replacedAt = 0;
};
inline constexpr std::int64_t kKeepAllSeconds = std::int64_t{30} * 86400;
inline constexpr std::int64_t kKeepDailySeconds = std::int64_t{365} * 86400;
// The ids of `versions` that the rule drops at `now`.
std::vector<std::int64_t> VersionsToThin(std::vector<VersionTime> versions, std::int64_t now);

} // namespace zembrel::store
