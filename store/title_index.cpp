#include "store/title_index.h"

#include "store/find_index_objects.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace zembrel::store {
namespace {

struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
    // The statement of files made before the triggers replaced rows of the
    // copy; still recognised, and rewritten by a rebuild.
    const char* earlierSql = nullptr;
};

// The objects as created; sqlite_master keeps each statement verbatim.
constexpr std::array<SchemaObject, 5> kObjects{{
    {"table", "ZembrelTitles",
     R"(CREATE TABLE "ZembrelTitles" (id INTEGER PRIMARY KEY, "程序名称" TEXT))"},
    {"table", "ZembrelTitleCount", R"(CREATE TABLE "ZembrelTitleCount" (n INTEGER NOT NULL))"},
    // A REPLACE that overwrites a rowid fires no delete trigger: the copy's row
    // for it is still there, so the count stays.
    {"trigger", "ZembrelTitlesInsert",
     R"(CREATE TRIGGER "ZembrelTitlesInsert" AFTER INSERT ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n + NOT EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid); INSERT OR REPLACE INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)",
     R"(CREATE TRIGGER "ZembrelTitlesInsert" AFTER INSERT ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n + NOT EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid); INSERT INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)"},
    {"trigger", "ZembrelTitlesDelete",
     R"(CREATE TRIGGER "ZembrelTitlesDelete" AFTER DELETE ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n - 1; DELETE FROM "ZembrelTitles" WHERE id = old.rowid; END)"},
    // Moving a record onto another's rowid with REPLACE removes that one.
    {"trigger", "ZembrelTitlesUpdate",
     R"(CREATE TRIGGER "ZembrelTitlesUpdate" AFTER UPDATE ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n - EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid AND new.rowid <> old.rowid); DELETE FROM "ZembrelTitles" WHERE id = old.rowid; INSERT OR REPLACE INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)",
     R"(CREATE TRIGGER "ZembrelTitlesUpdate" AFTER UPDATE ON "Zembrel" BEGIN UPDATE "ZembrelTitleCount" SET n = n - EXISTS (SELECT 1 FROM "ZembrelTitles" WHERE id = new.rowid AND new.rowid <> old.rowid); DELETE FROM "ZembrelTitles" WHERE id = old.rowid; INSERT INTO "ZembrelTitles" (id, "程序名称") VALUES (new.rowid, new."程序名称"); END)"},
}};

bool isOurs(const SchemaObject& object, const std::string& sql) {
    return sql == object.sql || (object.earlierSql && sql == object.earlierSql);
}

// True when the file carries this program's objects, in any of their forms.
// The statements alone tell: a dump and reload keeps them but loses the
// application id, and no other program writes exactly these.
bool hasObjects(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
    for (const SchemaObject& object : kObjects) {
        query.reset();
        query.bind(1, object.type);
        query.bind(2, object.name);
        if (!query.executeStep() || !isOurs(object, query.getColumn(0).getString()))
            return false;
    }
    return true;
}

bool copyAgrees(SQLite::Database& db, Check check) {
    SQLite::Statement counts(db, R"(SELECT (SELECT count(*) FROM "ZembrelTitleCount"),
                                           (SELECT n FROM "ZembrelTitleCount"))");
    counts.executeStep();
    if (counts.getColumn(0).getInt64() != 1)
        return false;
    const std::int64_t n = counts.getColumn(1).getInt64();
    if (check == Check::Full &&
        db.execAndGet(R"(SELECT count(*) FROM "ZembrelTitles")").getInt64() != n)
        return false;
    // The ends are found through the b-trees' edge pages; each in a query of
    // its own, as one query over both would read every record.
    SQLite::Statement ends(db, R"(SELECT (SELECT min(rowid) FROM "Zembrel"),
                                         (SELECT max(rowid) FROM "Zembrel"),
                                         (SELECT min(id) FROM "ZembrelTitles"),
                                         (SELECT max(id) FROM "ZembrelTitles"))");
    ends.executeStep();
    if (ends.getColumn(0).isNull() || ends.getColumn(2).isNull())
        return ends.getColumn(0).isNull() && ends.getColumn(2).isNull() && n == 0;
    const std::int64_t first = ends.getColumn(0).getInt64();
    const std::int64_t last = ends.getColumn(1).getInt64();
    if (first != ends.getColumn(2).getInt64() || last != ends.getColumn(3).getInt64())
        return false;
    // No more records than rowids between the ends.
    return n >= 1 && static_cast<std::uint64_t>(n - 1) <=
                         static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
}

} // namespace

void CreateTitleIndex(SQLite::Database& db) {
    for (const SchemaObject& object : kObjects)
        db.exec(object.sql);
    db.exec(R"(INSERT INTO "ZembrelTitleCount" (n) VALUES (0))");
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
}

TitleCopy TitleIndexState(SQLite::Database& db, Check check) {
    if (!hasObjects(db))
        return TitleCopy::Absent;
    const bool marked = db.execAndGet("PRAGMA application_id").getInt() == kApplicationId;
    return marked && copyAgrees(db, check) ? TitleCopy::Agrees : TitleCopy::Disagrees;
}

bool HasTitleCopyObjects(SQLite::Database& db) {
    return hasObjects(db);
}

void RebuildTitleIndex(SQLite::Database& db) {
    for (const SchemaObject& object : kObjects)
        db.exec(std::string("DROP ") + object.type + " \"" + object.name + "\"");
    for (const SchemaObject& object : kObjects)
        db.exec(object.sql);
    db.exec(
        R"(INSERT INTO "ZembrelTitles" (id, "程序名称") SELECT rowid, "程序名称" FROM "Zembrel")");
    db.exec(R"(INSERT INTO "ZembrelTitleCount" (n) SELECT count(*) FROM "ZembrelTitles")");
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
}

bool IsTitleCopyObject(const std::string& type, const std::string& name, const std::string& sql) {
    return std::any_of(kObjects.begin(), kObjects.end(), [&](const SchemaObject& object) {
        return type == object.type && name == object.name && isOurs(object, sql);
    });
}

bool HasForeignTriggers(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'");
    while (query.executeStep()) {
        const std::string name = query.getColumn(0).getString();
        const std::string sql = query.getColumn(1).getString();
        if (!IsFindIndexObject("trigger", name, sql) && !IsTitleCopyObject("trigger", name, sql))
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
