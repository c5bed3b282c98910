/*
 * Remembers the rowid span of the latest import in a table of one row, so that it can be read
 * back, shortened or forgotten. Each operation first asks markState whether the table is there as
 * made here, and leaves the file alone when it is Unavailable. Writes take several statements and
 * open no transaction, so the caller provides one.
 */
#include "store/last_import.h"

#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zembrel::store {
namespace {

constexpr const char* kCreate =
    R"(CREATE TABLE "ZembrelLastImport" (firstRowid INTEGER NOT NULL, lastRowid INTEGER NOT NULL, importedAt INTEGER NOT NULL))";

enum class Mark { Unavailable, Missing, Present };

Mark markState(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT type, sql FROM sqlite_master WHERE name = ?");
    query.bind(1, kLastImportTable);
    if (query.executeStep()) {
        // Anything else under this name is Unavailable, so it is neither read nor overwritten.
        return query.getColumn(0).getString() == "table" &&
                       query.getColumn(1).getString() == kCreate
                   ? Mark::Present
                   : Mark::Unavailable;
    }
    return HasTitleCopyObjects(db) ? Mark::Missing : Mark::Unavailable;
}

} // namespace

bool KeepsLastImport(SQLite::Database& db) {
    return markState(db) != Mark::Unavailable;
}

bool IsLastImportObject(const std::string& type, const std::string& name, const std::string& sql) {
    return type == "table" && name == kLastImportTable && sql == kCreate;
}

std::optional<ImportSpan> LastImport(SQLite::Database& db) {
    if (markState(db) != Mark::Present)
        return std::nullopt;
    SQLite::Statement query(
        db, R"(SELECT firstRowid, lastRowid, importedAt FROM "ZembrelLastImport" LIMIT 1)");
    if (!query.executeStep())
        return std::nullopt;
    ImportSpan span{query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                    query.getColumn(2).getInt64()};
    if (span.first > span.last)
        return std::nullopt;
    return span;
}

void RecordLastImport(SQLite::Database& db, const ImportSpan& span) {
    const Mark mark = markState(db);
    if (mark == Mark::Unavailable)
        return;
    if (mark == Mark::Missing)
        db.exec(kCreate);
    // Keeps the table at one row, which the LIMIT 1 in LastImport and the UPDATE without WHERE in
    // KeepOutOfLastImport rely on.
    db.exec(R"(DELETE FROM "ZembrelLastImport")");
    SQLite::Statement insert(
        db,
        R"(INSERT INTO "ZembrelLastImport" (firstRowid, lastRowid, importedAt) VALUES (?, ?, ?))");
    insert.bind(1, span.first);
    insert.bind(2, span.last);
    insert.bind(3, span.importedAt);
    insert.exec();
}

void ForgetLastImport(SQLite::Database& db) {
    if (markState(db) == Mark::Present)
        db.exec(R"(DELETE FROM "ZembrelLastImport")");
}

// Cuts the span just before rowid, since a span cannot have a hole. With 10 to 20 stored, 15
// leaves 10 to 14, so 16 to 20 drop out too; 21 changes nothing; 10 or less empties the table, as
// no rowid would remain.
void KeepOutOfLastImport(SQLite::Database& db, std::int64_t rowid) {
    const std::optional<ImportSpan> span = LastImport(db);
    if (!span || rowid > span->last)
        return;
    if (rowid <= span->first) {
        ForgetLastImport(db);
        return;
    }
    SQLite::Statement shrink(db, R"(UPDATE "ZembrelLastImport" SET lastRowid = ?)");
    shrink.bind(1, rowid - 1);
    shrink.exec();
}

} // namespace zembrel::store
