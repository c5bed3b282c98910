#pragma once

#include "find/tokens.h"
#include "find/varint.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SQLite {
class Database;
}

// How the index's lists lie in its tables: segments and their buckets.
namespace zembrel::find::detail {

// The segments. A build writes one per step (32 at a million records), each
// keeping one row per piece. Every fold writes one of tier 0 (the records it
// took in, usually one); as soon as there are kMergeFanIn segments of a tier
// that are not being merged, a merge of them into one of the next tier
// begins. Tiers are kept in buckets, 8^tier of them: a piece lives in the
// bucket its hash names, and a bucket row holds the lists of all its pieces.
// A tier-t segment holds what about 8^t folds wrote, so its rows are about as
// large as one fold's whatever the tier. A merge goes one source bucket per
// step, and every fold makes one step of the lowest-tier merge under way: a
// save never does more than its own row plus kMergeFanIn source rows and the
// eight rows they become, however long the library has been used. Folds ask
// for sum over tiers of 8^t steps per 8^(t+1) folds (5/8 of a step per fold
// below the top tier), so the merges keep up and each tier holds few segments.
// Segments of the top tier are never merged again: they are as large as a
// build's step, and a rebuild packs them.
constexpr std::int64_t kMergeFanIn = 8;
constexpr int kBucketBitsPerTier = 3;
constexpr int kTopTier = 5;
// The tier of a build's segments: a row per piece, never merged.
constexpr int kBuildTier = -1;

struct Segment {
    std::int64_t id;
    int tier;
};

// The segments a search reads, in the order they were written.
std::vector<Segment> liveSegments(SQLite::Database& db);

// The bucket of a tier-`tier` segment that holds `token`. The buckets of a
// tier split those of the tier below in eight: bucket b of tier t holds the
// pieces of buckets 8b to 8b + 7 of tier t + 1.
std::int64_t bucketOf(Token token, int tier);

std::int64_t bucketCount(int tier);

// The token under which a tiered segment keeps bucket `bucket`: below every
// piece.
Token bucketKey(std::int64_t bucket);

// One piece's list inside a bucket row.
struct Entry {
    Token token;
    std::int64_t n;
    const unsigned char* rowids;
    int bytes;
};

// Calls `each` with the entries of a bucket row, in ascending order of their
// pieces, until it returns false.
template <typename Each>
void eachEntry(const void* blob, int bytes, std::int64_t entries, Each&& each) {
    if (entries <= 0 || bytes <= 0)
        throw Damaged{};
    const auto* p = static_cast<const unsigned char*>(blob);
    const unsigned char* end = p + bytes;
    std::uint64_t token = 0;
    for (std::int64_t i = 0; i < entries; ++i) {
        std::uint64_t step = 0;
        std::uint64_t n = 0;
        std::uint64_t length = 0;
        if (!getVarint(p, end, step) || !getVarint(p, end, n) || !getVarint(p, end, length))
            throw Damaged{};
        if ((i > 0 && step == 0) ||
            step > static_cast<std::uint64_t>(std::numeric_limits<Token>::max()) - token ||
            n == 0 || length == 0 || length > static_cast<std::uint64_t>(end - p))
            throw Damaged{};
        token += step;
        const Entry entry{static_cast<Token>(token), static_cast<std::int64_t>(n), p,
                          static_cast<int>(length)};
        p += length;
        if (!each(entry))
            return;
    }
    if (p != end)
        throw Damaged{};
}

// Appends one entry (pieces in ascending order) to a bucket row: `count`
// ascending rowids, each taken by `rowidAt`. `list` is room to work in.
template <typename RowidAt>
void putEntry(std::string& row, std::string& list, Token previous, Token token, std::size_t count,
              RowidAt&& rowidAt) {
    list.clear();
    appendList(list, count, rowidAt);
    putVarint(row, static_cast<std::uint64_t>(token) - static_cast<std::uint64_t>(previous));
    putVarint(row, count);
    putVarint(row, list.size());
    row += list;
}

// Lists per piece, in ascending order of pieces.
using Postings = std::vector<std::pair<Token, std::vector<std::int64_t>>>;

// One rowid listed under one piece.
struct Posting {
    std::int64_t bucket;
    Token token;
    std::int64_t rowid;
    auto operator<=>(const Posting&) const = default;
};

// Adds a segment of `tier` to the list, inside the caller's transaction, the
// state marked writing: its number. `step` is 0 for a segment a merge makes.
std::int64_t addSegment(SQLite::Database& db, int tier, std::optional<std::int64_t> step);

// A build's segment: one row per piece.
void writeBuildSegment(SQLite::Database& db, std::int64_t segment, const Postings& postings);

// A tiered segment: its buckets. `postings` in ascending order of pieces.
void writeBuckets(SQLite::Database& db, std::int64_t segment, int tier, const Postings& postings);

// A tiered segment from postings in any order, repeats allowed: what a fold
// of a few records and a merge's step write, without a list per piece.
void writeBuckets(SQLite::Database& db, std::int64_t segment, int tier,
                  std::vector<Posting>& postings);

} // namespace zembrel::find::detail
