/*
 * Serves one record file over a connection that stays open: listing titles, reading texts,
 * changing records, and the trash, the history and the undo of an import. A listing runs between
 * beginRead and endRead; beginRead notes in indexed_, rebuildCopy_ and trusted_ what it found, and
 * the title queries, the next write and onlyChange go by these. Changes pass through write, whose
 * single transaction holds the checks, the change itself, its trash and history rows and the find
 * index. Results carry onlyChange, worked out from the data version that markListed stored. Bulk
 * import, bulk reading and searching are given the path instead of this connection.
 */
#include "store/library_session.h"

#include "find/index.h"
#include "store/bulk_records.h"

#include "store/connection.h"
#include "store/database_name.h"
#include "store/foreign_objects.h"
#include "store/history.h"
#include "store/last_import.h"
#include "store/schema.h"
#include "store/statements.h"
#include "store/store_error.h"
#include "store/title_index.h"
#include "store/trash.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace zembrel::store {
namespace {

constexpr const char* kSelectTitle = R"(SELECT "程序名称" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kSelectText = R"(SELECT "附注" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kSelectRecord = R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kUpdate =
    R"(UPDATE "Zembrel" SET "程序名称" = ?, "附注" = ? WHERE rowid = ?)";
constexpr const char* kDelete = R"(DELETE FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kSelectFollowingText =
    R"(SELECT "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid LIMIT 1)";
constexpr const char* kSelectLastText =
    R"(SELECT "附注" FROM "Zembrel" ORDER BY rowid DESC LIMIT 1)";

// The engine copies the row itself, so a NULL or a blob reaches the trash unconverted. It reads
// from the live table and therefore has to run before the DELETE.
constexpr const char* kKeepInTrash =
    R"(INSERT INTO "ZembrelTrash" (oldRowid, "程序名称", "附注", deletedAt) SELECT rowid, "程序名称", "附注", ? FROM "Zembrel" WHERE rowid = ?)";
constexpr const char* kTrashEntry =
    R"(SELECT oldRowid, "程序名称" FROM "ZembrelTrash" WHERE id = ?)";
constexpr const char* kRowidTaken = R"(SELECT 1 FROM "Zembrel" WHERE rowid = ?)";
// The stored values come back as they were, NULL and blobs included.
constexpr const char* kRestoreInPlace =
    R"(INSERT INTO "Zembrel" (rowid, "程序名称", "附注") SELECT oldRowid, "程序名称", "附注" FROM "ZembrelTrash" WHERE id = ?)";
constexpr const char* kRestoreAtEnd =
    R"(INSERT INTO "Zembrel" ("程序名称", "附注") SELECT "程序名称", "附注" FROM "ZembrelTrash" WHERE id = ?)";
constexpr const char* kForget = R"(DELETE FROM "ZembrelTrash" WHERE id = ?)";

// The history (history.h). A version keeps the stored values as they were.
constexpr const char* kStamp =
    R"(INSERT OR REPLACE INTO "ZembrelStamps" (record, changedAt) VALUES (?, ?))";
// A stamp is keyed by rowid alone. Left behind after a deletion, it would date whatever record
// takes that rowid next.
constexpr const char* kForgetStamp = R"(DELETE FROM "ZembrelStamps" WHERE record = ?)";
constexpr const char* kLastChange = R"(SELECT changedAt FROM "ZembrelStamps" WHERE record = ?)";
// ?1 stands in two places, so two values are bound: the rowid, then the time. savedAt is the stamp
// as it is before the change, and NULL when the record has none; stamping first would lose the
// time the old fields were saved.
constexpr const char* kKeepVersion =
    R"(INSERT INTO "ZembrelHistory" (record, "程序名称", "附注", savedAt, replacedAt) SELECT rowid, "程序名称", "附注", (SELECT changedAt FROM "ZembrelStamps" WHERE record = ?1), ?2 FROM "Zembrel" WHERE rowid = ?1)";
constexpr const char* kVersionTimes =
    R"(SELECT id, replacedAt FROM "ZembrelHistory" WHERE record = ?)";
constexpr const char* kDropVersion = R"(DELETE FROM "ZembrelHistory" WHERE id = ?)";
constexpr const char* kForgetVersions = R"(DELETE FROM "ZembrelHistory" WHERE record = ?)";
// A version hangs either on a record or on a trash entry. Moving it clears `record`, so that a
// later record in the same rowid does not inherit it.
constexpr const char* kVersionsIntoTrash =
    R"(UPDATE "ZembrelHistory" SET record = NULL, trash = ? WHERE record = ?)";
constexpr const char* kVersionsFromTrash =
    R"(UPDATE "ZembrelHistory" SET record = ?, trash = NULL WHERE trash = ?)";
constexpr const char* kPurgeVersions = R"(DELETE FROM "ZembrelHistory" WHERE trash = ?)";
// The size and the start of the text are worked out by the engine, so listing versions does not
// hand over whole texts. The first parameter is the length of that start, the second the rowid.
constexpr const char* kVersions =
    R"(SELECT id, savedAt, replacedAt, length("附注"), "程序名称", substr("附注", 1, ?) FROM "ZembrelHistory" WHERE record = ? ORDER BY id DESC)";
// A version that lies with a trash entry has no record and is not found here, even when its id is
// known.
constexpr const char* kVersion =
    R"(SELECT "程序名称", "附注" FROM "ZembrelHistory" WHERE id = ? AND record IS NOT NULL)";

// Expects the rowid in column 0 and the title in column 1, as titles() selects them, and a
// statement that has not been stepped yet.
std::vector<TitleEntry> entriesOf(SQLite::Statement& query) {
    std::vector<TitleEntry> entries;
    while (query.executeStep())
        entries.push_back({query.getColumn(0).getInt64(), TextOf(query.getColumn(1))});
    return entries;
}

// Fewer records written by other tools than this are read directly by every
// search, which costs less than writing the file for them.
constexpr std::int64_t kFoldFrom = 512;

// Only the head of the query: callers append their own WHERE, ORDER BY and LIMIT. `indexed` picks
// the source, and must be what beginRead found for this file.
std::string titles(bool indexed) {
    return R"(SELECT rowid, "程序名称" FROM )" + TitleSource(indexed);
}

// The name is held as UTF-8 bytes; going through char8_t makes the path read them so, whatever the
// platform's narrow encoding is. With the error code passed in, a failed look does not throw and
// so cannot replace the error being reported.
bool fileGone(const std::string& name) {
    const std::string file = SplitDatabaseName(name).file;
    std::error_code ec;
    return !std::filesystem::exists(
        std::filesystem::path(
            std::u8string_view(reinterpret_cast<const char8_t*>(file.data()), file.size())),
        ec);
}

// Reads the titles in batches over a read-only connection of its own, so the session's connection
// stays free meanwhile. The calls go begin, then next until it returns an empty batch, then end;
// the one transaction across them makes the batches parts of the same state of the file.
class FileTitleReader final : public TitleReader {
public:
    FileTitleReader(const std::string& path, bool indexed)
        : db_(OpenRecordFile(path, Access::ReadOnly)), indexed_(indexed) {}

    void begin() override {
        Guarded([&] {
            db_->exec("BEGIN");
            // The first read takes the shared lock: from now on nobody commits
            // until end() (with a rollback journal).
            db_->execAndGet("SELECT count(*) FROM sqlite_master");
            // Prepared once and kept between calls: each batch goes on where the last one stopped,
            // without searching for its place again.
            query_ =
                std::make_unique<SQLite::Statement>(*db_, titles(indexed_) + " ORDER BY rowid");
        });
    }

    // done_ remembers the end, because a finished statement must not be stepped again without a
    // reset. With 250 titles and a limit of 100 the batches hold 100, 100 and 50, and the fourth
    // call returns none. The limit must not be negative, since it also sizes the reservation.
    std::vector<TitleEntry> next(int limit) override {
        return Guarded([&] {
            std::vector<TitleEntry> entries;
            entries.reserve(static_cast<std::size_t>(limit));
            while (!done_ && static_cast<int>(entries.size()) < limit &&
                   !(done_ = !query_->executeStep()))
                entries.push_back({query_->getColumn(0).getInt64(), TextOf(query_->getColumn(1))});
            return entries;
        });
    }

    void end() override {
        Guarded([&] {
            // The statement goes before the COMMIT: one still in the middle of its rows would keep
            // the read lock on the file after it.
            query_.reset();
            db_->exec("COMMIT");
        });
    }

private:
    // Declared before the statement, so that it is destroyed after it; a statement must not
    // outlive its connection.
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> query_;
    bool indexed_;
    bool done_ = false;
};

} // namespace

std::unique_ptr<Session> OpenSession(const std::string& path) {
    return std::make_unique<LibrarySession>(path);
}

// The connection is opened from path_, since the parameter has been moved from by then. This needs
// path_ to be declared before db_ in the class.
LibrarySession::LibrarySession(std::string path)
    : path_(std::move(path)), db_(OpenRecordFile(path_)) {
    Guarded([&] {
        // Rolls back what a crashed writer left, and names a missing table or
        // column in the engine's words.
        SQLite::Statement columns(*db_, sql::kSelectAllColumns);
        columns.executeStep();
    });
}

LibrarySession::~LibrarySession() = default;

// Opens a read transaction that lasts until endRead, so the queries between them see one state of
// the file. A failure in the checks rolls it back, since otherwise the next BEGIN on this
// connection would fail.
void LibrarySession::beginRead() {
    Guarded([&] {
        db_->exec("BEGIN");
        try {
            const TitleCopy copy = TitleIndexState(*db_);
            // A copy that disagrees is left alone here, as this is a read: queries go to the table
            // itself, and rebuildCopy_ asks the next write to rebuild it.
            indexed_ = copy == TitleCopy::Agrees;
            rebuildCopy_ = copy == TitleCopy::Disagrees;
            const std::string journal = db_->execAndGet("PRAGMA journal_mode").getString();
            // In WAL mode others can commit while this read is open, and a foreign trigger can
            // change rows beyond the one a write names. In either case onlyChange must stay false,
            // however the versions compare.
            trusted_ = journal != "wal" && !HasForeignTriggers(*db_);
        } catch (...) {
            db_->exec("ROLLBACK");
            throw;
        }
    });
}

// Needs a beginRead before it: without an open transaction the COMMIT fails.
void LibrarySession::endRead() {
    Guarded([&] { db_->exec("COMMIT"); });
}

std::int64_t LibrarySession::count() {
    return Guarded([&] {
        if (indexed_)
            return TitleCount(*db_);
        return db_->execAndGet(R"(SELECT count(*) FROM "Zembrel")").getInt64();
    });
}

// The record with the lowest rowid whose title is kSeedTitle; nothing when no title matches.
std::optional<std::int64_t> LibrarySession::firstSeed() {
    return Guarded([&]() -> std::optional<std::int64_t> {
        SQLite::Statement query(*db_, R"(SELECT rowid FROM )" + TitleSource(indexed_) +
                                          R"( WHERE "程序名称" = ? ORDER BY rowid LIMIT 1)");
        query.bind(1, kSeedTitle);
        if (!query.executeStep())
            return std::nullopt;
        return query.getColumn(0).getInt64();
    });
}

// The number of records with a smaller rowid, which is the zero-based place in the list. With
// rowids 3, 7 and 9, rowid 7 gives 1. The rowid need not exist: 8 gives 2.
std::int64_t LibrarySession::positionOf(std::int64_t rowid) {
    return Guarded([&] {
        SQLite::Statement query(*db_, "SELECT count(*) FROM " + TitleSource(indexed_) +
                                          " WHERE rowid < ?");
        query.bind(1, rowid);
        query.executeStep();
        return query.getColumn(0).getInt64();
    });
}

// Pages by rowid and not by offset, so a page starts right after the given record even when
// earlier ones were deleted. The given rowid itself is left out.
std::vector<TitleEntry> LibrarySession::titlesAfter(std::int64_t rowid, int limit) {
    return Guarded([&] {
        SQLite::Statement query(*db_, titles(indexed_) + " WHERE rowid > ? ORDER BY rowid LIMIT ?");
        query.bind(1, rowid);
        query.bind(2, limit);
        return entriesOf(query);
    });
}

// Reads downwards so that LIMIT keeps the nearest records, then turns them round into list order.
// With rowids 1 to 10, three titles before 8 are read as 7, 6, 5 and returned as 5, 6, 7;
// ascending order would have picked 1, 2, 3.
std::vector<TitleEntry> LibrarySession::titlesBefore(std::int64_t rowid, int limit) {
    return Guarded([&] {
        SQLite::Statement query(*db_,
                                titles(indexed_) + " WHERE rowid < ? ORDER BY rowid DESC LIMIT ?");
        query.bind(1, rowid);
        query.bind(2, limit);
        std::vector<TitleEntry> entries = entriesOf(query);
        std::reverse(entries.begin(), entries.end());
        return entries;
    });
}

std::vector<TitleEntry> LibrarySession::allTitles() {
    return Guarded([&] {
        SQLite::Statement query(*db_, titles(indexed_) + " ORDER BY rowid");
        return entriesOf(query);
    });
}

// The reader takes over indexed_ as the last beginRead left it and does not check the copy again
// on its own connection.
std::unique_ptr<TitleReader> LibrarySession::titleReader() {
    return std::make_unique<FileTitleReader>(path_, indexed_);
}

void LibrarySession::markListed() {
    listedVersion_ = Guarded([&] { return db_->execAndGet("PRAGMA data_version").getInt64(); });
    listed_ = true;
}

// Inside a write transaction, which keeps every other writer out.
bool LibrarySession::unchangedSinceListed() {
    // Asked inside the write transaction, the answer still holds when the write commits. Without a
    // markListed before it the answer is false.
    const std::int64_t version = db_->execAndGet("PRAGMA data_version").getInt64();
    return trusted_ && listed_ && version == listedVersion_;
}

// Runs `work` in one immediate transaction, committed when it returns. What
// another tool added that would make the write change more than it names
// refuses it first (foreign_objects.h), before anything is written. A
// title copy that no longer agrees with the table is rebuilt first, in the
// same transaction, so that it never makes the write fail. The find index
// takes in the written record in the same transaction too (find/index.h). A
// failure in a file that was removed meanwhile says so.
template <typename Work> auto LibrarySession::write(Work&& work) {
    try {
        return Guarded([&] {
            // IMMEDIATE takes the write lock at the start, so what the checks below find cannot
            // change before the work runs. An exception on the way out rolls everything back
            // through the destructor, the rebuild and new tables included.
            SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
            guard_.require(*db_);
            // Asked before anything is changed, since the fold at the end is told how the index
            // stood before this write.
            const bool findIndexUsable = find::FindIndexUsable(*db_);
            // The check made here is Check::Ends; rebuildCopy_ adds a disagreement that beginRead
            // came upon, so that it is acted on even when this check does not see it.
            if (TitleIndexState(*db_, Check::Ends) == TitleCopy::Disagrees || rebuildCopy_) {
                RebuildTitleIndex(*db_);
                // The rowids may have been renumbered under the import's span
                // and under the history, which would then name other records.
                ForgetLastImport(*db_);
                // Versions in the trash have a NULL record and stay: they hang on a trash id,
                // which renumbered rowids do not touch.
                if (HistoryState(*db_) == History::Present) {
                    db_->exec(R"(DELETE FROM "ZembrelHistory" WHERE record IS NOT NULL)");
                    db_->exec(R"(DELETE FROM "ZembrelStamps")");
                }
            }
            rebuildCopy_ = false;
            // Made before the work runs, so that the first change to a file already has a place
            // for the version it replaces.
            if (HistoryState(*db_) == History::Missing)
                CreateHistory(*db_);
            // Work that finds its record gone or changed returns an empty result and does not
            // throw. The transaction then still commits, and keeps a rebuilt copy and new tables.
            auto result = work();
            find::FoldFindIndexInWrite(*db_, findIndexUsable);
            transaction.commit();
            return result;
        });
    } catch (const StoreError& e) {
        // Looked at only after a failure. The engine's code is kept and just the message is
        // replaced, so callers that tell errors apart by code are not affected.
        if (fileGone(path_))
            throw StoreError(e.code(),
                             "the record file no longer exists: " + SplitDatabaseName(path_).file);
        throw;
    }
}

namespace {

// The record's text copied once, straight from the file's pages into the
// result, through the engine's incremental reading; the statement would first
// gather it into a buffer of the engine's own, which for a text of 100 MB is a
// tenth of a second more. Nothing when it cannot be read so (no such record,
// a value that is neither text nor bytes, a file whose texts are not UTF-8, a
// failed read): the statement then reads it, and reports what fails. A file
// that stayed locked through the busy wait is reported at once: the statement
// would wait as long again.
std::optional<std::string> readTextDirectly(SQLite::Database& db, std::int64_t rowid) {
    // The incremental reading hands out the bytes as stored, without converting them; from a
    // UTF-16 file they would not be the UTF-8 expected here.
    if (db.execAndGet("PRAGMA encoding").getString() != "UTF-8")
        return std::nullopt;
    sqlite3_blob* blob = nullptr;
    const int opened =
        sqlite3_blob_open(db.getHandle(), "main", "Zembrel", "附注", rowid, 0, &blob);
    if (opened != SQLITE_OK) {
        sqlite3_blob_close(blob);
        // The low byte is the primary code, so extended forms count as busy too:
        // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
        if ((opened & 0xFF) == SQLITE_BUSY)
            throw StoreError(SQLITE_BUSY, sqlite3_errmsg(db.getHandle()));
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(sqlite3_blob_bytes(blob)), '\0');
    const int read = sqlite3_blob_read(blob, text.data(), static_cast<int>(text.size()), 0);
    sqlite3_blob_close(blob);
    if (read != SQLITE_OK)
        return std::nullopt;
    return text;
}

// Within a write transaction on a file with the history.
void stamp(SQLite::Database& db, std::int64_t rowid) {
    SQLite::Statement statement(db, kStamp);
    statement.bind(1, rowid);
    statement.bind(2, NowSeconds());
    statement.exec();
}

// Prepares, binds and runs a statement once. Values go to parameters 1, 2 and so on in the order
// given, for the comma fold works from left to right; they must follow the numbering in the SQL.
template <typename... Values>
void run(SQLite::Database& db, const char* sql, const Values&... values) {
    SQLite::Statement statement(db, sql);
    int at = 0;
    (statement.bind(++at, values), ...);
    statement.exec();
}

// Keeps the record's stored fields as a version and thins its versions.
void keepVersion(SQLite::Database& db, std::int64_t rowid) {
    // One time serves both as the new version's replacedAt and as the present for the thinning, so
    // the version just made has an age of exactly 0.
    const std::int64_t now = NowSeconds();
    run(db, kKeepVersion, rowid, now);
    std::vector<VersionTime> times;
    SQLite::Statement query(db, kVersionTimes);
    query.bind(1, rowid);
    while (query.executeStep())
        times.push_back({query.getColumn(0).getInt64(), query.getColumn(1).getInt64()});
    // Ends the reading before rows are deleted from the same table.
    query.reset();
    SQLite::Statement drop(db, kDropVersion);
    for (const std::int64_t id : VersionsToThin(std::move(times), now)) {
        // A statement that has run takes new values only after a reset.
        drop.reset();
        drop.bind(1, id);
        drop.exec();
    }
}

} // namespace

// Nothing means that there is no such record. Where the direct reading gives up, as it does on a
// NULL text, the statement decides, so such a record is still told apart from a missing one.
std::optional<std::string> LibrarySession::viewMemo(std::int64_t rowid) {
    return Guarded([&]() -> std::optional<std::string> {
        if (std::optional<std::string> text = readTextDirectly(*db_, rowid))
            return text;
        SQLite::Statement query(*db_, kSelectText);
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return TextOf(query.getColumn(0));
    });
}

// Both fields come from one statement, so a change by another program cannot fall between them and
// pair an old title with a new text.
std::optional<StoredRecord> LibrarySession::readRecord(std::int64_t rowid) {
    return Guarded([&]() -> std::optional<StoredRecord> {
        SQLite::Statement query(*db_, kSelectRecord);
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return StoredRecord{TextOf(query.getColumn(0)), TextOf(query.getColumn(1))};
    });
}

Session::Added LibrarySession::add(const std::string& title, const std::string& text) {
    // Checked before the transaction, so a title that is refused neither takes the write lock nor
    // touches the file.
    RequireTitleLength(title);
    return write([&] {
        Added added;
        added.onlyChange = unchangedSinceListed();
        SQLite::Statement insert(*db_, sql::kInsert);
        insert.bind(1, title);
        insert.bind(2, text);
        insert.exec();
        // Taken right after the insert: the rowid belongs to the connection's latest insert, and
        // the stamp below is an insert too.
        added.rowid = db_->getLastInsertRowid();
        // The engine picks the rowid after the highest one present. If an import took 101 to 150
        // and its records from 141 on were deleted, this record gets 141, and the span has to end
        // at 140 or undoing the import would take it along.
        KeepOutOfLastImport(*db_, added.rowid);
        if (HistoryState(*db_) == History::Present) {
            // Left by a record that another tool deleted in this rowid.
            run(*db_, kForgetVersions, added.rowid);
            stamp(*db_, added.rowid);
        }
        return added;
    });
}

// Stores only over the fields the caller last saw. When the record is gone or either field
// differs, nothing is written to it and an empty Updated comes back, with stored and onlyChange
// unset.
Session::Updated LibrarySession::update(std::int64_t rowid, const StoredRecord& expected,
                                        const StoredRecord& replacement) {
    RequireTitleLength(replacement.title);
    return write([&] {
        Updated updated;
        updated.onlyChange = unchangedSinceListed();
        SQLite::Statement current(*db_, kSelectRecord);
        current.bind(1, rowid);
        if (!current.executeStep() || TextOf(current.getColumn(0)) != expected.title ||
            TextOf(current.getColumn(1)) != expected.text)
            return Updated{};
        current.reset();
        if (HistoryState(*db_) == History::Present) {
            // The version is copied from the table, and its savedAt from the old stamp, so it has
            // to come before both the stamp and the UPDATE. Saving equal fields keeps no version
            // but still moves the stamp.
            if (expected != replacement)
                keepVersion(*db_, rowid);
            stamp(*db_, rowid);
        }
        SQLite::Statement update(*db_, kUpdate);
        update.bind(1, replacement.title);
        update.bind(2, replacement.text);
        update.bind(3, rowid);
        update.exec();
        updated.stored = true;
        return updated;
    });
}

// Deletes only while the title is still the expected one, so a rowid that meanwhile went to a
// record with another title is left alone. The text is not compared.
Session::Deleted LibrarySession::remove(std::int64_t rowid, const std::string& title) {
    return write([&] {
        Deleted deleted;
        deleted.onlyChange = unchangedSinceListed();
        SQLite::Statement current(*db_, kSelectTitle);
        current.bind(1, rowid);
        if (!current.executeStep() || TextOf(current.getColumn(0)) != title)
            return Deleted{};
        // Kept from before the creation: Missing leads to a new table and then, not being
        // Unavailable, on to the copy below.
        const Trash trash = TrashState(*db_);
        if (trash == Trash::Missing)
            CreateTrash(*db_);
        const bool history = HistoryState(*db_) == History::Present;
        if (trash != Trash::Unavailable) {
            SQLite::Statement keep(*db_, kKeepInTrash);
            keep.bind(1, NowSeconds());
            keep.bind(2, rowid);
            keep.exec();
            // The last insert was the trash entry, so its rowid is the id the versions are hung
            // on. No other insert may come between the two.
            if (history)
                run(*db_, kVersionsIntoTrash, db_->getLastInsertRowid(), rowid);
        } else if (history) {
            // With no trash to go to, the versions are dropped; under the freed rowid they would
            // pass to the next record there.
            run(*db_, kForgetVersions, rowid);
        }
        if (history)
            run(*db_, kForgetStamp, rowid);
        SQLite::Statement remove(*db_, kDelete);
        remove.bind(1, rowid);
        remove.exec();
        deleted.result.deleted = true;
        // Picks the text that takes the deleted one's place: the next record's, or the last one's
        // when the end was deleted. With rowids 3, 7 and 9, deleting 7 gives the text of 9, and
        // deleting 9 that of 7. In an emptied table currentText is left as it was.
        SQLite::Statement following(*db_, kSelectFollowingText);
        following.bind(1, rowid);
        if (following.executeStep()) {
            deleted.result.currentText = TextOf(following.getColumn(0));
        } else {
            SQLite::Statement last(*db_, kSelectLastText);
            if (last.executeStep())
                deleted.result.currentText = TextOf(last.getColumn(0));
        }
        return deleted;
    });
}

// A missing trash counts as kept, because remove and undoImport make it when they first need it.
bool LibrarySession::keepsTrash() {
    return Guarded([&] { return TrashState(*db_) != Trash::Unavailable; });
}

std::int64_t LibrarySession::trashCount() {
    return Guarded([&]() -> std::int64_t {
        if (TrashState(*db_) != Trash::Present)
            return 0;
        return db_->execAndGet(R"(SELECT count(*) FROM "ZembrelTrash")").getInt64();
    });
}

std::vector<TrashEntry> LibrarySession::trashEntries(int textStart) {
    return Guarded([&] {
        std::vector<TrashEntry> entries;
        if (TrashState(*db_) != Trash::Present)
            return entries;
        // Highest id first, the order in which undoDelete takes entries back. The engine cuts the
        // text to textStart, so long texts are not handed over whole.
        SQLite::Statement query(
            *db_,
            R"(SELECT id, oldRowid, "程序名称", substr("附注", 1, ?), deletedAt FROM "ZembrelTrash" ORDER BY id DESC)");
        query.bind(1, textStart);
        while (query.executeStep())
            entries.push_back({query.getColumn(0).getInt64(),
                               query.getColumn(1).getInt64(),
                               TextOf(query.getColumn(2)),
                               TextOf(query.getColumn(3)),
                               query.getColumn(4).getInt64(),
                               {}});
        return entries;
    });
}

// Inside a write transaction.
std::optional<Restored> LibrarySession::restoreWithin(std::int64_t trashId) {
    if (TrashState(*db_) != Trash::Present)
        return std::nullopt;
    SQLite::Statement entry(*db_, kTrashEntry);
    entry.bind(1, trashId);
    if (!entry.executeStep())
        return std::nullopt;
    Restored restored;
    const std::int64_t oldRowid = entry.getColumn(0).getInt64();
    restored.title = TextOf(entry.getColumn(1));
    entry.reset();
    restored.onlyChange = unchangedSinceListed();
    SQLite::Statement taken(*db_, kRowidTaken);
    taken.bind(1, oldRowid);
    // The old rowid is used when nobody has taken it, which puts the record back in its old place
    // in the list; otherwise the engine gives it one at the end.
    const bool free = !taken.executeStep();
    SQLite::Statement insert(*db_, free ? kRestoreInPlace : kRestoreAtEnd);
    insert.bind(1, trashId);
    insert.exec();
    restored.rowid = db_->getLastInsertRowid();
    // Only a record put at the end can land inside the span by chance. One back in its old rowid
    // either belonged to the import or lies outside, since imports start past the rowids the trash
    // remembers.
    if (!free)
        KeepOutOfLastImport(*db_, restored.rowid);
    if (HistoryState(*db_) == History::Present) {
        // Versions already under this rowid belong to an earlier record there. They go first, or
        // they would mix with those that come back from the trash.
        run(*db_, kForgetVersions, restored.rowid);
        run(*db_, kVersionsFromTrash, restored.rowid, trashId);
        stamp(*db_, restored.rowid);
    }
    // Last, because the insert above reads the record from this entry.
    SQLite::Statement forget(*db_, kForget);
    forget.bind(1, trashId);
    forget.exec();
    return restored;
}

std::optional<Restored> LibrarySession::restore(std::int64_t trashId) {
    return write([&] { return restoreWithin(trashId); });
}

std::optional<Restored> LibrarySession::undoDelete() {
    return write([&]() -> std::optional<Restored> {
        if (TrashState(*db_) != Trash::Present)
            return std::nullopt;
        // max() over an empty table still gives one row, holding NULL; the NULL and not a missing
        // row shows that the trash is empty.
        SQLite::Statement newest(*db_, R"(SELECT max(id) FROM "ZembrelTrash")");
        newest.executeStep();
        if (newest.getColumn(0).isNull())
            return std::nullopt;
        const std::int64_t id = newest.getColumn(0).getInt64();
        newest.reset();
        return restoreWithin(id);
    });
}

bool LibrarySession::purge(const std::vector<std::int64_t>& trashIds) {
    return write([&] {
        if (TrashState(*db_) != Trash::Present)
            return false;
        SQLite::Statement forget(*db_, kForget);
        const bool history = HistoryState(*db_) == History::Present;
        bool any = false;
        for (const std::int64_t id : trashIds) {
            forget.reset();
            forget.bind(1, id);
            // The deletion stands before the `||`, so it runs for each id. The other way round,
            // the first hit would make the expression skip the rest. An id that is not there
            // simply adds nothing.
            any = forget.exec() > 0 || any;
            if (history)
                run(*db_, kPurgeVersions, id);
        }
        return any;
    });
}

bool LibrarySession::keepsHistory() {
    return Guarded([&] { return HistoryState(*db_) != History::Unavailable; });
}

std::vector<RecordVersion> LibrarySession::versions(std::int64_t rowid, int textStart) {
    return Guarded([&] {
        std::vector<RecordVersion> found;
        if (HistoryState(*db_) != History::Present)
            return found;
        SQLite::Statement query(*db_, kVersions);
        query.bind(1, textStart);
        query.bind(2, rowid);
        while (query.executeStep()) {
            RecordVersion version;
            version.id = query.getColumn(0).getInt64();
            // A NULL, from a record that had no stamp when the version was made, reads as 0.
            version.savedAt = query.getColumn(1).getInt64();
            version.replacedAt = query.getColumn(2).getInt64();
            version.size = query.getColumn(3).getInt64();
            version.title = TextOf(query.getColumn(4));
            version.textStart = TextOf(query.getColumn(5));
            found.push_back(std::move(version));
        }
        return found;
    });
}

std::optional<StoredRecord> LibrarySession::readVersion(std::int64_t versionId) {
    return Guarded([&]() -> std::optional<StoredRecord> {
        if (HistoryState(*db_) != History::Present)
            return std::nullopt;
        SQLite::Statement query(*db_, kVersion);
        query.bind(1, versionId);
        if (!query.executeStep())
            return std::nullopt;
        return StoredRecord{TextOf(query.getColumn(0)), TextOf(query.getColumn(1))};
    });
}

// Nothing when the file has no history or the record no stamp, as with one that has not been saved
// here since the history was made.
std::optional<LastChange> LibrarySession::lastChange(std::int64_t rowid) {
    return Guarded([&]() -> std::optional<LastChange> {
        if (HistoryState(*db_) != History::Present)
            return std::nullopt;
        SQLite::Statement query(*db_, kLastChange);
        query.bind(1, rowid);
        if (!query.executeStep())
            return std::nullopt;
        return LastChange{query.getColumn(0).getInt64(), {}};
    });
}

namespace {

// Counts in the title copy, without going through the records; undoableImport has made sure that
// it agrees. IS NOT also counts a NULL title, which `<>` would leave out.
constexpr const char* kCountImported =
    R"(SELECT count(*) FROM "ZembrelTitles" WHERE id BETWEEN ? AND ? AND "程序名称" IS NOT ?)";
// The order gives higher rowids higher trash ids, so undoDelete brings the import's last record
// back first. The condition must match kDeleteImported, or records would be deleted with no entry
// in the trash.
constexpr const char* kKeepImportedInTrash =
    R"(INSERT INTO "ZembrelTrash" (oldRowid, "程序名称", "附注", deletedAt) SELECT rowid, "程序名称", "附注", ? FROM "Zembrel" WHERE rowid BETWEEN ? AND ? AND "程序名称" IS NOT ? ORDER BY rowid)";
// After the deletion: the versions of the records that went, into the trash
// with them (the newest entry of each rowid is the one just made).
constexpr const char* kImportedVersionsIntoTrash =
    R"(UPDATE "ZembrelHistory" SET trash = (SELECT max(t.id) FROM "ZembrelTrash" t WHERE t.oldRowid = "ZembrelHistory".record), record = NULL WHERE record BETWEEN ?1 AND ?2 AND NOT EXISTS (SELECT 1 FROM "Zembrel" z WHERE z.rowid = "ZembrelHistory".record))";
// A record in the span that was not deleted, such as one titled kSeedTitle, keeps its stamp
// through NOT EXISTS. Run before the deletion, this would find nothing to remove.
constexpr const char* kForgetImportedStamps =
    R"(DELETE FROM "ZembrelStamps" WHERE record BETWEEN ?1 AND ?2 AND NOT EXISTS (SELECT 1 FROM "Zembrel" z WHERE z.rowid = "ZembrelStamps".record))";
constexpr const char* kDeleteImported =
    R"(DELETE FROM "Zembrel" WHERE rowid BETWEEN ? AND ? AND "程序名称" IS NOT ?)";

// Within a transaction: the span of an import that can be undone now. A title
// copy that disagrees may stand for renumbered rowids (the next write rebuilds
// it and forgets the import); a trash that is not ours cannot take them.
std::optional<ImportSpan> undoableImport(SQLite::Database& db) {
    if (TitleIndexState(db, Check::Ends) != TitleCopy::Agrees ||
        TrashState(db) == Trash::Unavailable)
        return std::nullopt;
    return LastImport(db);
}

// Binds like run but leaves the stepping to the caller, who needs the rows or the number of rows
// changed.
template <typename... Values> void bindAll(SQLite::Statement& statement, const Values&... values) {
    int at = 0;
    (statement.bind(++at, values), ...);
}

} // namespace

std::optional<LastImportInfo> LibrarySession::lastImport() {
    return Guarded([&]() -> std::optional<LastImportInfo> {
        const std::optional<ImportSpan> span = undoableImport(*db_);
        if (!span)
            return std::nullopt;
        SQLite::Statement count(*db_, kCountImported);
        bindAll(count, span->first, span->last, kSeedTitle);
        count.executeStep();
        const std::int64_t records = count.getColumn(0).getInt64();
        // A span whose records have since gone has nothing left to undo, so it is not reported as
        // an import.
        if (records == 0)
            return std::nullopt;
        return LastImportInfo{records, span->importedAt};
    });
}

// Moves the import's records into the trash as single entries and returns how many went. If write
// has just rebuilt the title copy, the mark is already forgotten and nothing is moved.
std::optional<std::int64_t> LibrarySession::undoImport() {
    return write([&]() -> std::optional<std::int64_t> {
        const std::optional<ImportSpan> span = undoableImport(*db_);
        if (!span)
            return std::nullopt;
        if (TrashState(*db_) == Trash::Missing)
            CreateTrash(*db_);
        SQLite::Statement keep(*db_, kKeepImportedInTrash);
        bindAll(keep, NowSeconds(), span->first, span->last, kSeedTitle);
        keep.exec();
        SQLite::Statement remove(*db_, kDeleteImported);
        bindAll(remove, span->first, span->last, kSeedTitle);
        // The count comes from the DELETE. The versions and stamps follow it, because their
        // statements recognise the records that went by their absence from the table.
        const std::int64_t moved = remove.exec();
        if (HistoryState(*db_) == History::Present) {
            SQLite::Statement versions(*db_, kImportedVersionsIntoTrash);
            bindAll(versions, span->first, span->last);
            versions.exec();
            SQLite::Statement stamps(*db_, kForgetImportedStamps);
            bindAll(stamps, span->first, span->last);
            stamps.exec();
        }
        // Forgotten even when no record was left, so an import is undone at most once; records
        // later restored from the trash are ordinary ones.
        ForgetLastImport(*db_);
        if (moved == 0)
            return std::nullopt;
        return moved;
    });
}

std::unique_ptr<RecordSource> LibrarySession::recordSource() {
    return std::make_unique<RecordReader>(path_);
}

// The appender works from the path, so its commit counts as another connection's: afterwards
// onlyChange is false until markListed is called again.
std::unique_ptr<RecordSink> LibrarySession::recordSink(const std::atomic<bool>* cancel) {
    return std::make_unique<RecordAppender>(path_, cancel);
}

// Searches by path, outside the transaction of beginRead, so it can meet records that the current
// listing does not show.
std::optional<std::int64_t> LibrarySession::find(std::string_view query, find::SearchFields fields,
                                                 std::int64_t afterRowid,
                                                 const std::function<bool(std::int64_t)>& accept,
                                                 const std::atomic<bool>* cancelled) {
    return find::FindRecord(path_, kTableName, query, fields, afterRowid, accept, cancelled);
}

bool LibrarySession::keepFindIndex(
    const std::function<bool(std::int64_t done, std::int64_t total)>& progress) {
    const find::FindIndexStatus status = find::InspectFindIndex(path_);
    // An index that is not ours is left alone. A usable one waits until 512 records are
    // outstanding: 511 return false, 512 start the update. An unusable one is updated whatever the
    // number.
    if (!status.ours || (status.usable && status.dirty < kFoldFrom))
        return false;
    find::UpdateFindIndex(path_, progress);
    return true;
}

} // namespace zembrel::store
