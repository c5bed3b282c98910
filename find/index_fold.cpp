#include "find/index_fold.h"

#include "find/index.h"
#include "find/index_build.h"
#include "find/index_merge.h"
#include "find/index_state.h"
#include "find/record_tokens.h"
#include "find/segments.h"
#include "find/varint.h"
#include "store/connection.h"
#include "store/foreign_objects.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

namespace zembrel::find::detail {

// The tier of a fold of `records` records: the lowest whose segments hold
// about as many, so that its buckets are about one record's size.
int foldTier(std::size_t records) {
    int tier = 0;
    while (tier < kTopTier && static_cast<std::size_t>(bucketCount(tier)) < records)
        ++tier;
    return tier;
}

// Folds the dirty records into the index inside the caller's immediate
// transaction on a usable index, and makes one step of the merges. When
// there are more than `most` of them, does nothing and returns false.
bool foldDirty(SQLite::Database& db, std::int64_t most) {
    std::vector<std::int64_t> dirty;
    {
        SQLite::Statement ids(db, R"(SELECT id FROM "ZembrelFindDirty" ORDER BY id LIMIT ?)");
        ids.bind(1, most == std::numeric_limits<std::int64_t>::max() ? -1 : most + 1);
        while (ids.executeStep())
            dirty.push_back(ids.getColumn(0).getInt64());
    }
    if (dirty.empty() || static_cast<std::int64_t>(dirty.size()) > most)
        return false;
    // Few records: their pieces side by side, each record cut into pieces as
    // the engine holds it (a long text is not copied); many: a list per
    // piece, made by several threads.
    constexpr std::size_t kFew = 4096;
    std::vector<Posting> few;
    Postings many;
    std::size_t found = 0;
    {
        SQLite::Statement rows(db, R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE rowid = ?)");
        std::vector<Record> records;
        std::string folded;
        std::vector<Token> tokens;
        for (const std::int64_t id : dirty) {
            rows.reset();
            rows.bind(1, id);
            if (!rows.executeStep())
                continue;
            ++found;
            if (dirty.size() > kFew) {
                records.push_back({id, textOf(rows.getColumn(0)), textOf(rows.getColumn(1))});
                continue;
            }
            recordTokens(viewOf(rows.getColumn(0)), viewOf(rows.getColumn(1)), folded, tokens);
            for (const Token token : tokens)
                few.push_back({0, token, id});
        }
        if (!records.empty())
            many = postingsOf(records, buildThreads());
    }
    const int tier = foldTier(found);
    db.exec(R"(UPDATE "ZembrelFindState" SET writing = 1)");
    if (!few.empty())
        writeBuckets(db, addSegment(db, tier, std::nullopt), tier, few);
    else if (!many.empty())
        writeBuckets(db, addSegment(db, tier, std::nullopt), tier, many);
    db.exec(R"(DELETE FROM "ZembrelFindDirty")");
    try {
        beginMerges(db);
        mergeStep(db);
    } catch (const Damaged&) {
        // Left for a rebuild; until then the search scans.
        db.exec(R"(UPDATE "ZembrelFindState" SET damaged = 1)");
    }
    db.exec(R"(UPDATE "ZembrelFindState" SET writing = 0)");
    return true;
}

// Folds the dirty records in an immediate transaction of its own when the
// index is usable.
void foldIfUsable(SQLite::Database& db) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    store::RequireSafeWrites(db);
    if (usable(db))
        foldDirty(db);
    transaction.commit();
}

} // namespace zembrel::find::detail

namespace zembrel::find {

using detail::Damaged;
using detail::foldDirty;
using detail::kMostFoldedInWrite;
using detail::objectsExact;
using detail::ours;
using detail::readStateRow;
using detail::schemaCookie;
using detail::State;
using detail::usable;

void FoldFindIndexInWrite(SQLite::Database& db, bool usableAtStart) {
    // A savepoint keeps a failure of the index (a damaged list, a page that
    // cannot be read) from the caller's write: the records stay marked and
    // the search reads them directly.
    db.exec("SAVEPOINT zembrel_find_fold");
    try {
        // An index usable at the start of the transaction still is when the
        // schema has not changed since. When the write changed it itself (a
        // rebuilt title copy, a new trash), the index is as right as before
        // if its objects stand as made: the state row takes the new schema
        // cookie while it is marked written.
        bool fold = false;
        if (usableAtStart) {
            const std::optional<State> state = readStateRow(db);
            if (state && state->ready && !state->writing && !state->damaged) {
                const std::int64_t cookie = schemaCookie(db);
                if (state->cookie == cookie) {
                    fold = true;
                } else if (ours(db) && objectsExact(db)) {
                    db.exec(R"(UPDATE "ZembrelFindState" SET writing = 1)");
                    SQLite::Statement stamp(
                        db, R"(UPDATE "ZembrelFindState" SET cookie = ?, writing = 0)");
                    stamp.bind(1, schemaCookie(db));
                    stamp.exec();
                    fold = true;
                }
            }
        } else {
            fold = usable(db);
        }
        if (fold)
            foldDirty(db, kMostFoldedInWrite);
    } catch (const SQLite::Exception&) {
        // The engine may have rolled back the whole write (a full disk, an
        // I/O error): then its error is the write's.
        if (sqlite3_get_autocommit(db.getHandle()))
            throw;
        db.exec("ROLLBACK TO zembrel_find_fold");
    } catch (const Damaged&) {
        db.exec("ROLLBACK TO zembrel_find_fold");
    }
    db.exec("RELEASE zembrel_find_fold");
}

namespace detail {

bool FoldFindIndex(const std::string& path, int busyTimeoutMs) {
    try {
        const std::unique_ptr<SQLite::Database> connection = store::OpenRecordFile(path);
        SQLite::Database& db = *connection;
        db.setBusyTimeout(busyTimeoutMs);
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        store::RequireSafeWrites(db);
        if (!usable(db))
            return false;
        foldDirty(db);
        transaction.commit();
        return true;
    } catch (const SQLite::Exception& e) {
        throw store::ToStoreError(e);
    }
}

} // namespace detail

} // namespace zembrel::find
