#include "store/title_index.h"

#include "store/find_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <array>
#include <string_view>

namespace zembrel::store {
namespace {

struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
};

// The objects as created; sqlite_master keeps each statement verbatim.
constexpr std::array<SchemaObject, 5> kObjects{{
    {"table", "ZembrelTitles",
     R"(CREATE TABLE "ZembrelTitles" (id INTEGER PRIMARY KEY, "程序名称" TEXT))"},
    {"table", "ZembrelTitleCount", R"(CREATE TABLE "ZembrelTitleCount" (n INTEGER NOT NULL))"},
    // A REPLACE that overwrites a rowid fires no delete trigger: the copy's row
    // for it is still there, so the count stays.
    {"trigger", "ZembrelTitlesInsert",
     R"(CREATE TRIGGER "ZembrelTitlesInsert" AFTER INSERT ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n + NOT EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid); INSERT INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)"},
    {"trigger", "ZembrelTitlesDelete",
     R"(CREATE TRIGGER "ZembrelTitlesDelete" AFTER DELETE ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n - 1; DELETE FROM "ZembrelTitles" WHERE id = old.rowid; END)"},
    // Moving a record onto another's rowid with REPLACE removes that one.
    {"trigger", "ZembrelTitlesUpdate",
     R"(CREATE TRIGGER "ZembrelTitlesUpdate" AFTER UPDATE ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n - EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid AND new.rowid <> old.rowid); DELETE FROM "ZembrelTitles" WHERE id = old.rowid; INSERT INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)"},
}};

} // namespace

void CreateTitleIndex(SQLite::Database& db) {
    for (const SchemaObject& object : kObjects)
        db.exec(object.sql);
    db.exec(R"(INSERT INTO "ZembrelTitleCount" (n) VALUES (0))");
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
}

bool HasTitleIndex(SQLite::Database& db) {
    if (db.execAndGet("PRAGMA application_id").getInt() != kApplicationId)
        return false;
    SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
    for (const SchemaObject& object : kObjects) {
        query.reset();
        query.bind(1, object.type);
        query.bind(2, object.name);
        if (!query.executeStep() || query.getColumn(0).getString() != object.sql)
            return false;
    }
    if (db.execAndGet(R"(SELECT count(*) FROM "ZembrelTitleCount")").getInt() != 1)
        return false;
    // Both ends are found through the b-trees' rightmost pages.
    SQLite::Statement ends(db, R"(SELECT (SELECT max(rowid) FROM "Zembrel"),
                                         (SELECT max(id) FROM "ZembrelTitles"))");
    ends.executeStep();
    if (ends.getColumn(0).isNull() || ends.getColumn(1).isNull())
        return ends.getColumn(0).isNull() && ends.getColumn(1).isNull();
    return ends.getColumn(0).getInt64() == ends.getColumn(1).getInt64();
}

bool HasForeignTriggers(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (query.executeStep()) {
        const std::string name = query.getColumn(0).getString();
        const std::string sql = query.getColumn(1).getString();
        bool ours = IsFindIndexTrigger(name, sql);
        for (const SchemaObject& object : kObjects)
            ours = ours || (name == object.name && sql == object.sql);
        if (!ours)
            return true;
    }
    return false;
}

std::int64_t TitleCount(SQLite::Database& db) {
    return db.execAndGet(R"(SELECT n FROM "ZembrelTitleCount")").getInt64();
}

std::string TitleSource(bool indexed) {
    return indexed ? R"("ZembrelTitles")" : R"("Zembrel")";
}

} // namespace zembrel::store
