/*
 * Moves a whole library out of and into PostgreSQL, and undoes the last import. The source reads
 * through a cursor inside one read-only transaction, refilling a page as next() runs out. The sink
 * collects records into two array texts, which flush() sends as one INSERT per batch, and commit()
 * sends the remainder, writes the mark and settles whether the COMMIT took effect. The sink's
 * open_ flag ties these steps together: after a failed statement it is false, and add() and
 * commit() refuse. LastImportOn and UndoLastImport later work from the span of identities in the
 * mark.
 */
#include "server/server_records.h"

#include "server/server_schema.h"
#include "store/schema.h"
#include "store/store_error.h"

namespace zembrel::server {
namespace {

// The snapshot is taken by the first query and kept, so the count and the cursor's rows describe
// the same state while others write.
constexpr const char* kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr const char* kCount = "SELECT records FROM zembrel_schema";
constexpr const char* kDeclare =
    R"(DECLARE zembrel_export NO SCROLL CURSOR FOR
       SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY id)";
// A page of the export: few enough that a page of long texts stays small.
constexpr const char* kFetch = "FETCH 64 FROM zembrel_export";

constexpr const char* kLockChanges = "SELECT changes FROM zembrel_schema FOR UPDATE";
// Other programs' writes wait until the import ends; reads go on.
constexpr const char* kLockRecords = R"(LOCK TABLE "Zembrel" IN EXCLUSIVE MODE)";
// Whether the mark's table is there, whether this user may keep it, and
// whether this user owns the records (and so may make it).
constexpr const char* kMarkState = R"(
SELECT to_regclass('zembrel_last_import') IS NOT NULL,
       coalesce(has_table_privilege(to_regclass('zembrel_last_import'), 'SELECT')
                AND has_table_privilege(to_regclass('zembrel_last_import'), 'INSERT')
                AND has_table_privilege(to_regclass('zembrel_last_import'), 'DELETE'), false),
       (SELECT pg_has_role(current_user, relowner, 'USAGE') FROM pg_catalog.pg_class
        WHERE oid = to_regclass('"Zembrel"')))";
// to_regclass gives null for a missing table, which coalesce turns into false, so a missing table
// and a missing right look alike to the caller.
constexpr const char* kMayReadMark = R"(
SELECT coalesce(has_table_privilege(to_regclass('zembrel_last_import'), 'SELECT'), false))";
constexpr const char* kMayUndo = R"(
SELECT coalesce(has_table_privilege(to_regclass('zembrel_last_import'), 'SELECT')
                AND has_table_privilege(to_regclass('zembrel_last_import'), 'DELETE'), false))";
// One batch, in the order given; the span of identities it took.
constexpr const char* kInsertBatch =
    R"(WITH added AS (
           INSERT INTO "Zembrel" ("程序名称", "附注")
           SELECT t, x FROM unnest($1::text[], $2::text[]) WITH ORDINALITY AS r (t, x, n)
           ORDER BY n RETURNING id)
       SELECT min(id), max(id) FROM added)";
constexpr const char* kForgetMark = "DELETE FROM zembrel_last_import";
constexpr const char* kDeleteAll = R"(DELETE FROM "Zembrel")";
constexpr const char* kMark = "INSERT INTO zembrel_last_import (first_id, last_id) VALUES ($1, $2)";
// Read before COMMIT, since the id is what a second connection needs to ask how the transaction
// ended.
constexpr const char* kTransaction = "SELECT txid_current()";
constexpr const char* kTransactionStatus = "SELECT txid_status($1)";
constexpr const char* kReadMark =
    "SELECT first_id, last_id, extract(epoch FROM imported_at)::bigint FROM zembrel_last_import";
// Both ends of the span are included. The counting, copying and deleting statements share this
// condition and must keep sharing it, or an undo would delete records that it had not copied.
constexpr const char* kCountImported =
    R"(SELECT count(*) FROM "Zembrel" WHERE id BETWEEN $1 AND $2 AND "程序名称" <> $3)";
constexpr const char* kKeepImportedInTrash =
    R"(INSERT INTO zembrel_trash (record_id, "程序名称", "附注")
       SELECT id, "程序名称", "附注" FROM "Zembrel"
       WHERE id BETWEEN $1 AND $2 AND "程序名称" <> $3 ORDER BY id)";
constexpr const char* kDeleteImported =
    R"(DELETE FROM "Zembrel" WHERE id BETWEEN $1 AND $2 AND "程序名称" <> $3)";
// After the deletion: the versions of the records that went, into the trash
// with them (the newest entry of each identity is the one just made).
constexpr const char* kImportedVersionsIntoTrash =
    R"(WITH kept AS (SELECT max(id) AS id, record_id FROM zembrel_trash
                     WHERE record_id BETWEEN $1 AND $2 GROUP BY record_id)
       UPDATE zembrel_history h SET record_id = NULL, trash_id = kept.id FROM kept
       WHERE h.record_id = kept.record_id
       AND NOT EXISTS (SELECT 1 FROM "Zembrel" z WHERE z.id = h.record_id))";

// A batch is sent once it holds this many records or bytes.
constexpr int kBatchRecords = 512;
constexpr std::size_t kBatchBytes = std::size_t{1} << 20;

// Appends one element to the text of an array literal.
void appendElement(std::string& array, std::string_view value) {
    // An empty string means no element yet, so the brace opens here and flush() closes it. The
    // values a"b and an empty one give {"a\"b","" before the closing brace. The quotes keep
    // commas, braces, the word NULL and empty values literal.
    array += array.empty() ? "{\"" : ",\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            array += '\\';
        array += c;
    }
    array += '"';
}

// Called from destructors and catch blocks, where a ServerError getting out would end the program
// or hide the first error.
void rollbackQuietly(Connection& connection) {
    try {
        if (connection.alive())
            connection.exec("ROLLBACK");
    } catch (const ServerError&) {
    }
}

} // namespace

ServerRecordSource::ServerRecordSource(const ServerAddress& address)
    : connection_(std::make_unique<Connection>(address)) {
    connection_->exec(kBeginRead);
    count_ = connection_->exec(kCount).integer(0, 0);
    connection_->exec(kDeclare);
}

ServerRecordSource::~ServerRecordSource() {
    rollbackQuietly(*connection_);
}

bool ServerRecordSource::next(store::BulkRecord& record) {
    if (done_)
        return false;
    if (!page_ || row_ >= page_->rows()) {
        // The old page is released before the next is fetched, so two are never held at once.
        page_.reset();
        page_.emplace(connection_->exec(kFetch));
        row_ = 0;
        // Only an empty page marks the end: 130 records come as 64, 64 and 2, and a fourth fetch
        // finds nothing.
        if (page_->rows() == 0) {
            done_ = true;
            return false;
        }
    }
    record.title = page_->text(row_, 0);
    record.text = page_->text(row_, 1);
    ++row_;
    return true;
}

// Runs `work`, turning a statement given up for the cancel into the cancel.
template <typename Work> auto ServerRecordSink::guarded(Work&& work) {
    try {
        return work();
    } catch (const Stopped&) {
        // The statement was given up together with its connection, so no ROLLBACK is sent, here or
        // by the destructor.
        open_ = false;
        throw store::OperationCancelled();
    } catch (...) {
        if (open_)
            rollbackQuietly(*connection_);
        open_ = false;
        throw;
    }
}

// The flag behind `cancel` must outlive the sink; null means the import cannot be cancelled. With
// `replaces`, marks_ stays false, so a restore cannot be undone.
ServerRecordSink::ServerRecordSink(const ServerAddress& address, const std::atomic<bool>* cancel,
                                   bool replaces)
    : address_(address), connection_(std::make_unique<Connection>(address)), cancel_(cancel) {
    connection_->watch(cancel);
    guarded([&] {
        connection_->exec("BEGIN");
        open_ = true;
        connection_->exec(kLockChanges);
        connection_->exec(kLockRecords);
        const Result mark = connection_->exec(kMarkState);
        if (replaces) {
            connection_->exec(kDeleteAll);
            if (mark.text(0, 1) == "t")
                connection_->exec(kForgetMark);
        } else if (mark.text(0, 0) == "t") {
            marks_ = mark.text(0, 1) == "t";
        } else if (mark.text(0, 2) == "t") {
            // Made inside the import's transaction, so a rollback removes the table too.
            connection_->exec(kCreateLastImport);
            marks_ = true;
        }
    });
}

ServerRecordSink::~ServerRecordSink() {
    if (open_)
        rollbackQuietly(*connection_);
}

void ServerRecordSink::checkCancel() const {
    if (cancel_ && cancel_->load(std::memory_order_relaxed))
        throw store::OperationCancelled();
}

void ServerRecordSink::add(std::string_view title, std::string_view text) {
    checkCancel();
    if (!open_)
        throw ServerError(0, connection_->name() + "：导入已经失败，不能再增加记录。", {}, false);
    store::RequireTitleLength(title);
    // PostgreSQL text cannot hold U+0000. Checked before anything is appended, so a refused record
    // leaves the batch as it was.
    if (title.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        throw store::InvalidRecord("第 " + std::to_string(added_ + 1) +
                                   " 条记录含有空字符（U+0000），服务器上的资料库不能保存它");
    appendElement(titles_, title);
    appendElement(texts_, text);
    ++added_;
    // The size counts quotes and escapes too. A record is never split, so a single long one may
    // exceed the limit and goes out at once.
    if (++batched_ >= kBatchRecords || titles_.size() + texts_.size() >= kBatchBytes)
        flush();
}

void ServerRecordSink::flush() {
    if (batched_ == 0)
        return;
    titles_ += '}';
    texts_ += '}';
    guarded([&] {
        const Result span = connection_->exec(kInsertBatch, titles_, texts_);
        // Zero means no batch was sent yet, as identities start at 1. Batches taking 101 to 612
        // and 613 to 700 leave first_ at 101 and last_ at 700.
        if (first_ == 0)
            first_ = span.integer(0, 0);
        last_ = span.integer(0, 1);
    });
    titles_.clear();
    texts_.clear();
    batched_ = 0;
}

void ServerRecordSink::commit() {
    checkCancel();
    if (!open_)
        throw ServerError(0, connection_->name() + "：导入已经失败，不能提交。", {}, false);
    flush();
    std::string transaction;
    guarded([&] {
        // An import without records leaves the earlier mark in place.
        if (marks_ && added_ > 0) {
            connection_->exec(kForgetMark);
            connection_->exec(kMark, Param(first_), Param(last_));
        }
        transaction = std::string(connection_->exec(kTransaction).text(0, 0));
    });
    // The last chance to cancel. From here the flag is no longer watched, because giving up a
    // COMMIT in flight would leave its outcome open.
    checkCancel();
    open_ = false;
    connection_->watch(nullptr);
    try {
        connection_->exec("COMMIT");
    } catch (const ServerError& e) {
        // While the connection lives, the error is the server's own answer and needs no inquiry.
        if (!e.connectionLost())
            throw;
        // What became of it, asked on a new connection.
        std::string status;
        // If asking fails too, status stays empty and the outcome is reported as unknown, as it is
        // for a transaction still in progress.
        try {
            Connection asking(address_);
            status = std::string(asking.exec(kTransactionStatus, transaction).text(0, 0));
        } catch (const store::StoreError&) {
        }
        if (status == "aborted")
            throw ServerError(e.code(), "提交时没有得到服务器的回答，导入没有保存：" + e.text(),
                              e.sqlState(), true);
        if (status != "committed")
            throw store::OutcomeUnknown(e.code(), "提交时没有得到服务器的回答，之后也问不到结果，"
                                                  "不能确定导入是否已经保存：" +
                                                      e.text());
    }
    marked_ = marks_ && added_ > 0;
}

std::optional<store::LastImportInfo> LastImportOn(Connection& connection) {
    if (connection.exec(kMayReadMark).text(0, 0) != "t")
        return std::nullopt;
    const Result mark = connection.exec(kReadMark);
    if (mark.rows() == 0)
        return std::nullopt;
    const std::int64_t records =
        connection
            .exec(kCountImported, std::string(mark.text(0, 0)), std::string(mark.text(0, 1)),
                  std::string(store::kSeedTitle))
            .integer(0, 0);
    if (records == 0)
        return std::nullopt;
    return store::LastImportInfo{records, mark.integer(0, 2)};
}

// Must run inside the caller's transaction, as the steps depend on each other: count and copy
// while the records exist, then delete, then move their versions, which skips identities still in
// the library.
std::optional<std::int64_t> UndoLastImport(Connection& connection) {
    if (connection.exec(kMayUndo).text(0, 0) != "t")
        return std::nullopt;
    const Result mark = connection.exec(kReadMark);
    if (mark.rows() == 0)
        return std::nullopt;
    const std::string first(mark.text(0, 0));
    const std::string last(mark.text(0, 1));
    const std::string seed(store::kSeedTitle);
    const std::int64_t moved = connection.exec(kCountImported, first, last, seed).integer(0, 0);
    connection.exec(kKeepImportedInTrash, first, last, seed);
    connection.exec(kDeleteImported, first, last, seed);
    if (KeepsHistory(connection))
        connection.exec(kImportedVersionsIntoTrash, first, last);
    connection.exec(kForgetMark);
    // The mark is gone even when nothing was left to move, so the caller must still commit for
    // that to last.
    if (moved == 0)
        return std::nullopt;
    return moved;
}

} // namespace zembrel::server
