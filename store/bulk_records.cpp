#include "store/bulk_records.h"

#include "store/connection.h"
#include "store/statements.h"
#include "store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace zembrel::store {
namespace {

constexpr const char* kCount = R"(SELECT count(*) FROM "Zembrel")";
constexpr const char* kSelectRecords = R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)";

bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace

RecordReader::RecordReader(const std::string& path) {
    Guarded([&] {
        db_ = OpenRecordFile(path, Access::ReadOnly);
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
    return Guarded([&] {
        if (!query_->executeStep())
            return false;
        record.title = TextOf(query_->getColumn(0));
        record.text = TextOf(query_->getColumn(1));
        return true;
    });
}

RecordAppender::RecordAppender(const std::string& path, const std::atomic<bool>* cancel)
    : cancel_(cancel) {
    if (isSet(cancel_))
        throw OperationCancelled();
    db_ = OpenRecordFile(path);
    Guarded([&] {
        db_->exec("BEGIN IMMEDIATE");
        open_ = true;
        insert_ = std::make_unique<SQLite::Statement>(*db_, sql::kInsert);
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
    try {
        RequireTitleLength(title);
    } catch (const InvalidRecord&) {
        failed_ = true;
        throw;
    }
    try {
        Guarded([&] {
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
        Guarded([&] {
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
