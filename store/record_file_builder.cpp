/*
 * Writes a new record file from records handed over one at a time, and reads such a file back in
 * rowid order. The builder's constructor creates the file, opens one immediate transaction and
 * prepares the insert that append and commit share. That prepared insert also marks the build as
 * open: once commit or abandon has reset it, append and commit throw SQLITE_MISUSE. A flag beside
 * it says whether the file is still the builder's to delete.
 */
#include "store/record_file_builder.h"

#include "store/connection.h"
#include "store/database_name.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/statements.h"
#include "store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace zembrel::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSelectRecords = R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)";
// CreateRecordFile leaves its seed record; the builder's records take its place
// (rowids start again at 1 in an empty table, and the triggers keep the title
// copy and its count right).
constexpr const char* kRemoveCreatedRecords = R"(DELETE FROM "Zembrel")";

fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

// insert is declared after db so that it is destroyed first: a statement has to be finalized
// before its connection closes.
struct RecordFileBuilder::State {
    std::string path;
    std::unique_ptr<SQLite::Database> db;
    std::optional<SQLite::Statement> insert;
    std::int64_t appended = 0;
    bool seedSeen = false;
    bool created = false;
};

RecordFileBuilder::RecordFileBuilder(const std::string& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    CreateRecordFile(path); // refuses a name that is taken
    // Set only once creation has succeeded, so a file that already held the name is not deleted on
    // the way out.
    state_->created = true;
    try {
        state_->db = OpenRecordFile(path);
        Guarded([&] {
            SQLite::Database& db = *state_->db;
            db.exec("BEGIN IMMEDIATE");
            db.exec(kRemoveCreatedRecords);
            state_->insert.emplace(db, sql::kInsert);
        });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the new file has to be removed
        // here.
        abandon();
        throw;
    }
}

RecordFileBuilder::~RecordFileBuilder() {
    abandon();
}

void RecordFileBuilder::append(const std::string& title, const std::string& text) {
    if (!state_->insert)
        throw StoreError(SQLITE_MISUSE, "the record file is no longer being built");
    Guarded([&] {
        SQLite::Statement& insert = *state_->insert;
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
        insert.bind(1, title);
        insert.bind(2, text);
        insert.exec();
    });
    ++state_->appended;
    state_->seedSeen = state_->seedSeen || title == kSeedTitle;
}

BuiltFile RecordFileBuilder::commit() {
    if (!state_->insert)
        throw StoreError(SQLITE_MISUSE, "the record file is no longer being built");
    // The seed is not counted: three appended records, none titled kSeedTitle, give {3, true} and
    // leave four rows in the table.
    BuiltFile built{state_->appended, false};
    try {
        Guarded([&] {
            // The seed title holds no ASCII letter, so an exact match is also
            // the case-blind test that a start makes.
            if (!state_->seedSeen) {
                SQLite::Statement& insert = *state_->insert;
                insert.reset();
                insert.bind(1, kSeedTitle);
                insert.bind(2, SeedMemo());
                insert.exec();
                built.seedAdded = true;
            }
            // The statement goes first, then the transaction, then the connection, all inside
            // Guarded so that a failing COMMIT reaches the cleanup below.
            state_->insert.reset();
            state_->db->exec("COMMIT");
            state_->db.reset();
        });
    } catch (...) {
        abandon();
        throw;
    }
    state_->created = false; // the file is the caller's now
    return built;
}

void RecordFileBuilder::abandon() noexcept {
    if (!state_)
        return;
    state_->insert.reset();
    if (state_->db) {
        try {
            // Autocommit is 0 while a transaction is open. Some errors make the engine roll back
            // by itself, and a ROLLBACK after that would only raise another error.
            if (!state_->db->getHandle() || sqlite3_get_autocommit(state_->db->getHandle()) == 0)
                state_->db->exec("ROLLBACK");
        } catch (...) {
        }
        state_->db.reset();
    }
    if (state_->created) {
        // The path may be an engine URI, so the file to delete is named by its path part.
        const std::string file = SplitDatabaseName(state_->path).file;
        removeQuietly(toPath(file));
        removeQuietly(toPath(file + "-journal"));
        state_->created = false;
    }
}

struct RecordFileReader::State {
    std::unique_ptr<SQLite::Database> db;
    std::optional<SQLite::Statement> query;
};

RecordFileReader::RecordFileReader(const std::string& path) : state_(std::make_unique<State>()) {
    state_->db = OpenRecordFile(path, Access::ReadOnly);
    Guarded([&] {
        // The open transaction lets next and titleCopyCount see one state of the file; closing the
        // connection ends it.
        state_->db->exec("BEGIN");
        state_->query.emplace(*state_->db, kSelectRecords);
    });
}

RecordFileReader::~RecordFileReader() = default;

bool RecordFileReader::next(std::string& title, std::string& text) {
    return Guarded([&] {
        SQLite::Statement& query = *state_->query;
        // After the last record both strings keep what the previous call put there.
        if (!query.executeStep())
            return false;
        const SQLite::Column titleColumn = query.getColumn(0);
        title = titleColumn.isNull() ? std::string() : titleColumn.getString();
        const SQLite::Column textColumn = query.getColumn(1);
        text = textColumn.isNull() ? std::string() : textColumn.getString();
        return true;
    });
}

std::int64_t RecordFileReader::titleCopyCount() {
    return Guarded(
        [&] { return state_->db->execAndGet(R"(SELECT n FROM "ZembrelTitleCount")").getInt64(); });
}

} // namespace zembrel::store
