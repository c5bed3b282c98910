#include "store/library_session.h"

#include "store/record_file_check.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/utf8.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>

namespace zembrel::store {
namespace {

constexpr int kBusyTimeoutMs = 5000;

template <typename Work> auto guarded(Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode();
        throw StoreError(code, e.what());
    }
}

std::unique_ptr<SQLite::Database> openExisting(const std::string& path) {
    auto db = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLITE_OPEN_URI,
                                                 kBusyTimeoutMs);
    db->exec("PRAGMA synchronous = FULL");
    return db;
}

std::string textOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

std::vector<TitleEntry> entriesOf(SQLite::Statement& query) {
    std::vector<TitleEntry> entries;
    while (query.executeStep())
        entries.push_back({query.getColumn(0).getInt64(), textOf(query.getColumn(1))});
    return entries;
}

std::string titles(bool indexed) {
    return R"(SELECT rowid, "程序名称" FROM )" + TitleSource(indexed);
}

} // namespace

LibrarySession::LibrarySession(std::string path) : path_(std::move(path)) {
    db_ = guarded([&] { return openExisting(path_); });
}

LibrarySession::~LibrarySession() = default;

void LibrarySession::beginRead() {
    guarded([&] {
        db_->exec("BEGIN");
        try {
            indexed_ = HasTitleIndex(*db_);
            const std::string journal = db_->execAndGet("PRAGMA journal_mode").getString();
            trusted_ = journal != "wal" && !HasForeignTriggers(*db_);
        } catch (...) {
            db_->exec("ROLLBACK");
            throw;
        }
    });
}

void LibrarySession::endRead() {
    guarded([&] { db_->exec("COMMIT"); });
}

std::int64_t LibrarySession::count() {
    return guarded([&] {
        if (indexed_)
            return TitleCount(*db_);
        return db_->execAndGet(R"(SELECT count(*) FROM "Zembrel")").getInt64();
    });
}

std::optional<std::int64_t> LibrarySession::firstSeed() {
    return guarded([&]() -> std::optional<std::int64_t> {
        SQLite::Statement query(*db_, R"(SELECT rowid FROM )" + TitleSource(indexed_) +
                                          R"( WHERE "程序名称" = ? ORDER BY rowid LIMIT 1)");
        query.bind(1, kSeedTitle);
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getInt64();
    });
}

std::int64_t LibrarySession::positionOf(std::int64_t rowid) {
    return guarded([&] {
        SQLite::Statement query(*db_, "SELECT count(*) FROM " + TitleSource(indexed_) +
                                          " WHERE rowid < ?");
        query.bind(1, rowid);
        query.executeStep();
        return query.getColumn(0).getInt64();
    });
}

std::vector<TitleEntry> LibrarySession::titlesAfter(std::int64_t rowid, int limit) {
    return guarded([&] {
        SQLite::Statement query(*db_, titles(indexed_) + " WHERE rowid > ? ORDER BY rowid LIMIT ?");
        query.bind(1, rowid);
        query.bind(2, limit);
        return entriesOf(query);
    });
}

std::vector<TitleEntry> LibrarySession::titlesBefore(std::int64_t rowid, int limit) {
    return guarded([&] {
        SQLite::Statement query(*db_,
                                titles(indexed_) + " WHERE rowid < ? ORDER BY rowid DESC LIMIT ?");
        query.bind(1, rowid);
        query.bind(2, limit);
        std::vector<TitleEntry> entries = entriesOf(query);
        std::reverse(entries.begin(), entries.end());
        return entries;
    });
}

std::vector<TitleEntry> LibrarySession::allTitles() {
    return guarded([&] {
        SQLite::Statement query(*db_, titles(indexed_) + " ORDER BY rowid");
        return entriesOf(query);
    });
}

void LibrarySession::markListed() {
    listedVersion_ = guarded([&] { return db_->execAndGet("PRAGMA data_version").getInt64(); });
    listed_ = true;
}

// Inside a write transaction, which keeps every other writer out.
bool LibrarySession::unchangedSinceListed() {
    const std::int64_t version = db_->execAndGet("PRAGMA data_version").getInt64();
    return trusted_ && listed_ && version == listedVersion_;
}

LibrarySession::Added LibrarySession::add(const std::string& title, const std::string& text) {
    if (codePointCount(title) > static_cast<std::size_t>(kMaxTitleLength))
        throw InvalidRecord("a title holds at most 100 characters");
    AwaitRecordFileCheck();
    return guarded([&] {
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        Added added;
        added.onlyChange = unchangedSinceListed();
        SQLite::Statement insert(*db_,
                                 R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))");
        insert.bind(1, title);
        insert.bind(2, text);
        insert.exec();
        added.rowid = db_->getLastInsertRowid();
        transaction.commit();
        return added;
    });
}

LibrarySession::Deleted LibrarySession::remove(std::int64_t rowid, const std::string& title) {
    AwaitRecordFileCheck();
    return guarded([&] {
        SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
        Deleted deleted;
        deleted.onlyChange = unchangedSinceListed();
        SQLite::Statement current(*db_, R"(SELECT "程序名称" FROM "Zembrel" WHERE rowid = ?)");
        current.bind(1, rowid);
        if (!current.executeStep() || textOf(current.getColumn(0)) != title) {
            deleted.onlyChange = false;
            return deleted;
        }
        SQLite::Statement remove(*db_, R"(DELETE FROM "Zembrel" WHERE rowid = ?)");
        remove.bind(1, rowid);
        remove.exec();
        deleted.result.deleted = true;
        SQLite::Statement following(
            *db_, R"(SELECT "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid LIMIT 1)");
        following.bind(1, rowid);
        if (following.executeStep()) {
            deleted.result.currentText = textOf(following.getColumn(0));
        } else {
            SQLite::Statement last(*db_,
                                   R"(SELECT "附注" FROM "Zembrel" ORDER BY rowid DESC LIMIT 1)");
            if (last.executeStep())
                deleted.result.currentText = textOf(last.getColumn(0));
        }
        transaction.commit();
        return deleted;
    });
}

std::optional<std::string> LibrarySession::viewMemo(std::int64_t rowid) {
    return guarded([&]() -> std::optional<std::string> {
        SQLite::Statement query(*db_, R"(SELECT "附注" FROM "Zembrel" WHERE rowid = ?)");
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return textOf(query.getColumn(0));
    });
}

TitleReader::TitleReader(const std::string& path, bool indexed) : indexed_(indexed) {
    db_ = guarded([&] {
        return std::make_unique<SQLite::Database>(path, SQLite::OPEN_READONLY | SQLITE_OPEN_URI,
                                                  kBusyTimeoutMs);
    });
}

TitleReader::~TitleReader() = default;

void TitleReader::begin() {
    guarded([&] {
        db_->exec("BEGIN");
        // The first read takes the shared lock.
        db_->execAndGet("SELECT count(*) FROM sqlite_master");
        query_ = std::make_unique<SQLite::Statement>(*db_, titles(indexed_) + " ORDER BY rowid");
    });
}

std::vector<TitleEntry> TitleReader::next(int limit) {
    return guarded([&] {
        std::vector<TitleEntry> entries;
        entries.reserve(static_cast<std::size_t>(limit));
        while (!done_ && static_cast<int>(entries.size()) < limit &&
               !(done_ = !query_->executeStep()))
            entries.push_back({query_->getColumn(0).getInt64(), textOf(query_->getColumn(1))});
        return entries;
    });
}

void TitleReader::end() {
    guarded([&] {
        query_.reset();
        db_->exec("COMMIT");
    });
}

} // namespace zembrel::store
