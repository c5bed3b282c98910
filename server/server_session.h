#pragma once

#include "find/find_record.h"
#include "find/matcher.h"
#include "server/pg_connection.h"
#include "store/session.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The session on a library kept on a PostgreSQL server (server_schema.h holds
// its tables). It keeps one connection for the window's reads and writes;
// title readers and finds open connections of their own, so that they can run
// on other threads.
//
// Reads are one REPEATABLE READ transaction each, so a read sees one state of
// the library; a title reader joins that state through an exported snapshot.
// Writes are one transaction each that first locks the row of the change
// counter: writers queue there, so that a write knows whether anybody changed
// the library since the list was read (the counter moved) and an edit or a
// deletion compares the record it changes under that lock.
//
// A statement that the server does not answer within AnswerLimit() fails
// with ServerTimeout (pg_connection.h), its connection dropped; the next call
// outside a read connects anew, as after a connection that broke. A write
// whose COMMIT went unanswered asks the server afterwards what became of its
// transaction, by the identity it took before the COMMIT (txid_current()),
// on a new connection: it returns when the transaction was committed, fails
// as any write when it was not, and throws store::OutcomeUnknown when the
// server cannot tell or cannot be asked.
//
// What the user may do is learnt at the open (mayWrite()): a write this user
// may not make fails before it reaches the server.
//
// Finds fold and match exactly as on a record file (find/matcher.h), here:
// the server's indexes of the characters of every field and of their pairs
// of adjacent characters give the records that hold every character (every
// pair) of the folded query, and only those are read,
// unless there are too many of them. Then the records are read in identity
// order (or, for a query that folding leaves as it is, the server looks for
// it itself).
namespace zembrel::server {

class ServerSession final : public store::Session {
public:
    // Connects and makes or checks the tables; throws ConnectError,
    // ForeignDatabase or ServerError.
    explicit ServerSession(ServerAddress address);
    ~ServerSession() override;
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    std::string name() const override;

    void beginRead() override;
    void endRead() override;
    std::int64_t count() override;
    std::optional<std::int64_t> firstSeed() override;
    std::int64_t positionOf(std::int64_t rowid) override;
    std::vector<store::TitleEntry> titlesAfter(std::int64_t rowid, int limit) override;
    std::vector<store::TitleEntry> titlesBefore(std::int64_t rowid, int limit) override;
    std::vector<store::TitleEntry> allTitles() override;
    std::unique_ptr<store::TitleReader> titleReader() override;
    std::optional<std::vector<store::TitleChange>> changedTitles() override;
    void markListed() override;
    // Gives `role` the rights a member needs (GrantRights); the library's
    // owner only.
    void grant(const std::string& role, bool readOnly);
    bool mayWrite() override { return writable_ && mayWrite_; }
    bool trusted() const override { return true; }

    std::optional<std::string> viewMemo(std::int64_t rowid) override;
    std::optional<store::StoredRecord> readRecord(std::int64_t rowid) override;
    Added add(const std::string& title, const std::string& text) override;
    Updated update(std::int64_t rowid, const store::StoredRecord& expected,
                   const store::StoredRecord& replacement) override;
    Deleted remove(std::int64_t rowid, const std::string& title) override;
    bool keepsTrash() override { return true; }
    std::int64_t trashCount() override;
    std::vector<store::TrashEntry> trashEntries(int textStart) override;
    std::optional<store::Restored> restore(std::int64_t trashId) override;
    std::optional<store::Restored> undoDelete() override;
    bool purge(const std::vector<std::int64_t>& trashIds) override;
    bool keepsHistory() override { return history_; }
    std::vector<store::RecordVersion> versions(std::int64_t rowid, int textStart) override;
    std::optional<store::StoredRecord> readVersion(std::int64_t versionId) override;
    std::optional<store::LastChange> lastChange(std::int64_t rowid) override;
    std::optional<store::LastImportInfo> lastImport() override;
    std::optional<std::int64_t> undoImport() override;
    // On connections of their own (server_records.h).
    std::unique_ptr<store::RecordSource> recordSource() override;
    std::unique_ptr<store::RecordSink> recordSink(const std::atomic<bool>* cancel) override;
    std::unique_ptr<store::RecordSink> replacingSink(const std::atomic<bool>* cancel) override;
    std::optional<std::int64_t> find(std::string_view query, find::SearchFields fields,
                                     std::int64_t afterRowid,
                                     const std::function<bool(std::int64_t)>& accept,
                                     const std::atomic<bool>* cancelled) override;
    // The find index is the record file's: a server library is found by the
    // server's own reading (see find), so there is nothing to keep. Both may
    // run on another thread than the other calls: a find reads on a
    // connection of its own, and only the atomics below and the address,
    // which never changes.
    bool keepFindIndex(const std::function<bool(std::int64_t, std::int64_t)>&) override {
        return false;
    }

    int changeSocket() override;
    bool othersChanged() override;

    // False when a newer program made the tables: every write is refused
    // (mayWrite() is false too).
    bool writable() const { return writable_; }

private:
    // What became of a transaction whose COMMIT went unanswered.
    enum class Outcome { Stored, NotStored, Unknown };

    void learn(Connection& connection);
    void requireWritable();
    template <typename Work> auto write(Work&& work);
    std::optional<store::Restored> restoreWithin(std::int64_t trashId, bool unchanged);
    Connection& connection();
    template <typename... Params> Result exec(const char* sql, const Params&... params);
    void commit(const std::string& transaction, int backend);
    Outcome outcomeOf(const std::string& transaction, int backend);
    std::optional<std::int64_t> findOn(Connection& connection, const find::TextMatcher& matcher,
                                       find::SearchFields fields, std::int64_t afterRowid,
                                       const std::function<bool(std::int64_t)>& accept,
                                       const std::atomic<bool>* cancelled);

    const ServerAddress address_;
    // The server as messages name it, fixed at the open, so that name() may
    // run on any thread.
    std::string name_;
    std::unique_ptr<Connection> connection_;
    // Listens on kChangeChannel; its own connection, since the window's may
    // be busy on another thread when a notification arrives.
    std::unique_ptr<Connection> listener_;
    std::atomic<int> ownBackend_{0};
    bool writable_ = true;
    // False when this user lacks a right that a write needs.
    bool mayWrite_ = true;
    // True when the library has the indexes of characters that a find asks
    // first (server_schema.h); read on the window's thread before any find.
    std::atomic<bool> byCharacters_{false};
    // True when it has the indexes of pairs of characters too.
    std::atomic<bool> byPairs_{false};
    // True when the library logs the records each change touched.
    bool logsChanges_ = false;
    // True when the library keeps the history (server_schema.h).
    bool history_ = false;
    bool reading_ = false;
    bool writing_ = false;
    bool listed_ = false;
    std::int64_t listedChanges_ = 0;
};

} // namespace zembrel::server
