/*
 * Totals or gathers the rowids listed for a token across the segments found at construction. A
 * build-tier segment has a row per token; in the other tiers a row packs a bucket of entries,
 * which inBucket() fetches, keeps in rows_ and scans. Neither the segment list nor the kept rows
 * are refreshed, so a reader must not outlive its read transaction.
 */
#include "find/list_reader.h"

#include "find/record_tokens.h"
#include "find/varint.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace zembrel::find::detail {

ListReader::ListReader(SQLite::Database& db)
    : segments_(liveSegments(db)),
      counts_(db, R"(SELECT n FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)"),
      lists_(db, R"(SELECT n, rowids FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)") {
}

std::int64_t ListReader::count(Token token) {
    std::int64_t total = 0;
    for (const Segment& segment : segments_) {
        if (segment.tier == kBuildTier) {
            counts_.reset();
            counts_.bind(1, segment.id);
            counts_.bind(2, token);
            // A negative stored count adds nothing instead of lowering the total.
            if (counts_.executeStep())
                total += std::max<std::int64_t>(0, counts_.getColumn(0).getInt64());
        } else if (const std::optional<Entry> entry = inBucket(segment, token)) {
            total += entry->n;
        }
    }
    return total;
}

std::vector<std::int64_t> ListReader::rowids(Token token) {
    std::vector<std::int64_t> rowids;
    bool sorted = true;
    for (const Segment& segment : segments_) {
        const std::size_t before = rowids.size();
        if (segment.tier == kBuildTier) {
            // SQLite refuses to bind to a statement that is still on a row.
            lists_.reset();
            lists_.bind(1, segment.id);
            lists_.bind(2, token);
            if (!lists_.executeStep())
                continue;
            const SQLite::Column blob = lists_.getColumn(1);
            decode(blob.getBlob(), blob.getBytes(), lists_.getColumn(0).getInt64(), rowids);
        } else if (const std::optional<Entry> entry = inBucket(segment, token)) {
            decode(entry->rowids, entry->bytes, entry->n, rowids);
        } else {
            continue;
        }
        // Only the seam between two lists is compared, which relies on each list ascending by
        // itself. After 3, 9 a list starting at 4 or at 9 clears the flag: equal rowids are
        // duplicates to remove.
        if (before > 0 && rowids[before] <= rowids[before - 1])
            sorted = false;
    }
    if (!sorted) {
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    }
    return rowids;
}

std::optional<Entry> ListReader::inBucket(const Segment& segment, Token token) {
    const std::int64_t bucket = bucketOf(token, segment.tier);
    auto found = rows_.find({segment.id, bucket});
    if (found == rows_.end()) {
        Row row;
        lists_.reset();
        lists_.bind(1, segment.id);
        lists_.bind(2, bucketKey(bucket));
        if (lists_.executeStep()) {
            row.entries = lists_.getColumn(0).getInt64();
            row.blob = textOf(lists_.getColumn(1));
            // Zero entries marks a missing row in rows_, so a stored row must not pass with that
            // count.
            if (row.entries <= 0)
                throw Damaged{};
        }
        lists_.reset();
        found = rows_.emplace(std::make_pair(segment.id, bucket), std::move(row)).first;
    }
    // Map nodes never move, so pointers into this blob outlast later insertions.
    const Row& row = found->second;
    if (row.entries == 0)
        return std::nullopt;
    std::optional<Entry> hit;
    // Relies on entries ascending by token: looking for 7 among 3, 5, 9 ends at 9 without a hit.
    eachEntry(row.blob.data(), static_cast<int>(row.blob.size()), row.entries,
              [&](const Entry& entry) {
                  if (entry.token == token)
                      hit = entry;
                  return entry.token < token;
              });
    return hit;
}

} // namespace zembrel::find::detail
