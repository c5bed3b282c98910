#include "find/index_state.h"

#include "find/index.h"
#include "find/varint.h"
#include "store/connection.h"
#include "store/find_index_objects.h"
#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace zembrel::find::detail {

// True when the file carries this program's title copy, agreeing or not:
// a file this program made, where the index may live. (Whether the copy
// agrees costs a walk over it, which the index does not need.)
bool ours(SQLite::Database& db) {
    return store::HasTitleCopyObjects(db);
}

std::int64_t schemaCookie(SQLite::Database& db) {
    return db.execAndGet("PRAGMA schema_version").getInt64();
}

// The index's objects stand exactly as made: one walk over the schema.
bool objectsExact(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT type, name, sql FROM sqlite_master WHERE name >= 'ZembrelFind' AND name < "
            "'ZembrelFine'");
    std::size_t matched = 0;
    while (query.executeStep()) {
        const char* type = query.getColumn(0).getText();
        const char* name = query.getColumn(1).getText();
        const auto found =
            std::find_if(store::kFindIndexObjects.begin(), store::kFindIndexObjects.end(),
                         [&](const auto& object) { return std::string_view(object.name) == name; });
        if (found == store::kFindIndexObjects.end())
            continue; // another object under a name like the index's
        if (std::string_view(found->type) != type || query.getColumn(2).getString() != found->sql)
            return false;
        ++matched;
    }
    return matched == store::kFindIndexObjects.size();
}

// The state row, when there is exactly one.
std::optional<State> readStateRow(SQLite::Database& db) {
    SQLite::Statement query(
        db, R"(SELECT cookie, ready, writing, damaged, built, segments FROM "ZembrelFindState")");
    if (!query.executeStep())
        return std::nullopt;
    State state;
    state.cookie = query.getColumn(0).getInt64();
    state.ready = query.getColumn(1).getInt64() == 1;
    state.writing = query.getColumn(2).getInt64() != 0;
    state.damaged = query.getColumn(3).getInt64() != 0;
    if (!query.getColumn(4).isNull())
        state.built = query.getColumn(4).getInt64();
    state.segments = query.getColumn(5).getInt64();
    if (state.segments < 0)
        return std::nullopt;
    if (query.executeStep())
        return std::nullopt; // more than one row
    return state;
}

// The state row, when there is exactly one and the objects are exact.
std::optional<State> readState(SQLite::Database& db) {
    if (!objectsExact(db))
        return std::nullopt;
    return readStateRow(db);
}

// True when the index can be used: see find/index.h.
bool usable(SQLite::Database& db) {
    if (!ours(db))
        return false;
    const std::optional<State> state = readState(db);
    return state && state->ready && !state->writing && !state->damaged &&
           state->cookie == schemaCookie(db);
}

// Drops whatever stands under the index's names and makes it anew, empty,
// inside the caller's transaction; `ready` for a new file.
void createObjects(SQLite::Database& db, bool ready) {
    for (auto it = store::kFindIndexObjects.rbegin(); it != store::kFindIndexObjects.rend(); ++it) {
        const std::string type = it->type;
        // Only fixed names are ever spliced into a statement.
        db.exec(
            std::string(type == "table" ? "DROP TABLE IF EXISTS \"" : "DROP TRIGGER IF EXISTS \"") +
            it->name + "\"");
    }
    for (const store::FindIndexObject& object : store::kFindIndexObjects)
        db.exec(object.sql);
    SQLite::Statement state(
        db,
        R"(INSERT INTO "ZembrelFindState" (cookie, ready, writing, damaged, built, segments) VALUES (?, ?, 0, 0, NULL, 0))");
    state.bind(1, schemaCookie(db));
    state.bind(2, ready ? 1 : 0);
    state.exec();
}

} // namespace zembrel::find::detail

namespace zembrel::find {

using detail::createObjects;
using detail::Damaged;
using detail::ours;
using detail::usable;

void CreateFindIndex(SQLite::Database& db) {
    createObjects(db, true);
}

bool FindIndexUsable(SQLite::Database& db) {
    try {
        return usable(db);
    } catch (const SQLite::Exception&) {
        return false;
    } catch (const Damaged&) {
        return false;
    }
}

FindIndexStatus InspectFindIndex(const std::string& path) {
    try {
        const std::unique_ptr<SQLite::Database> connection =
            store::OpenRecordFile(path, store::Access::ReadOnly);
        SQLite::Database& db = *connection;
        db.exec("BEGIN");
        FindIndexStatus status;
        status.ours = ours(db);
        status.usable = status.ours && usable(db);
        if (status.usable)
            status.dirty = db.execAndGet(R"(SELECT count(*) FROM "ZembrelFindDirty")").getInt64();
        db.exec("COMMIT");
        return status;
    } catch (const SQLite::Exception& e) {
        throw store::ToStoreError(e);
    }
}

} // namespace zembrel::find
