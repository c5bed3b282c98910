/*
 * Streams records out of a record file and appends records to one, each over its own connection
 * and a single transaction. The reader counts and then steps a query inside one read transaction,
 * handing out views of the current row. The appender takes the write lock when it is made, settles
 * the rowid the import starts from, inserts record by record, and at commit compares the rowid
 * span with the number added to decide whether the import is marked. Any failure or cancellation
 * while adding or committing sets a flag that blocks further calls, and destruction then rolls
 * back.
 */
#include "store/bulk_records.h"

#include "find/index.h"
#include "store/connection.h"
#include "store/foreign_objects.h"
#include "store/last_import.h"
#include "store/statements.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/trash.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace zembrel::store {
namespace {

constexpr const char* kCount = R"(SELECT count(*) FROM "Zembrel")";
constexpr const char* kSelectRecords = R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)";
// The rowid comes first, which moves the two fields to parameters 2 and 3; add() counts its bind
// positions accordingly.
constexpr const char* kInsertAt =
    R"(INSERT INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (?, ?, ?))";

// Within a transaction: the highest rowid the record table or the trash
// knows, 0 for none.
std::int64_t highestKnownRowid(SQLite::Database& db) {
    std::int64_t highest =
        db.execAndGet(R"(SELECT ifnull(max(rowid), 0) FROM "Zembrel")").getInt64();
    // Queried only when present, since selecting from a missing table fails. With records up to
    // rowid 40 and a trashed oldRowid of 57 the result is 57, so the import starts at 58.
    if (TrashState(db) == Trash::Present)
        highest = std::max(
            highest,
            db.execAndGet(R"(SELECT ifnull(max(oldRowid), 0) FROM "ZembrelTrash")").getInt64());
    return highest;
}

// A null flag means the operation cannot be cancelled. Relaxed order is enough because only the
// flag's own value is used.
bool isSet(const std::atomic<bool>* flag) {
    return flag && flag->load(std::memory_order_relaxed);
}

// A null column gives an empty view, as getText() falls back to "". The bytes belong to the
// statement's current row.
std::string_view viewOf(const SQLite::Column& column) {
    // The text first, then its length, as the engine asks.
    const char* text = column.getText();
    return {text, static_cast<std::size_t>(column.getBytes())};
}

// Binds without a copy: the text stays the caller's until the step.
void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // The engine takes the length as an int. A larger size would turn negative in the cast, and a
    // negative length means "read up to the first NUL".
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw StoreError(SQLITE_TOOBIG, "string or blob too big");
    // An empty view may have a null data pointer, which the engine would bind as NULL; "" keeps it
    // an empty string.
    const int rc = sqlite3_bind_text(statement, index, text.empty() ? "" : text.data(),
                                     static_cast<int>(text.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw StoreError(rc, sqlite3_errstr(rc));
}

} // namespace

RecordReader::RecordReader(const std::string& path) {
    Guarded([&] {
        db_ = OpenRecordFile(path, Access::ReadOnly);
        // A plain BEGIN locks nothing yet. The count below is the first read and fixes the state
        // that the query then shares.
        db_->exec("BEGIN");
        count_ = db_->execAndGet(kCount).getInt64();
        query_ = std::make_unique<SQLite::Statement>(*db_, kSelectRecords);
    });
}

RecordReader::~RecordReader() {
    // The query ends before the COMMIT, because a half-read one would keep the read lock beyond
    // it.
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
        record.title = viewOf(query_->getColumn(0));
        record.text = viewOf(query_->getColumn(1));
        return true;
    });
}

RecordAppender::RecordAppender(const std::string& path, const std::atomic<bool>* cancel)
    : cancel_(cancel) {
    // Checked before the file is opened, so a cancelled import never waits for a lock.
    if (isSet(cancel_))
        throw OperationCancelled();
    db_ = OpenRecordFile(path);
    Guarded([&] {
        // IMMEDIATE takes the write lock here, so a busy file fails now rather than at the first
        // add, and the rowids read below cannot change under another writer.
        db_->exec("BEGIN IMMEDIATE");
        // If a later step here throws, the destructor does not run; closing db_ then rolls the
        // transaction back.
        open_ = true;
        RequireSafeWrites(*db_);
        findIndexUsable_ = find::FindIndexUsable(*db_);
        insert_ = prepare(sql::kInsert);
        if (!KeepsLastImport(*db_))
            return;
        if (TitleIndexState(*db_) == TitleCopy::Disagrees)
            RebuildTitleIndex(*db_);
        // Past every rowid the trash remembers: no record deleted before the
        // import can come back among its records.
        const std::int64_t highest = highestKnownRowid(*db_);
        // One more would overflow. The import still goes ahead, but unmarked and with the plain
        // insert.
        if (highest == std::numeric_limits<std::int64_t>::max())
            return;
        marks_ = true;
        firstRowid_ = highest + 1;
        insertFirst_ = prepare(kInsertAt);
    });
}

RecordAppender::~RecordAppender() {
    insert_.reset();
    insertFirst_.reset();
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
    // A failure is final: the engine may have rolled back already, and a further insert would then
    // commit on its own.
    if (!open_ || failed_)
        throw std::logic_error("the appender has failed or committed");
}

void RecordAppender::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

RecordAppender::Statement RecordAppender::prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(db_->getHandle(), sql, -1, &statement, nullptr);
    Statement prepared(statement);
    if (rc != SQLITE_OK)
        throw StoreError(sqlite3_errcode(db_->getHandle()), sqlite3_errmsg(db_->getHandle()));
    return prepared;
}

void RecordAppender::add(std::string_view title, std::string_view text) {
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
        sqlite3_stmt* insert = insertFirst_ ? insertFirst_.get() : insert_.get();
        int at = 0;
        // The first record names its rowid, so title and text bind at 2 and 3; for later ones they
        // bind at 1 and 2.
        if (insertFirst_) {
            const int rc = sqlite3_bind_int64(insert, ++at, firstRowid_);
            if (rc != SQLITE_OK)
                throw StoreError(rc, sqlite3_errstr(rc));
        }
        bindText(insert, ++at, title);
        bindText(insert, ++at, text);
        const int rc = sqlite3_step(insert);
        // The error is copied before the reset and clearing below, which may change what the
        // connection reports.
        std::optional<StoreError> failure;
        if (rc != SQLITE_DONE)
            failure.emplace(sqlite3_errcode(db_->getHandle()), sqlite3_errmsg(db_->getHandle()));
        // The row the engine built is let go at once.
        sqlite3_reset(insert);
        // Drops the pointers into the caller's text, which need not outlive this call.
        sqlite3_clear_bindings(insert);
        if (failure)
            throw *failure;
        // Only a stored first record retires this statement; the later ones go through insert_.
        insertFirst_.reset();
        lastRowid_ = sqlite3_last_insert_rowid(db_->getHandle());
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
    // Kept local until COMMIT succeeds, so undoable() never reports a mark that was rolled back.
    bool marked = false;
    try {
        Guarded([&] {
            insert_.reset();
            insertFirst_.reset();
            // An import of no records leaves an earlier mark as it is.
            if (marks_ && added_ > 0) {
                // Past the largest rowid the engine picks them at random: then
                // the records fill no span and the import cannot be undone.
                marked = lastRowid_ - firstRowid_ + 1 == added_;
                // Starting at 58 and ending at 60 with three added, 60 - 58 + 1 = 3 matches and
                // the span is recorded.
                if (marked)
                    RecordLastImport(*db_, {firstRowid_, lastRowid_,
                                            std::chrono::duration_cast<std::chrono::seconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count()});
                else
                    ForgetLastImport(*db_);
            }
            // Runs before COMMIT, so the index changes and the records are stored together or not
            // at all.
            find::FoldFindIndexInWrite(*db_, findIndexUsable_);
            db_->exec("COMMIT");
        });
    } catch (...) {
        // open_ stays true, so the destructor still rolls back whatever the engine has not.
        failed_ = true;
        throw;
    }
    open_ = false;
    marked_ = marked;
}

} // namespace zembrel::store
