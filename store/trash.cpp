/*
 * Answers from sqlite_master whether a file has the trash table, and makes that table from the
 * same statement text it is recognised by.
 */
#include "store/trash.h"

#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zembrel::store {
namespace {

// Compared character by character with the stored statement, so a change of even one space makes
// the trash of existing files Unavailable.
constexpr const char* kCreate =
    R"(CREATE TABLE "ZembrelTrash" (id INTEGER PRIMARY KEY, oldRowid INTEGER NOT NULL, "程序名称" TEXT, "附注" TEXT, deletedAt INTEGER NOT NULL))";

} // namespace

Trash TrashState(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT type, sql FROM sqlite_master WHERE name = ?");
    query.bind(1, kTrashTable);
    if (query.executeStep()) {
        return query.getColumn(0).getString() == "table" &&
                       query.getColumn(1).getString() == kCreate
                   ? Trash::Present
                   : Trash::Unavailable;
    }
    // The name is free here; HasTitleCopyObjects decides whether the table may be added.
    return HasTitleCopyObjects(db) ? Trash::Missing : Trash::Unavailable;
}

bool IsTrashObject(const std::string& type, const std::string& name, const std::string& sql) {
    return type == "table" && name == kTrashTable && sql == kCreate;
}

void CreateTrash(SQLite::Database& db) {
    db.exec(kCreate);
}

} // namespace zembrel::store
