#include "store/find_index_objects.h"

#include <algorithm>

namespace zembrel::store {

// The objects as created; sqlite_master keeps each statement verbatim. The
// state row: the schema cookie when the index was last known right, whether
// it is complete, whether the program is writing it (in its own transaction
// only), whether anybody else changed it, the last rowid a build has taken
// in (NULL before the first step) and the number the next segment takes.
const std::array<FindIndexObject, kFindIndexObjectCount> kFindIndexObjects{{
    {"table", "ZembrelFindState",
     R"(CREATE TABLE "ZembrelFindState" (cookie INTEGER NOT NULL, ready INTEGER NOT NULL, writing INTEGER NOT NULL, damaged INTEGER NOT NULL, built INTEGER, segments INTEGER NOT NULL))"},
    // The segments read: the tier (kBuildTier for a build's), the segment a
    // merge is moving this one into, and for a segment a merge is making, the
    // next source bucket it takes (NULL once made).
    {"table", "ZembrelFindSegments",
     R"(CREATE TABLE "ZembrelFindSegments" (id INTEGER PRIMARY KEY, tier INTEGER NOT NULL, target INTEGER, step INTEGER))"},
    // A build's segment: one row per piece, how many rowids, and the rowids
    // in ascending order, as steps or as a bitmap (find/varint.h). A tiered segment: one row per
    // bucket b under token -1 - b, how many pieces, and for each piece in ascending order its step
    // from the one before, its count, its length in bytes and its rowids as above. Keyed by segment
    // first, so that each segment is written at the end.
    {"table", "ZembrelFindPostings",
     R"(CREATE TABLE "ZembrelFindPostings" (segment INTEGER NOT NULL, token INTEGER NOT NULL, n INTEGER NOT NULL, rowids BLOB NOT NULL, PRIMARY KEY (segment, token)) WITHOUT ROWID)"},
    {"table", "ZembrelFindDirty", R"(CREATE TABLE "ZembrelFindDirty" (id INTEGER PRIMARY KEY))"},
    // A removed record needs nothing: its rowid without a record is passed over.
    {"trigger", "ZembrelFindInsert",
     R"(CREATE TRIGGER "ZembrelFindInsert" AFTER INSERT ON "Zembrel" BEGIN INSERT OR IGNORE INTO "ZembrelFindDirty" (id) VALUES (new.rowid); END)"},
    {"trigger", "ZembrelFindUpdate",
     R"(CREATE TRIGGER "ZembrelFindUpdate" AFTER UPDATE ON "Zembrel" BEGIN INSERT OR IGNORE INTO "ZembrelFindDirty" (id) VALUES (new.rowid); END)"},
    // Rows added to the index by anybody only make it choose more records;
    // rows removed or changed by anybody but the program make it untrusted.
    {"trigger", "ZembrelFindGuardPostingsDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardPostingsDelete" AFTER DELETE ON "ZembrelFindPostings" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardPostingsUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardPostingsUpdate" AFTER UPDATE ON "ZembrelFindPostings" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardDirtyDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardDirtyDelete" AFTER DELETE ON "ZembrelFindDirty" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsInsert",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsInsert" AFTER INSERT ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsDelete" AFTER DELETE ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsUpdate" AFTER UPDATE ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardDirtyUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardDirtyUpdate" AFTER UPDATE ON "ZembrelFindDirty" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    // The program changes the state row only while it marks itself writing
    // (or in the step that marks or unmarks it).
    {"trigger", "ZembrelFindGuardState",
     R"(CREATE TRIGGER "ZembrelFindGuardState" AFTER UPDATE ON "ZembrelFindState" WHEN old.writing = 0 AND new.writing = 0 AND new.damaged IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
}};

bool IsFindIndexObject(const std::string& type, const std::string& name, const std::string& sql) {
    return std::any_of(kFindIndexObjects.begin(), kFindIndexObjects.end(),
                       [&](const FindIndexObject& object) {
                           return type == object.type && name == object.name && sql == object.sql;
                       });
}

bool IsFindIndexName(const std::string& name) {
    return std::any_of(kFindIndexObjects.begin(), kFindIndexObjects.end(),
                       [&](const FindIndexObject& object) { return name == object.name; });
}

} // namespace zembrel::store
