#pragma once

#include "find/find_record.h"
#include "store/bulk_records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A library as the window sees it: every record operation the window uses,
// behind one interface, so that the window does not know what kind of store
// holds the records (today a record file, see library_session.h).
//
// Titles and texts are UTF-8 bytes (or whatever bytes another tool stored) and
// travel byte for byte: a title passed back to remove or update is compared
// with the stored one as bytes. A field that holds no value reads as empty.
//
// Failures of the engine throw StoreError with its number and text; a refused
// record throws InvalidRecord before anything is written, and a write that
// what another tool added to the library would widen throws Refused (a
// StoreError naming what it found) before anything is written. Every write is
// one transaction: after any failure the library holds exactly what it held
// before, except after OutcomeUnknown (store_error.h), which says that the
// write may have been stored.
namespace zembrel::store {

// A record's identity (its rowid) beside its title, as the title list keeps it.
struct TitleEntry {
    std::int64_t rowid = 0;
    std::string title;

    friend bool operator==(const TitleEntry&, const TitleEntry&) = default;
};

// A record that changed since a state of the library: its title now, or
// nothing when it is gone.
struct TitleChange {
    std::int64_t rowid = 0;
    std::optional<std::string> title;

    friend bool operator==(const TitleChange&, const TitleChange&) = default;
};

// One record's two fields as they are stored now.
struct StoredRecord {
    std::string title;
    std::string text;

    friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

struct DeleteResult {
    // True when the record was removed.
    bool deleted = false;
    // After a removal: the text of the record that followed the deleted one, or
    // of the new last record when the deleted one was last; nothing when the
    // library is now empty.
    std::optional<std::string> currentText;
};

// A record in the trash.
struct TrashEntry {
    std::int64_t id = 0;    // the entry's own identity
    std::int64_t rowid = 0; // the record's identity before it was deleted
    std::string title;
    std::string textStart;      // the first characters of its text
    std::int64_t deletedAt = 0; // seconds since 1970, UTC
    std::string deletedBy;      // on a server: the role that deleted it
};

// Who changed a record last, and when.
struct LastChange {
    std::int64_t at = 0; // seconds since 1970, UTC
    std::string by;      // on a server: the role; empty elsewhere
};

// A version of a record: a text that a save in place replaced.
struct RecordVersion {
    std::int64_t id = 0;
    // When this text was saved; 0 when nobody knows (saved before the
    // library kept history, or by another tool).
    std::int64_t savedAt = 0;
    std::int64_t replacedAt = 0; // when a save replaced it
    std::string author;          // on a server: the role that saved it
    std::int64_t size = 0;       // characters of its text
    std::string title;
    std::string textStart; // the first characters of its text
};

// The last import into a library, while it can be undone.
struct LastImportInfo {
    // Its records still in the library.
    std::int64_t records = 0;
    std::int64_t importedAt = 0; // seconds since 1970, UTC
};

// A record brought back from the trash, and whether the library is exactly
// the listed state with it back.
struct Restored {
    std::int64_t rowid = 0;
    std::string title;
    bool onlyChange = false;
};

// Reads every title in table order on a thread of its own. begin() fixes the
// state it reads; until end(), a read of the session's that began before
// begin() returned sees that same state.
class TitleReader {
public:
    virtual ~TitleReader() = default;
    virtual void begin() = 0;
    // The next up to `limit` titles; empty once every title was read.
    virtual std::vector<TitleEntry> next(int limit) = 0;
    virtual void end() = 0;
};

class Session {
public:
    virtual ~Session() = default;

    // The library's name for messages: the record file's path.
    virtual std::string name() const = 0;

    // One read: what is read between beginRead and endRead is one state of the
    // library. beginRead also looks at the library again (see trusted()).
    virtual void beginRead() = 0;
    virtual void endRead() = 0;

    // Within a read.
    virtual std::int64_t count() = 0;
    // The first record, in table order, titled exactly kSeedTitle. The seed
    // title holds no ASCII letter, so this is also the case-blind test.
    virtual std::optional<std::int64_t> firstSeed() = 0;
    // The list position of the record with this rowid: how many come before it.
    virtual std::int64_t positionOf(std::int64_t rowid) = 0;
    // Up to `limit` titles right after (before) `rowid`, in table order.
    virtual std::vector<TitleEntry> titlesAfter(std::int64_t rowid, int limit) = 0;
    virtual std::vector<TitleEntry> titlesBefore(std::int64_t rowid, int limit) = 0;
    virtual std::vector<TitleEntry> allTitles() = 0;
    // A reader of every title for another thread, consistent with this read
    // when its begin() runs before this read ends.
    virtual std::unique_ptr<TitleReader> titleReader() = 0;
    // Records the state read in this read as the one the list shows.
    virtual void markListed() = 0;
    // Within a read, before markListed(): every record that changed since
    // the state the list shows (the last markListed() and the writes that
    // were the only change after it), each once, in no particular order.
    // Nothing when the library cannot tell them (it keeps no record of its
    // changes, or no longer of changes that old, or they are too many to
    // be worth it): every title must then be read.
    virtual std::optional<std::vector<TitleChange>> changedTitles() { return std::nullopt; }

    // Whether this user may change the library: false where it may only read
    // it (a member of a library on a server without the rights to write), and
    // then every write fails with StoreError. Known from the open; does not
    // touch the library again.
    virtual bool mayWrite() { return true; }

    // True when the list may be updated in place after a write (as of the last
    // beginRead): otherwise every write reports that it was not the only change.
    virtual bool trusted() const = 0;

    // The text of the record with this identity; nothing when there is none.
    virtual std::optional<std::string> viewMemo(std::int64_t rowid) = 0;
    // Both fields of the record with this identity; nothing when there is none.
    virtual std::optional<StoredRecord> readRecord(std::int64_t rowid) = 0;

    struct Added {
        std::int64_t rowid = 0;
        // True when the library is exactly the listed state plus this record.
        bool onlyChange = false;
    };
    // Appends a record. The title may hold at most kMaxTitleLength
    // characters, else InvalidRecord.
    virtual Added add(const std::string& title, const std::string& text) = 0;

    struct Updated {
        // False when nothing was written: the record is gone, or no longer
        // holds what the caller read.
        bool stored = false;
        // True when the library is exactly the listed state with this change.
        bool onlyChange = false;
    };
    // Replaces both fields of a record in place (it keeps its identity and its
    // place), only while it still holds exactly `expected`.
    virtual Updated update(std::int64_t rowid, const StoredRecord& expected,
                           const StoredRecord& replacement) = 0;

    struct Deleted {
        DeleteResult result;
        // True when the library is exactly the listed state less this record.
        bool onlyChange = false;
    };
    // Removes a record, only while its title still equals `title` (the list
    // may be older than the library). Where the library keeps a trash
    // (keepsTrash()), the record goes into it with the time of the deletion,
    // in the same transaction; elsewhere the deletion is final. The
    // confirmation is the window's.
    virtual Deleted remove(std::int64_t rowid, const std::string& title) = 0;

    // The trash. Only libraries this program made keep one: a library made by
    // another tool is never given the table it needs.
    virtual bool keepsTrash() = 0;
    // Deleted records in the trash.
    virtual std::int64_t trashCount() = 0;
    // Newest first: each with its deletion time and the start of its text.
    virtual std::vector<TrashEntry> trashEntries(int textStart) = 0;
    // Brings a deleted record back into its old place in table order: the
    // same rowid when it is free, else at the end. Nothing when the entry is
    // gone (somebody else restored or purged it).
    virtual std::optional<Restored> restore(std::int64_t trashId) = 0;
    // restore() of the most recently deleted record.
    virtual std::optional<Restored> undoDelete() = 0;
    // Removes entries from the trash for good; false when none was there.
    virtual bool purge(const std::vector<std::int64_t>& trashIds) = 0;

    // The history (history.h). Where the library keeps one (keepsHistory()),
    // every update() that changes the record keeps what it replaced as a
    // version, with its time (and author), in the same transaction, and then
    // thins that record's versions (VersionsToThin); a deleted record's
    // versions go into the trash with it and come back with it, and purge()
    // removes them with it. Libraries this program did not make keep none.
    virtual bool keepsHistory() { return false; }
    // The record's versions, newest first, each with `textStart` characters
    // of its text.
    virtual std::vector<RecordVersion> versions(std::int64_t /*rowid*/, int /*textStart*/) {
        return {};
    }
    // A version's title and whole text; nothing when it is gone.
    virtual std::optional<StoredRecord> readVersion(std::int64_t /*versionId*/) {
        return std::nullopt;
    }
    // Who changed the record last and when; nothing when the library does
    // not know.
    virtual std::optional<LastChange> lastChange(std::int64_t /*rowid*/) { return std::nullopt; }

    // The last import (transfer/import.h appends in one transaction), while
    // it can be undone: it still has records in the library, which keeps a
    // trash.
    virtual std::optional<LastImportInfo> lastImport() = 0;
    // Moves every record of the last import that is still in the library
    // (edited or not; a record titled as the seed record stays) into the
    // trash, all in one transaction, each restorable as any deleted record;
    // the import cannot be undone again. Returns how many were moved; nothing
    // when there is no import to undo.
    virtual std::optional<std::int64_t> undoImport() = 0;

    // Whole-library reads and writes for export and import, on connections
    // of their own (bulk_records.h); may run on any thread beside the other
    // calls. The sink marks what it appends as the last import where the
    // library keeps one. Nothing where the library has none.
    virtual std::unique_ptr<RecordSource> recordSource() { return nullptr; }
    virtual std::unique_ptr<RecordSink> recordSink(const std::atomic<bool>* /*cancel*/) {
        return nullptr;
    }
    // A sink whose records replace every record of the library, in the same
    // one transaction (a backup put back where the library is not a file of
    // its own; the last import is forgotten). Nothing where a backup replaces
    // the file instead.
    virtual std::unique_ptr<RecordSink> replacingSink(const std::atomic<bool>* /*cancel*/) {
        return nullptr;
    }

    // Changes that other programs announce (a library on a server does; a
    // record file cannot): a socket that turns readable when one may have
    // arrived, -1 when none is announced; and whether a change by somebody
    // else arrived since the last call, which reads what came and never
    // waits. Either may open a connection of its own.
    virtual int changeSocket() { return -1; }
    virtual bool othersChanged() { return false; }

    // find::FindRecord on this library. May run on any thread, beside the
    // other calls; `accept` is called on the calling thread.
    virtual std::optional<std::int64_t> find(std::string_view query, find::SearchFields fields,
                                             std::int64_t afterRowid,
                                             const std::function<bool(std::int64_t)>& accept,
                                             const std::atomic<bool>* cancelled) = 0;

    // Keeps the find index that libraries made by this program carry
    // (find/index.h): builds it when it is missing or cannot be trusted, and
    // takes in the records that other tools wrote once there are many. Writes
    // nothing when the index is in order, nor in a library this program did
    // not make. May run on any thread beside the other calls; works in steps
    // of their own transactions. `progress` hears the records done and their
    // number, and stops the work by returning false (a later call goes on
    // from there). True when it wrote.
    virtual bool
    keepFindIndex(const std::function<bool(std::int64_t done, std::int64_t total)>& progress) = 0;
};

// Opens the session on an existing record file; never creates one. Checks
// what a crash or another program can have left (see library_session.h).
std::unique_ptr<Session> OpenSession(const std::string& path);

} // namespace zembrel::store
