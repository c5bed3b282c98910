#pragma once

#include "store/foreign_objects.h"
#include "store/session.h"

#include <cstdint>
#include <memory>
#include <string>

namespace SQLite {
class Database;
}

// The session on a record file. It keeps one connection open, so that it can
// tell whether anybody else changed the file since the list was read (SQLite's
// data_version, which only other connections' commits change). A write in a
// file nobody else changed reports that it was the only change, and the
// window then updates its list in place; after any other change the window
// reads every title again.
//
// What is checked when. Opening reads the file's header and schema and
// prepares a statement naming every column, so a file that is no database or
// lacks the table or a column fails at once with the engine's error; the first
// read rolls back a hot journal that a crash left (the engine does it). Each
// read checks that the title copy (title_index.h) agrees with the table before
// it is used. That is all a start costs, whatever the size of the file: the
// whole-file check (CheckRecordFile) is an explicit command. It is enough
// because the connection checks every page it reads (cell_size_check), and a
// write touches only the pages on its way: a damaged page it meets fails the
// write with SQLITE_CORRUPT and the transaction leaves the file as it was;
// damage elsewhere is neither read nor made worse.
//
// Writes are one immediate transaction each with a rollback journal (or what
// the file already uses) and full sync; a session never adds anything to the
// schema of a file that this program did not make. A write that another
// tool's trigger, a view in the table's place or a table of another shape
// would turn into more than it names is refused with Refused, writing nothing
// (foreign_objects.h); reads go on.
namespace zembrel::store {

class LibrarySession final : public Session {
public:
    // Opens an existing file; never creates one.
    explicit LibrarySession(std::string path);
    ~LibrarySession() override;
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    std::string name() const override { return path_; }

    void beginRead() override;
    void endRead() override;
    std::int64_t count() override;
    std::optional<std::int64_t> firstSeed() override;
    std::int64_t positionOf(std::int64_t rowid) override;
    std::vector<TitleEntry> titlesAfter(std::int64_t rowid, int limit) override;
    std::vector<TitleEntry> titlesBefore(std::int64_t rowid, int limit) override;
    std::vector<TitleEntry> allTitles() override;
    std::unique_ptr<TitleReader> titleReader() override;
    void markListed() override;
    bool trusted() const override { return trusted_; }

    std::optional<std::string> viewMemo(std::int64_t rowid) override;
    std::optional<StoredRecord> readRecord(std::int64_t rowid) override;
    Added add(const std::string& title, const std::string& text) override;
    Updated update(std::int64_t rowid, const StoredRecord& expected,
                   const StoredRecord& replacement) override;
    Deleted remove(std::int64_t rowid, const std::string& title) override;
    bool keepsTrash() override;
    std::int64_t trashCount() override;
    std::vector<TrashEntry> trashEntries(int textStart) override;
    std::optional<Restored> restore(std::int64_t trashId) override;
    std::optional<Restored> undoDelete() override;
    bool purge(const std::vector<std::int64_t>& trashIds) override;
    bool keepsHistory() override;
    std::vector<RecordVersion> versions(std::int64_t rowid, int textStart) override;
    std::optional<StoredRecord> readVersion(std::int64_t versionId) override;
    std::optional<LastChange> lastChange(std::int64_t rowid) override;
    std::optional<LastImportInfo> lastImport() override;
    std::optional<std::int64_t> undoImport() override;
    // Readers and appenders of their own on the file (bulk_records.h).
    std::unique_ptr<RecordSource> recordSource() override;
    std::unique_ptr<RecordSink> recordSink(const std::atomic<bool>* cancel) override;
    std::optional<std::int64_t> find(std::string_view query, find::SearchFields fields,
                                     std::int64_t afterRowid,
                                     const std::function<bool(std::int64_t)>& accept,
                                     const std::atomic<bool>* cancelled) override;
    bool keepFindIndex(
        const std::function<bool(std::int64_t done, std::int64_t total)>& progress) override;

    // True when the file carries the title copy (as of the last beginRead).
    bool indexed() const { return indexed_; }

private:
    bool unchangedSinceListed();
    template <typename Work> auto write(Work&& work);
    std::optional<Restored> restoreWithin(std::int64_t trashId);

    std::string path_;
    std::unique_ptr<SQLite::Database> db_;
    WriteGuard guard_;
    bool indexed_ = false;
    // The last full check found the copy disagreeing: the next write rebuilds it.
    bool rebuildCopy_ = false;
    bool trusted_ = false;
    bool listed_ = false;
    std::int64_t listedVersion_ = 0;
};

} // namespace zembrel::store
