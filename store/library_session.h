#pragma once

#include "store/record_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

// The fast paths of one window's life on its record file. The plain operations
// in record_store.h open the file for every call and read every title after
// every write; a session keeps one connection open instead, so that it can tell
// whether anybody else changed the file since the list was read (SQLite's
// data_version, which only other connections' commits change). A save or delete
// in a file nobody else changed may then update the list in place; after any
// other change the caller reads every title again.
//
// Writes are, as in record_store.h, one immediate transaction each with a
// rollback journal (or whatever the file already uses) and full sync; a session
// never adds anything to a file's schema. Failures throw StoreError.
namespace zembrel::store {

class LibrarySession {
public:
    // Opens an existing file; never creates one.
    explicit LibrarySession(std::string path);
    ~LibrarySession();
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    const std::string& path() const { return path_; }

    // One read transaction: what is read between beginRead and endRead is one
    // state of the file. beginRead also looks at the file again: whether it
    // carries the title copy (title_index.h) and whether in-place updates can be
    // trusted (a rollback journal, and no triggers but the copy's).
    void beginRead();
    void endRead();

    // Within a read.
    std::int64_t count();
    // The first record, in table order, titled exactly kSeedTitle. The seed
    // title holds no ASCII letter, so this is also the case-blind test.
    std::optional<std::int64_t> firstSeed();
    // The list position of the record with this rowid: how many come before it.
    std::int64_t positionOf(std::int64_t rowid);
    // Up to `limit` titles right after (before) `rowid`, in table order.
    std::vector<TitleEntry> titlesAfter(std::int64_t rowid, int limit);
    std::vector<TitleEntry> titlesBefore(std::int64_t rowid, int limit);
    std::vector<TitleEntry> allTitles();
    // Records the state read in this transaction as the one the list shows.
    void markListed();

    // True when the file carries the title copy (as of the last beginRead).
    bool indexed() const { return indexed_; }
    // True when the list may be updated in place after a write (as of the last
    // beginRead): otherwise every write reports that it was not the only change.
    bool trusted() const { return trusted_; }

    struct Added {
        std::int64_t rowid = 0;
        // True when the file is exactly the listed state plus this record.
        bool onlyChange = false;
    };
    // As AddRecord, on this connection.
    Added add(const std::string& title, const std::string& text);

    struct Deleted {
        DeleteResult result;
        // True when the file is exactly the listed state less this record.
        bool onlyChange = false;
    };
    // As DelRecord, on this connection.
    Deleted remove(std::int64_t rowid, const std::string& title);

    // As ViewMemo, on this connection.
    std::optional<std::string> viewMemo(std::int64_t rowid);

private:
    bool unchangedSinceListed();

    std::string path_;
    std::unique_ptr<SQLite::Database> db_;
    bool indexed_ = false;
    bool trusted_ = false;
    bool listed_ = false;
    std::int64_t listedVersion_ = 0;
};

// Reads every title in table order, in one read transaction on its own
// connection, so that it may run on another thread. begin() takes the file's
// shared lock: with a rollback journal nobody can commit from then until end(),
// so a session that reads while the reader holds its lock sees the same state.
class TitleReader {
public:
    TitleReader(const std::string& path, bool indexed);
    ~TitleReader();
    TitleReader(const TitleReader&) = delete;
    TitleReader& operator=(const TitleReader&) = delete;

    void begin();
    // The next up to `limit` titles; empty once every title was read.
    std::vector<TitleEntry> next(int limit);
    void end();

private:
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> query_;
    bool indexed_;
    bool done_ = false;
};

} // namespace zembrel::store
