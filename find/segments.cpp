#include "find/segments.h"

#include "find/varint.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace zembrel::find::detail {
namespace {

// Writes the rows of one segment inside the caller's transaction, the state
// marked writing. Rows that another tool put under the same keys are
// replaced: they could only add records.
class RowWriter {
public:
    explicit RowWriter(SQLite::Database& db)
        : insert_(
              db,
              R"(INSERT OR REPLACE INTO "ZembrelFindPostings" (segment, token, n, rowids) VALUES (?, ?, ?, ?))") {
    }

    void put(std::int64_t segment, Token token, std::int64_t n, const std::string& blob) {
        insert_.reset();
        insert_.bind(1, segment);
        insert_.bind(2, token);
        insert_.bind(3, n);
        insert_.bindNoCopy(4, blob.data(), static_cast<int>(blob.size()));
        insert_.exec();
    }

private:
    SQLite::Statement insert_;
};

} // namespace

// The segments a search reads, in the order they were written.
std::vector<Segment> liveSegments(SQLite::Database& db) {
    std::vector<Segment> segments;
    SQLite::Statement rows(db, R"(SELECT id, tier FROM "ZembrelFindSegments" ORDER BY id)");
    while (rows.executeStep()) {
        const std::int64_t tier = rows.getColumn(1).getInt64();
        if (tier != kBuildTier && (tier < 0 || tier > kTopTier))
            throw Damaged{};
        segments.push_back({rows.getColumn(0).getInt64(), static_cast<int>(tier)});
    }
    return segments;
}

// The bucket of a tier-`tier` segment that holds `token`. The buckets of a
// tier split those of the tier below in eight: bucket b of tier t holds the
// pieces of buckets 8b to 8b + 7 of tier t + 1.
std::int64_t bucketOf(Token token, int tier) {
    const int bits = tier * kBucketBitsPerTier;
    if (bits == 0)
        return 0;
    std::uint64_t h = static_cast<std::uint64_t>(token) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<std::int64_t>(h >> (64 - bits));
}

std::int64_t bucketCount(int tier) {
    return std::int64_t{1} << (tier * kBucketBitsPerTier);
}

// The token under which a tiered segment keeps bucket `bucket`: below every
// piece.
Token bucketKey(std::int64_t bucket) {
    return -1 - bucket;
}

// Adds a segment of `tier` to the list, inside the caller's transaction, the
// state marked writing: its number. `step` is 0 for a segment a merge makes.
std::int64_t addSegment(SQLite::Database& db, int tier, std::optional<std::int64_t> step) {
    const std::int64_t id = db.execAndGet(R"(SELECT segments FROM "ZembrelFindState")").getInt64();
    SQLite::Statement add(
        db, R"(INSERT INTO "ZembrelFindSegments" (id, tier, target, step) VALUES (?, ?, NULL, ?))");
    add.bind(1, id);
    add.bind(2, tier);
    if (step)
        add.bind(3, *step);
    else
        add.bind(3);
    add.exec();
    db.exec(R"(UPDATE "ZembrelFindState" SET segments = segments + 1)");
    return id;
}

// A build's segment: one row per piece.
void writeBuildSegment(SQLite::Database& db, std::int64_t segment, const Postings& postings) {
    RowWriter writer(db);
    for (const auto& [token, rowids] : postings)
        writer.put(segment, token, static_cast<std::int64_t>(rowids.size()), encode(rowids));
}

// A tiered segment: its buckets. `postings` in ascending order of pieces.
void writeBuckets(SQLite::Database& db, std::int64_t segment, int tier, const Postings& postings) {
    std::vector<std::pair<std::int64_t, std::size_t>> order; // bucket, entry
    order.reserve(postings.size());
    for (std::size_t i = 0; i < postings.size(); ++i)
        order.emplace_back(bucketOf(postings[i].first, tier), i);
    std::sort(order.begin(), order.end());
    RowWriter writer(db);
    std::string row;
    std::string list;
    for (std::size_t i = 0; i < order.size();) {
        const std::int64_t bucket = order[i].first;
        row.clear();
        std::int64_t entries = 0;
        Token previous = 0;
        for (; i < order.size() && order[i].first == bucket; ++i) {
            const auto& [token, rowids] = postings[order[i].second];
            putEntry(row, list, previous, token, rowids.size(),
                     [&rowids = rowids](std::size_t k) { return rowids[k]; });
            previous = token;
            ++entries;
        }
        writer.put(segment, bucketKey(bucket), entries, row);
    }
}

// A tiered segment from postings in any order, repeats allowed: what a fold
// of a few records and a merge's step write, without a list per piece.
void writeBuckets(SQLite::Database& db, std::int64_t segment, int tier,
                  std::vector<Posting>& postings) {
    for (Posting& posting : postings)
        posting.bucket = bucketOf(posting.token, tier);
    // One record's pieces in a segment of one bucket come in order.
    if (!std::is_sorted(postings.begin(), postings.end()))
        std::sort(postings.begin(), postings.end());
    postings.erase(std::unique(postings.begin(), postings.end()), postings.end());
    RowWriter writer(db);
    std::string row;
    std::string list;
    for (std::size_t i = 0; i < postings.size();) {
        const std::int64_t bucket = postings[i].bucket;
        row.clear();
        std::int64_t entries = 0;
        Token previous = 0;
        while (i < postings.size() && postings[i].bucket == bucket) {
            const Token token = postings[i].token;
            std::size_t end = i;
            while (end < postings.size() && postings[end].bucket == bucket &&
                   postings[end].token == token)
                ++end;
            putEntry(row, list, previous, token, end - i,
                     [&postings, i](std::size_t k) { return postings[i + k].rowid; });
            previous = token;
            ++entries;
            i = end;
        }
        writer.put(segment, bucketKey(bucket), entries, row);
    }
}

} // namespace zembrel::find::detail
