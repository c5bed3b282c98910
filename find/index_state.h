#pragma once

#include <cstdint>
#include <optional>

namespace SQLite {
class Database;
}

// Whether the index of a record file can be trusted (find/index.h): its
// objects as made, its state row, and the schema cookie that row recorded.
namespace zembrel::find::detail {

struct State {
    std::int64_t cookie = 0;
    bool ready = false;
    bool writing = false;
    bool damaged = false;
    std::optional<std::int64_t> built;
    std::int64_t segments = 0; // the number the next segment takes
};

// True when the file carries this program's title copy, agreeing or not:
// a file this program made, where the index may live.
bool ours(SQLite::Database& db);

std::int64_t schemaCookie(SQLite::Database& db);

// The index's objects stand exactly as made: one walk over the schema.
bool objectsExact(SQLite::Database& db);

// The state row, when there is exactly one.
std::optional<State> readStateRow(SQLite::Database& db);

// The state row, when there is exactly one and the objects are exact.
std::optional<State> readState(SQLite::Database& db);

// True when the index can be used: complete, undamaged, agreeing with the
// schema.
bool usable(SQLite::Database& db);

// Drops whatever stands under the index's names and makes it anew, empty,
// inside the caller's transaction; `ready` for a new file.
void createObjects(SQLite::Database& db, bool ready);

} // namespace zembrel::find::detail
