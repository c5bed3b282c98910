#include "find/index_build.h"

#include "find/index.h"
#include "find/index_fold.h"
#include "find/index_state.h"
#include "find/segments.h"
#include "store/connection.h"
#include "store/foreign_objects.h"
#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <thread>
#include <unordered_map>

namespace zembrel::find::detail {
namespace {

using Lists = std::unordered_map<Token, std::vector<std::int64_t>>;

// The number of records a build takes in, for its progress, inside a
// transaction of its own: the count the title copy keeps, when it can be
// trusted; else the span of rowids (reading every record only to count them
// would cost as much as a step of the build).
std::int64_t recordsToIndex(SQLite::Database& db) {
    db.exec("BEGIN");
    std::int64_t n = 0;
    if (store::TitleIndexState(db) == store::TitleCopy::Agrees) {
        n = store::TitleCount(db);
    } else {
        SQLite::Statement span(db, R"(SELECT (SELECT max(rowid) FROM "Zembrel"),
                                             (SELECT min(rowid) FROM "Zembrel"))");
        if (span.executeStep() && !span.getColumn(0).isNull())
            n = span.getColumn(0).getInt64() - span.getColumn(1).getInt64() + 1;
    }
    db.exec("COMMIT");
    return n;
}

// Up to `most` records after rowid `after` (from the first when none), in
// rowid order, inside the caller's transaction.
std::vector<Record> recordsAfter(SQLite::Database& db, std::optional<std::int64_t> after,
                                 std::int64_t most) {
    SQLite::Statement rows(
        db,
        after
            ? R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" WHERE rowid > ? ORDER BY rowid LIMIT ?)"
            : R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" ORDER BY rowid LIMIT ?)");
    int parameter = 1;
    if (after)
        rows.bind(parameter++, *after);
    rows.bind(parameter, most);
    std::vector<Record> records;
    while (rows.executeStep())
        records.push_back(
            {rows.getColumn(0).getInt64(), textOf(rows.getColumn(1)), textOf(rows.getColumn(2))});
    return records;
}

// The first transaction of an update: folds the dirty records into a usable
// index when a step holds them (UpToDate), writes nothing in a file that is
// not ours (NotOurs), or else readies a build, going on with one that was
// stopped (nothing).
std::optional<FindIndexUpdate> foldOrStartBuild(SQLite::Database& db,
                                                const detail::IndexOptions& options) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (!ours(db))
        return FindIndexUpdate::NotOurs;
    const std::optional<State> state = readState(db);
    const bool resumable = state && !state->ready && !state->writing && !state->damaged &&
                           state->cookie == schemaCookie(db);
    // More dirty records than a step holds are taken in by a build in steps,
    // so that no transaction keeps the file long.
    if (usable(db) && db.execAndGet(R"(SELECT count(*) FROM "ZembrelFindDirty")").getInt64() <=
                          options.buildStep) {
        store::RequireSafeWrites(db);
        foldDirty(db);
        transaction.commit();
        return FindIndexUpdate::UpToDate;
    }
    // Made anew, the index's tables carry only its own triggers: one of its
    // names that another tool changed is replaced.
    store::RequireSafeWrites(db,
                             resumable ? store::Replacing::Nothing : store::Replacing::FindIndex);
    if (!resumable)
        createObjects(db, false);
    transaction.commit();
    return std::nullopt;
}

} // namespace

// The postings of `records` (in ascending rowid order), worked out by up to
// `threads` threads, each on a contiguous part.
std::vector<std::pair<Token, std::vector<std::int64_t>>>
postingsOf(const std::vector<Record>& records, unsigned threads) {
    threads =
        std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(records.size() / 256 + 1)));
    std::vector<Lists> parts(threads);
    const auto work = [&](unsigned part) {
        const std::size_t begin = records.size() * part / threads;
        const std::size_t end = records.size() * (part + 1) / threads;
        std::string folded;
        std::vector<Token> tokens;
        for (std::size_t i = begin; i < end; ++i) {
            recordTokens(records[i].title, records[i].text, folded, tokens);
            for (const Token token : tokens)
                parts[part][token].push_back(records[i].rowid);
        }
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned part = 1; part < threads; ++part)
            workers.emplace_back(work, part);
        work(0);
    }
    std::vector<Token> tokens;
    for (const Lists& part : parts)
        for (const auto& [token, rowids] : part)
            tokens.push_back(token);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    std::vector<std::pair<Token, std::vector<std::int64_t>>> out;
    out.reserve(tokens.size());
    for (const Token token : tokens) {
        std::vector<std::int64_t> all;
        for (Lists& part : parts) {
            const auto found = part.find(token);
            if (found != part.end()) {
                all.insert(all.end(), found->second.begin(), found->second.end());
                part.erase(found);
            }
        }
        out.emplace_back(token, std::move(all));
    }
    return out;
}

unsigned buildThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace zembrel::find::detail

namespace zembrel::find {

FindIndexUpdate
UpdateFindIndex(const std::string& path,
                const std::function<bool(std::int64_t done, std::int64_t total)>& progress) {
    return detail::UpdateFindIndexWith(path, progress, detail::DefaultIndexOptions());
}

namespace detail {

FindIndexUpdate
UpdateFindIndexWith(const std::string& path,
                    const std::function<bool(std::int64_t done, std::int64_t total)>& progress,
                    const IndexOptions& options) {
    try {
        const std::unique_ptr<SQLite::Database> connection = store::OpenRecordFile(path);
        SQLite::Database& db = *connection;
        bool built = false;
        if (const std::optional<FindIndexUpdate> ended = foldOrStartBuild(db, options))
            return *ended;
        const std::int64_t total = store::Guarded([&] { return recordsToIndex(db); });
        std::int64_t done = 0;
        for (;;) {
            // Read one step's records in a read transaction of its own.
            std::optional<std::int64_t> after;
            std::int64_t segment = 0;
            std::vector<Record> records;
            {
                db.exec("BEGIN");
                const std::optional<State> state = readState(db);
                if (!state || state->ready || state->damaged || state->cookie != schemaCookie(db)) {
                    db.exec("COMMIT");
                    // Changed meanwhile: start over.
                    return UpdateFindIndexWith(path, progress, options);
                }
                after = state->built;
                segment = state->segments;
                if (done == 0 && after && store::TitleIndexState(db) == store::TitleCopy::Agrees) {
                    SQLite::Statement before(
                        db, R"(SELECT count(*) FROM "ZembrelTitles" WHERE id <= ?)");
                    before.bind(1, *after);
                    before.executeStep();
                    done = before.getColumn(0).getInt64();
                }
                records = recordsAfter(db, after, options.buildStep);
                db.exec("COMMIT");
            }
            const auto postings = postingsOf(records, buildThreads());
            bool changed = false;
            bool last = false;
            {
                SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
                store::RequireSafeWrites(db);
                const std::optional<State> state = readState(db);
                changed = !state || state->ready || state->damaged ||
                          state->cookie != schemaCookie(db) || state->built != after ||
                          state->segments != segment;
                if (!changed) {
                    db.exec(R"(UPDATE "ZembrelFindState" SET writing = 1)");
                    writeBuildSegment(db, addSegment(db, kBuildTier, std::nullopt), postings);
                    last = static_cast<std::int64_t>(records.size()) < options.buildStep;
                    SQLite::Statement finish(
                        db,
                        R"(UPDATE "ZembrelFindState" SET writing = 0, built = ?, ready = ? WHERE writing = 1)");
                    if (records.empty() && after)
                        finish.bind(1, *after);
                    else if (records.empty())
                        finish.bind(1);
                    else
                        finish.bind(1, records.back().rowid);
                    finish.bind(2, last ? 1 : 0);
                    finish.exec();
                    transaction.commit();
                }
            }
            // Changed between the read and the write (the transaction has
            // ended): start over.
            if (changed)
                return UpdateFindIndexWith(path, progress, options);
            built = true;
            done += static_cast<std::int64_t>(records.size());
            if (last)
                break;
            if (progress && !progress(done, std::max(done, total)))
                return FindIndexUpdate::Cancelled;
        }
        if (progress)
            progress(done, std::max(done, total));
        // Records written during the build were marked dirty.
        foldIfUsable(db);
        return built ? FindIndexUpdate::Built : FindIndexUpdate::UpToDate;
    } catch (const SQLite::Exception& e) {
        throw store::ToStoreError(e);
    }
}

} // namespace detail

} // namespace zembrel::find
