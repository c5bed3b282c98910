#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// Whole-library reads and writes for moving records in and out: a reader that
// walks every record in table order with memory bounded by one record, and an
// appender that adds any number of records in one immediate transaction.
// Both open the file as the other store operations do (never creating it,
// waiting a few seconds for another copy that holds it) and throw StoreError
// for failures of the engine.
namespace zembrel::store {

// One record's two fields, as stored: views into the engine's own copy of the
// row, valid until the reader moves on or ends, so that a record is held in
// memory once.
struct BulkRecord {
    std::string_view title;
    std::string_view text;
};

// A long operation stopped at the caller's request. Nothing was written.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("cancelled") {}
};

// Every record of a library in its order, one at a time, all from one state
// of the library; memory stays bounded by what a few records hold.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // How many records the library holds in the state being read.
    virtual std::int64_t count() const = 0;
    // The next record into `record`, valid until the next call; false after
    // the last one.
    virtual bool next(BulkRecord& record) = 0;
};

// Records appended at the end of a library, all in one transaction: either
// commit() stores every record added, or, when the sink ends without it,
// nothing is stored at all. Once the cancel flag it was made with is set,
// add() and commit() throw OperationCancelled.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void add(std::string_view title, std::string_view text) = 0;
    // Records added so far.
    virtual std::int64_t added() const = 0;
    // Stores every record added, durably.
    virtual void commit() = 0;
    // After commit(): whether the records were marked as an import that can
    // be undone as a whole (Session::undoImport).
    virtual bool undoable() const = 0;
};

// Reads every record of a record file in table (rowid) order, all from one
// state of the file: the reader holds one read transaction from its creation
// to its end, so no other connection commits meanwhile (rollback journal).
// Opens the file read-only, so it also reads files that are not this program's
// own, and checks that the record table and both columns are there.
class RecordReader final : public RecordSource {
public:
    explicit RecordReader(const std::string& path);
    ~RecordReader() override;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // How many records the table holds in the state being read.
    std::int64_t count() const override { return count_; }

    // The next record in table order into `record`; false after the last one.
    // A field that holds no value reads as empty.
    bool next(BulkRecord& record) override;

private:
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> query_;
    std::int64_t count_ = 0;
};

// Appends records at the end of the record table, all in one immediate
// transaction: either commit() stores every record added, or nothing is
// stored at all. An appender that is destroyed without commit() rolls back,
// leaving the file byte for byte as it was.
//
// A file holding what would make the appends change more than they name
// (foreign_objects.h) is refused at construction with Refused.
//
// `cancel`, when given, is looked at before every record and right before the
// commit; once it is set, add() and commit() throw OperationCancelled.
//
// In a file this program made, the commit also marks the records added as the
// last import (last_import.h), which Session::undoImport moves into the trash
// as a whole; a title copy that no longer agrees is rebuilt first, so that the
// mark names the rowids as they are. The find index (find/index.h) follows
// the mark's new table and takes in the records when they are few, as a
// session's write does; more wait for its keeper.
class RecordAppender final : public RecordSink {
public:
    explicit RecordAppender(const std::string& path, const std::atomic<bool>* cancel = nullptr);
    ~RecordAppender() override;
    RecordAppender(const RecordAppender&) = delete;
    RecordAppender& operator=(const RecordAppender&) = delete;

    // Adds one record. A title over kMaxTitleLength characters throws
    // InvalidRecord; the appender then refuses every further call, and its
    // end rolls everything back. The fields are handed to the engine without a
    // copy of their own: one record's import holds its text twice at most
    // (the caller's, and the row the engine builds from it).
    void add(std::string_view title, std::string_view text) override;
    std::int64_t added() const override { return added_; }
    void commit() override;
    bool undoable() const override { return marked_; }

private:
    void requireOpen() const;

    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;
    Statement prepare(const char* sql) const;

    std::unique_ptr<SQLite::Database> db_;
    Statement insert_;
    // The first record's insert, at the rowid the import starts from.
    Statement insertFirst_;
    const std::atomic<bool>* cancel_;
    std::int64_t added_ = 0;
    bool marks_ = false;
    bool marked_ = false;
    bool findIndexUsable_ = false; // at the start of the transaction
    std::int64_t firstRowid_ = 0;
    std::int64_t lastRowid_ = 0;
    bool open_ = false;
    bool failed_ = false;
};

} // namespace zembrel::store
