/*
 * Reads back what a write left on disk and prepares files for tests. ReadFileState turns a record
 * file into a value that can be compared with ==: the integrity check's text first, then the rows
 * of up to four tables, each optional table under its own prefix. Describe shortens that value for
 * messages. The other functions list a folder, run raw SQL and write an import file. They keep no
 * state between calls, and each database handle is closed before its function returns.
 */
#include "file_state.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace zembrel::testing {

namespace fs = std::filesystem;

FileState ReadFileState(const std::string& path) {
    FileState state;
    std::error_code ec;
    if (!fs::exists(path, ec))
        return state;
    state.exists = true;
    sqlite3* db = nullptr;
    // Opened for writing though nothing here writes rows: SQLite needs write access to roll back a
    // journal left by an interrupted write. Without the CREATE flag a file that is missing stays
    // missing.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    auto fail = [&](int code) {
        state.integrity = "error " + std::to_string(code) + ": " + sqlite3_errmsg(db);
    };
    if (rc != SQLITE_OK) {
        fail(rc);
        sqlite3_close(db);
        return state;
    }
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        // A sound file gives the single row "ok"; a damaged one may give several, joined here with
        // "; ".
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!state.integrity.empty())
                state.integrity += "; ";
            state.integrity += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        // An error in mid-check replaces the lines gathered so far, so integrity then holds only
        // the error.
        if (rc != SQLITE_DONE)
            fail(rc);
    } else {
        fail(rc);
    }
    sqlite3_finalize(stmt);
    stmt = nullptr;
    auto readRows = [&](const char* sql, const std::string& prefix, bool required) {
        // A table that is not there shows as a failed prepare. Only the required one then leaves a
        // marker row, so a missing table differs from an empty one.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                auto text = [&](int i) {
                    const unsigned char* t = sqlite3_column_text(stmt, i);
                    // The length comes from SQLite, so text after an embedded NUL is kept; NULL
                    // reads as "<null>" and stays distinct from an empty text.
                    return t ? std::string(reinterpret_cast<const char*>(t),
                                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)))
                             : std::string("<null>");
                };
                // A history row of record 5 becomes "version 5|title|text"; one held by trash
                // entry 3, its record NULL, becomes "version -3|title|text".
                state.rows.push_back(prefix + std::to_string(sqlite3_column_int64(stmt, 0)) + "|" +
                                     text(1) + "|" + text(2));
            }
        } else if (required) {
            state.rows.push_back(std::string("<no table: ") + sqlite3_errmsg(db) + ">");
        }
        sqlite3_finalize(stmt);
        stmt = nullptr;
    };
    readRows(R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)", "", true);
    // The trash, without the deletion times (two runs of one write differ in
    // them); a file without one adds nothing.
    readRows(R"(SELECT oldRowid, "程序名称", "附注" FROM "ZembrelTrash" ORDER BY id)", "trash ",
             false);
    // The history, without its times: each version by the record or the
    // trash entry that holds it.
    readRows(
        R"(SELECT coalesce(record, -trash), "程序名称", "附注" FROM "ZembrelHistory" ORDER BY id)",
        "version ", false);
    // The mark of the last import, without its time.
    readRows(R"(SELECT firstRowid, lastRowid, '' FROM "ZembrelLastImport")", "last import ", false);
    sqlite3_close(db);
    return state;
}

std::string Describe(const FileState& state) {
    if (!state.exists)
        return "<no file>";
    std::string out = "integrity=" + state.integrity + " rows=[";
    // Sizes are in bytes of the whole row: rowid 2, a three-byte title and 3000 letters give the
    // first 24 bytes and "(3006),".
    for (const std::string& row : state.rows)
        out += row.substr(0, 24) + "(" + std::to_string(row.size()) + "),";
    return out + "]";
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void RawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // Copied before the free and the close, which end the life of both possible sources.
    const std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("sqlite " + std::to_string(rc) + ": " + message);
}

void WriteImportSource(const std::string& path, int records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << R"({"format": "zembrel-library", "version": 1, "count": )" << records
        << R"(, "records": [)";
    for (int i = 0; i < records; ++i)
        out << (i ? "," : "") << R"({"title": "导入 )" << i << R"(", "text": ")"
            << std::string(i == 7 ? 20000 : 300, 'I') << R"("})";
    out << "]}\n";
    // Flushing brings buffered write errors out here; a failed open is caught by the same test.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace zembrel::testing
