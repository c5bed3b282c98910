#pragma once

#include "server/pg_connection.h"
#include "store/bulk_records.h"
#include "store/session.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Whole-library reads and writes of a library on a server, for export and
// import (store/bulk_records.h), each on a connection of its own, so that
// they may run beside the session's reads and writes; and the mark of the
// last import, by which it is undone.
//
// The mark is the span of identities the import took, in zembrel_last_import
// (server_schema.h). An import holds the change counter's row, as every write
// does, and the records table against writes of other programs, so that its
// records take a span of their own; identities only grow, and a record brought
// back from the trash takes its old one, so the span holds nothing but
// imported records later on. A library made before the mark's table gets it
// at the first import of its owner; until then, and for a member without the
// rights on it, an import is final.
namespace zembrel::server {

// Every record in identity order, in one REPEATABLE READ transaction, read a
// few at a time through a cursor: memory stays bounded by a page of records.
class ServerRecordSource final : public store::RecordSource {
public:
    explicit ServerRecordSource(const ServerAddress& address);
    ~ServerRecordSource() override;

    std::int64_t count() const override { return count_; }
    bool next(store::BulkRecord& record) override;

private:
    std::unique_ptr<Connection> connection_;
    std::optional<Result> page_;
    int row_ = 0;
    bool done_ = false;
    std::int64_t count_ = 0;
};

// Appends records in one transaction, sent in batches; marks them as the last
// import at the commit where it can. One that `replaces` first removes every
// record in the same transaction (a restore) and forgets the last import. A COMMIT that goes
// unanswered is asked after on a new connection: not stored fails as any write, unknown throws
// store::OutcomeUnknown. Once `cancel` is set a statement in flight is given
// up with its connection (the server rolls back), and add() and commit()
// throw store::OperationCancelled.
class ServerRecordSink final : public store::RecordSink {
public:
    ServerRecordSink(const ServerAddress& address, const std::atomic<bool>* cancel, bool replaces);
    ~ServerRecordSink() override;

    void add(std::string_view title, std::string_view text) override;
    std::int64_t added() const override { return added_; }
    void commit() override;
    bool undoable() const override { return marked_; }

private:
    void flush();
    void checkCancel() const;
    template <typename Work> auto guarded(Work&& work);

    ServerAddress address_;
    std::unique_ptr<Connection> connection_;
    const std::atomic<bool>* cancel_;
    std::string titles_;
    std::string texts_;
    int batched_ = 0;
    std::int64_t added_ = 0;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    bool marks_ = false;
    bool marked_ = false;
    bool open_ = false;
};

// The last import while it has records in the library; nothing when there is
// none, the library keeps no mark or this user may not read it.
std::optional<store::LastImportInfo> LastImportOn(Connection& connection);

// Within a write: moves every record of the last import still in the library
// into the trash (a record titled as the seed record stays) and forgets the
// mark. Nothing when there is no import to undo.
std::optional<std::int64_t> UndoLastImport(Connection& connection);

} // namespace zembrel::server
