#include "store/bulk_records.h"

#include "store/record_file_check.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/utf8.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zembrel::store {
namespace {

// As every other operation of the store: the same wait for another copy, the
// same connection settings.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCount = R"(SELECT count(*) FROM "Zembrel")";
constexpr const char* kSelectRecords = R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)";
constexpr const char* kInsert = R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))";

template <typename Work> auto guarded(Work&& work) {
    try {
        return work();
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() == -1 ? SQLITE_ERROR : e.getErrorCode();
        throw StoreError(code, e.what());
    }
}

// A double-quoted name that matches no column must be an error, never read as
// a string; writes are synced in full.
std::unique_ptr<SQLite::Database> open(const std::string& path, int flags) {
    auto db = std::make_unique<SQLite::Database>(path, flags | SQLITE_OPEN_URI, kBusyTimeoutMs);
    sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db->getHandle(), SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    if (flags & SQLite::OPEN_READWRITE)
        db->exec("PRAGMA synchronous = FULL");
    return db;
}

std::string textOf(const SQLite::Column& column) {
    return column.isNull() ? std::string() : column.getString();
}

bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace

RecordReader::RecordReader(const std::string& path) {
    guarded([&] {
        db_ = open(path, SQLite::OPEN_READONLY);
        db_->exec("BEGIN");
        count_ = db_->execAndGet(kCount).getInt64();
        query_ = std::make_unique<SQLite::Statement>(*db_, kSelectRecords);
    });
}

RecordReader::~RecordReader() {
    query_.reset();
    try {
        if (db_)
            db_->exec("COMMIT");
    } catch (...) {
    }
}

bool RecordReader::next(BulkRecord& record) {
    return guarded([&] {
        if (!query_->executeStep())
            return false;
        record.title = textOf(query_->getColumn(0));
        record.text = textOf(query_->getColumn(1));
        return true;
    });
}

RecordAppender::RecordAppender(const std::string& path, const std::atomic<bool>* cancel)
    : cancel_(cancel) {
    if (isSet(cancel_))
        throw OperationCancelled();
    AwaitRecordFileCheck();
    guarded([&] {
        db_ = open(path, SQLite::OPEN_READWRITE);
        db_->exec("BEGIN IMMEDIATE");
        open_ = true;
        insert_ = std::make_unique<SQLite::Statement>(*db_, kInsert);
    });
}

RecordAppender::~RecordAppender() {
    insert_.reset();
    if (!open_)
        return;
    try {
        // After some failures the engine has rolled back already; then there
        // is nothing left to do.
        if (!sqlite3_get_autocommit(db_->getHandle()))
            db_->exec("ROLLBACK");
    } catch (...) {
        // The journal stays behind; the next open of the file rolls it back.
    }
}

void RecordAppender::requireOpen() const {
    if (!open_ || failed_)
        throw std::logic_error("the appender has failed or committed");
}

void RecordAppender::add(const std::string& title, const std::string& text) {
    requireOpen();
    if (isSet(cancel_)) {
        failed_ = true;
        throw OperationCancelled();
    }
    if (codePointCount(title) > static_cast<std::size_t>(kMaxTitleLength)) {
        failed_ = true;
        throw InvalidRecord("a title holds at most 100 characters");
    }
    try {
        guarded([&] {
            insert_->bind(1, title);
            insert_->bind(2, text);
            insert_->exec();
            insert_->reset();
            insert_->clearBindings();
        });
    } catch (...) {
        failed_ = true;
        throw;
    }
    ++added_;
}

void RecordAppender::commit() {
    requireOpen();
    if (isSet(cancel_)) {
        failed_ = true;
        throw OperationCancelled();
    }
    try {
        guarded([&] {
            insert_.reset();
            db_->exec("COMMIT");
        });
    } catch (...) {
        failed_ = true;
        throw;
    }
    open_ = false;
}

} // namespace zembrel::store
