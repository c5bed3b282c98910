#pragma once

// The statements on the record table that more than one file runs. The table
// and column names are fixed (schema.h); values are always bound.
namespace zembrel::store::sql {

inline constexpr const char* kCreateTable =
    R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))";
inline constexpr const char* kInsert =
    R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))";
// Prepared, it names a missing table or column in the engine's own words.
inline constexpr const char* kSelectAllColumns =
    R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" LIMIT 0)";

} // namespace zembrel::store::sql
