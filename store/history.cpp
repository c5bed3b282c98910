/*
 * Tells whether a record file holds the history tables, makes them, and picks the versions that
 * thinning drops. One list of statements serves both creation and recognition, so what
 * CreateHistory makes is what HistoryState accepts. Thinning works only on the ids and times
 * handed to it and touches no database. The clock is the one piece of shared state, guarded by a
 * mutex.
 */
#include "store/history.h"

#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <set>

namespace zembrel::store {
namespace {

struct Object {
    const char* type;
    const char* name;
    const char* sql;
};

// Compared character for character with sqlite_master: changing even a space here makes files that
// already hold the tables count as Unavailable. Each index must come after its table, since
// CreateHistory runs the list in order.
constexpr Object kObjects[] = {
    {"table", "ZembrelHistory",
     R"(CREATE TABLE "ZembrelHistory" (id INTEGER PRIMARY KEY, record INTEGER, trash INTEGER, "程序名称" TEXT, "附注" TEXT, savedAt INTEGER, replacedAt INTEGER NOT NULL))"},
    {"index", "ZembrelHistoryRecord",
     R"(CREATE INDEX "ZembrelHistoryRecord" ON "ZembrelHistory" (record))"},
    {"index", "ZembrelHistoryTrash",
     R"(CREATE INDEX "ZembrelHistoryTrash" ON "ZembrelHistory" (trash))"},
    {"table", "ZembrelStamps",
     R"(CREATE TABLE "ZembrelStamps" (record INTEGER PRIMARY KEY, changedAt INTEGER NOT NULL))"},
};

std::mutex clockMutex;
std::function<std::int64_t()> testClock;

// Days since 1970 and months since 1970 of a time, in UTC.
std::int64_t dayOf(std::int64_t t) {
    // Division truncates toward zero, so times before 1970 are shifted first: -1 gives day -1
    // rather than sharing day 0.
    return t >= 0 ? t / 86400 : (t - 86399) / 86400;
}

std::int64_t monthOf(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm parts{};
    gmtime_r(&time, &parts);
    // tm_year counts from 1900, so January 1970 gives 840; only equality between months matters to
    // VersionsToThin.
    return static_cast<std::int64_t>(parts.tm_year) * 12 + parts.tm_mon;
}

} // namespace

History HistoryState(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT type, name, sql FROM sqlite_master WHERE name IN (?, ?, "
                                "?, ?) COLLATE NOCASE");
    int at = 0;
    for (const Object& object : kObjects)
        query.bind(++at, object.name);
    int found = 0;
    while (query.executeStep()) {
        // The query ignores case but this comparison does not, so a name in other letters makes
        // the history Unavailable.
        if (!IsHistoryObject(query.getColumn(0).getString(), query.getColumn(1).getString(),
                             query.getColumn(2).getString()))
            return History::Unavailable;
        ++found;
    }
    if (found == static_cast<int>(std::size(kObjects)))
        return History::Present;
    // A partial set is never completed, as CreateHistory would fail on the objects already there.
    if (found > 0)
        return History::Unavailable;
    return HasTitleCopyObjects(db) ? History::Missing : History::Unavailable;
}

bool IsHistoryObject(const std::string& type, const std::string& name, const std::string& sql) {
    return std::any_of(std::begin(kObjects), std::end(kObjects), [&](const Object& object) {
        return type == object.type && name == object.name && sql == object.sql;
    });
}

void CreateHistory(SQLite::Database& db) {
    for (const Object& object : kObjects)
        db.exec(object.sql);
}

std::int64_t NowSeconds() {
    {
        const std::lock_guard lock(clockMutex);
        // Runs with clockMutex held, so the test's function must not call NowSeconds or
        // SetClockForTesting.
        if (testClock)
            return testClock();
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SetClockForTesting(std::function<std::int64_t()> clock) {
    const std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

std::vector<std::int64_t> VersionsToThin(std::vector<VersionTime> versions, std::int64_t now) {
    // Newest first: the first met in a day or a month is the one it keeps.
    std::sort(versions.begin(), versions.end(), [](const VersionTime& a, const VersionTime& b) {
        return a.replacedAt != b.replacedAt ? a.replacedAt > b.replacedAt : a.id > b.id;
    });
    std::set<std::int64_t> days;
    std::set<std::int64_t> months;
    std::vector<std::int64_t> dropped;
    for (const VersionTime& version : versions) {
        const std::int64_t age = now - version.replacedAt;
        // Also keeps versions stamped later than now, whose age is negative.
        if (age <= kKeepAllSeconds)
            continue;
        // The insert succeeds only for the first version of its day or month. Of two replaced 40
        // days ago at 10:00 and 20:00 UTC, the later is met first and kept, the earlier dropped.
        const bool kept = age <= kKeepDailySeconds
                              ? days.insert(dayOf(version.replacedAt)).second
                              : months.insert(monthOf(version.replacedAt)).second;
        if (!kept)
            dropped.push_back(version.id);
    }
    return dropped;
}

} // namespace zembrel::store
