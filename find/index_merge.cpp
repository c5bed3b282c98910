#include "find/index_merge.h"

#include "find/segments.h"
#include "find/varint.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace zembrel::find::detail {

// Begins the merges that are due: kMergeFanIn segments of a tier below the
// top that no merge takes yet, while no merge into the next tier is under
// way. Inside the caller's transaction, the state marked writing.
void beginMerges(SQLite::Database& db) {
    std::vector<std::pair<int, std::int64_t>> idle; // tier, segments
    {
        SQLite::Statement count(
            db,
            R"(SELECT tier, count(*) FROM "ZembrelFindSegments" WHERE tier >= 0 AND tier < ? AND target IS NULL AND step IS NULL GROUP BY tier)");
        count.bind(1, kTopTier);
        while (count.executeStep())
            idle.emplace_back(count.getColumn(0).getInt(), count.getColumn(1).getInt64());
    }
    for (const auto& [tier, n] : idle) {
        if (n < kMergeFanIn)
            continue;
        SQLite::Statement making(
            db,
            R"(SELECT count(*) FROM "ZembrelFindSegments" WHERE tier = ? AND step IS NOT NULL)");
        making.bind(1, tier + 1);
        if (!making.executeStep() || making.getColumn(0).getInt64() > 0)
            continue;
        making.reset();
        const std::int64_t target = addSegment(db, tier + 1, 0);
        SQLite::Statement take(
            db,
            R"(UPDATE "ZembrelFindSegments" SET target = ? WHERE id IN (SELECT id FROM "ZembrelFindSegments" WHERE tier = ? AND target IS NULL AND step IS NULL ORDER BY id LIMIT ?))");
        take.bind(1, target);
        take.bind(2, tier);
        take.bind(3, kMergeFanIn);
        take.exec();
    }
}

// One step of the lowest-tier merge under way: the same source bucket of
// each of its sources, merged, becomes eight buckets of the target, and the
// source rows go. The last step drops the sources from the list. Inside the
// caller's transaction, the state marked writing.
void mergeStep(SQLite::Database& db) {
    std::int64_t target = 0;
    int tier = 0;
    std::int64_t step = 0;
    {
        SQLite::Statement next(
            db,
            R"(SELECT id, tier, step FROM "ZembrelFindSegments" WHERE step IS NOT NULL ORDER BY tier, id LIMIT 1)");
        if (!next.executeStep())
            return;
        target = next.getColumn(0).getInt64();
        tier = next.getColumn(1).getInt();
        step = next.getColumn(2).getInt64();
    }
    if (tier < 1 || tier > kTopTier || step < 0 || step >= bucketCount(tier - 1))
        throw Damaged{};
    std::vector<std::int64_t> sources;
    {
        SQLite::Statement ids(db, R"(SELECT id FROM "ZembrelFindSegments" WHERE target = ?)");
        ids.bind(1, target);
        while (ids.executeStep())
            sources.push_back(ids.getColumn(0).getInt64());
    }
    std::vector<Posting> postings;
    {
        SQLite::Statement rows(
            db, R"(SELECT n, rowids FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)");
        std::vector<std::int64_t> rowids;
        for (const std::int64_t source : sources) {
            rows.reset();
            rows.bind(1, source);
            rows.bind(2, bucketKey(step));
            if (!rows.executeStep())
                continue;
            const SQLite::Column blob = rows.getColumn(1);
            eachEntry(blob.getBlob(), blob.getBytes(), rows.getColumn(0).getInt64(),
                      [&](const Entry& entry) {
                          rowids.clear();
                          decode(entry.rowids, entry.bytes, entry.n, rowids);
                          for (const std::int64_t rowid : rowids)
                              postings.push_back({0, entry.token, rowid});
                          return true;
                      });
        }
    }
    writeBuckets(db, target, tier, postings);
    {
        SQLite::Statement remove(
            db, R"(DELETE FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)");
        for (const std::int64_t source : sources) {
            remove.reset();
            remove.bind(1, source);
            remove.bind(2, bucketKey(step));
            remove.exec();
        }
    }
    if (step + 1 == bucketCount(tier - 1)) {
        SQLite::Statement drop(db, R"(DELETE FROM "ZembrelFindSegments" WHERE target = ?)");
        drop.bind(1, target);
        drop.exec();
        SQLite::Statement made(db, R"(UPDATE "ZembrelFindSegments" SET step = NULL WHERE id = ?)");
        made.bind(1, target);
        made.exec();
    } else {
        SQLite::Statement advance(db, R"(UPDATE "ZembrelFindSegments" SET step = ? WHERE id = ?)");
        advance.bind(1, step + 1);
        advance.bind(2, target);
        advance.exec();
    }
}

} // namespace zembrel::find::detail
