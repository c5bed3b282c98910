#include "store/find_index.h"

#include "store/connection.h"
#include "store/find_tokens.h"
#include "store/foreign_objects.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/title_index.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zembrel::store {
namespace {

using find::Field;
using find::Token;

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
// A write of the program folds the records written by others with its own
// only while they are this few: more are left to a fold of their own.
constexpr std::int64_t kMostFoldedInWrite = 64;

struct SchemaObject {
    const char* type;
    const char* name;
    const char* sql;
};

// The objects as created; sqlite_master keeps each statement verbatim. The
// state row: the schema cookie when the index was last known right, whether
// it is complete, whether the program is writing it (in its own transaction
// only), whether anybody else changed it, the last rowid a build has taken
// in (NULL before the first step) and the number the next segment takes.
constexpr std::array<SchemaObject, 14> kObjects{{
    {"table", "ZembrelFindState",
     R"(CREATE TABLE "ZembrelFindState" (cookie INTEGER NOT NULL, ready INTEGER NOT NULL, writing INTEGER NOT NULL, damaged INTEGER NOT NULL, built INTEGER, segments INTEGER NOT NULL))"},
    // The segments read: the tier (kBuildTier for a build's), the segment a
    // merge is moving this one into, and for a segment a merge is making, the
    // next source bucket it takes (NULL once made).
    {"table", "ZembrelFindSegments",
     R"(CREATE TABLE "ZembrelFindSegments" (id INTEGER PRIMARY KEY, tier INTEGER NOT NULL, target INTEGER, step INTEGER))"},
    // A build's segment: one row per piece, how many rowids, and the rowids
    // in ascending order, as steps or as a bitmap (appendList). A tiered segment: one row per
    // bucket b under token -1 - b, how many pieces, and for each piece in ascending order its step
    // from the one before, its count, its length in bytes and its rowids as above. Keyed by segment
    // first, so that each segment is written at the end.
    {"table", "ZembrelFindPostings",
     R"(CREATE TABLE "ZembrelFindPostings" (segment INTEGER NOT NULL, token INTEGER NOT NULL, n INTEGER NOT NULL, rowids BLOB NOT NULL, PRIMARY KEY (segment, token)) WITHOUT ROWID)"},
    {"table", "ZembrelFindDirty", R"(CREATE TABLE "ZembrelFindDirty" (id INTEGER PRIMARY KEY))"},
    // A removed record needs nothing: its rowid without a record is passed over.
    {"trigger", "ZembrelFindInsert",
     R"(CREATE TRIGGER "ZembrelFindInsert" AFTER INSERT ON "Zembrel" BEGIN INSERT OR IGNORE INTO "ZembrelFindDirty" (id) VALUES (new.rowid); END)"},
    {"trigger", "ZembrelFindUpdate",
     R"(CREATE TRIGGER "ZembrelFindUpdate" AFTER UPDATE ON "Zembrel" BEGIN INSERT OR IGNORE INTO "ZembrelFindDirty" (id) VALUES (new.rowid); END)"},
    // Rows added to the index by anybody only make it choose more records;
    // rows removed or changed by anybody but the program make it untrusted.
    {"trigger", "ZembrelFindGuardPostingsDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardPostingsDelete" AFTER DELETE ON "ZembrelFindPostings" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardPostingsUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardPostingsUpdate" AFTER UPDATE ON "ZembrelFindPostings" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardDirtyDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardDirtyDelete" AFTER DELETE ON "ZembrelFindDirty" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsInsert",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsInsert" AFTER INSERT ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsDelete",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsDelete" AFTER DELETE ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardSegmentsUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardSegmentsUpdate" AFTER UPDATE ON "ZembrelFindSegments" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    {"trigger", "ZembrelFindGuardDirtyUpdate",
     R"(CREATE TRIGGER "ZembrelFindGuardDirtyUpdate" AFTER UPDATE ON "ZembrelFindDirty" WHEN (SELECT writing FROM "ZembrelFindState") IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
    // The program changes the state row only while it marks itself writing
    // (or in the step that marks or unmarks it).
    {"trigger", "ZembrelFindGuardState",
     R"(CREATE TRIGGER "ZembrelFindGuardState" AFTER UPDATE ON "ZembrelFindState" WHEN old.writing = 0 AND new.writing = 0 AND new.damaged IS NOT 1 BEGIN UPDATE "ZembrelFindState" SET damaged = 1; END)"},
}};

// True when the file carries this program's title copy, agreeing or not:
// a file this program made, where the index may live. (Whether the copy
// agrees costs a walk over it, which the index does not need.)
bool ours(SQLite::Database& db) {
    return HasTitleCopyObjects(db);
}

std::int64_t schemaCookie(SQLite::Database& db) {
    return db.execAndGet("PRAGMA schema_version").getInt64();
}

// The index's objects stand exactly as made: one walk over the schema.
bool objectsExact(SQLite::Database& db) {
    SQLite::Statement query(
        db, "SELECT type, name, sql FROM sqlite_master WHERE name >= 'ZembrelFind' AND name < "
            "'ZembrelFine'");
    std::size_t matched = 0;
    while (query.executeStep()) {
        const char* type = query.getColumn(0).getText();
        const char* name = query.getColumn(1).getText();
        const auto found = std::find_if(kObjects.begin(), kObjects.end(), [&](const auto& object) {
            return std::string_view(object.name) == name;
        });
        if (found == kObjects.end())
            continue; // another object under a name like the index's
        if (std::string_view(found->type) != type || query.getColumn(2).getString() != found->sql)
            return false;
        ++matched;
    }
    return matched == kObjects.size();
}

struct State {
    std::int64_t cookie = 0;
    bool ready = false;
    bool writing = false;
    bool damaged = false;
    std::optional<std::int64_t> built;
    std::int64_t segments = 0; // the number the next segment takes
};

// The state row, when there is exactly one.
std::optional<State> readStateRow(SQLite::Database& db) {
    SQLite::Statement query(
        db, R"(SELECT cookie, ready, writing, damaged, built, segments FROM "ZembrelFindState")");
    if (!query.executeStep())
        return std::nullopt;
    State state;
    state.cookie = query.getColumn(0).getInt64();
    state.ready = query.getColumn(1).getInt64() == 1;
    state.writing = query.getColumn(2).getInt64() != 0;
    state.damaged = query.getColumn(3).getInt64() != 0;
    if (!query.getColumn(4).isNull())
        state.built = query.getColumn(4).getInt64();
    state.segments = query.getColumn(5).getInt64();
    if (state.segments < 0)
        return std::nullopt;
    if (query.executeStep())
        return std::nullopt; // more than one row
    return state;
}

// The state row, when there is exactly one and the objects are exact.
std::optional<State> readState(SQLite::Database& db) {
    if (!objectsExact(db))
        return std::nullopt;
    return readStateRow(db);
}

// True when the index can be used: see find_index.h.
bool usable(SQLite::Database& db) {
    if (!ours(db))
        return false;
    const std::optional<State> state = readState(db);
    return state && state->ready && !state->writing && !state->damaged &&
           state->cookie == schemaCookie(db);
}

// Varints of seven bits a byte, least significant first.
void putVarint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (p == end)
            return false;
        const unsigned char byte = *p++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

// Appends a list of `count` ascending rowids, each taken by `rowidAt`, in the
// shorter of two forms: the first rowid zigzag-coded and then the steps, as
// varints (at least a byte a rowid); or, where that takes fewer bytes than
// there are rowids (a piece in most records), the first rowid so and then a
// bitmap of the rowids after it, bit k of byte j standing for first + 1 + 8j
// + k. A list's form is thus told by its length against its count.
template <typename RowidAt>
void appendList(std::string& out, std::size_t count, RowidAt&& rowidAt) {
    const std::int64_t first = rowidAt(0);
    putVarint(out,
              (static_cast<std::uint64_t>(first) << 1) ^ static_cast<std::uint64_t>(first >> 63));
    const std::uint64_t span =
        static_cast<std::uint64_t>(rowidAt(count - 1)) - static_cast<std::uint64_t>(first);
    const std::size_t start = out.size();
    if (span / 8 + 1 + start < count) {
        out.resize(start + static_cast<std::size_t>((span + 7) / 8), '\0');
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint64_t bit =
                static_cast<std::uint64_t>(rowidAt(i)) - static_cast<std::uint64_t>(first) - 1;
            out[start + static_cast<std::size_t>(bit / 8)] |= static_cast<char>(1u << (bit % 8));
        }
        return;
    }
    for (std::size_t i = 1; i < count; ++i)
        putVarint(out, static_cast<std::uint64_t>(rowidAt(i)) -
                           static_cast<std::uint64_t>(rowidAt(i - 1)));
}

std::string encode(const std::vector<std::int64_t>& rowids) {
    std::string out;
    out.reserve(rowids.size() * 2);
    appendList(out, rowids.size(), [&rowids](std::size_t k) { return rowids[k]; });
    return out;
}

// Thrown inside this file when the index does not hold what it should; the
// search then scans.
struct Damaged {};

// Appends the `n` ascending rowids of `blob` (either form of appendList) to
// `out`.
void decode(const void* blob, int bytes, std::int64_t n, std::vector<std::int64_t>& out) {
    if (n <= 0 || bytes <= 0)
        throw Damaged{};
    const auto* p = static_cast<const unsigned char*>(blob);
    const unsigned char* end = p + bytes;
    std::uint64_t value = 0;
    if (!getVarint(p, end, value))
        throw Damaged{};
    std::int64_t rowid =
        static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
    out.push_back(rowid);
    if (n > bytes) {
        // A bitmap: its last byte holds the last rowid, none lies past the
        // largest rowid, and it holds exactly n - 1.
        const auto bits = static_cast<std::uint64_t>(end - p) * 8;
        if (p == end || end[-1] == 0 ||
            bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                       static_cast<std::uint64_t>(rowid))
            throw Damaged{};
        const std::int64_t first = rowid;
        std::int64_t found = 1;
        for (std::uint64_t j = 0; p + j < end; ++j) {
            for (unsigned byte = p[j], k = 0; byte != 0; byte >>= 1, ++k) {
                if ((byte & 1) == 0)
                    continue;
                if (++found > n)
                    throw Damaged{};
                out.push_back(first + 1 + static_cast<std::int64_t>(j * 8 + k));
            }
        }
        if (found != n)
            throw Damaged{};
        return;
    }
    for (std::int64_t i = 1; i < n; ++i) {
        // Ascending, and within the rowids' range.
        if (!getVarint(p, end, value) || value == 0 ||
            value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) -
                        static_cast<std::uint64_t>(rowid))
            throw Damaged{};
        rowid = static_cast<std::int64_t>(static_cast<std::uint64_t>(rowid) + value);
        out.push_back(rowid);
    }
    if (p != end)
        throw Damaged{};
}

std::string textOf(const SQLite::Column& column) {
    if (column.isNull())
        return {};
    return std::string(static_cast<const char*>(column.getBlob()),
                       static_cast<std::size_t>(column.getBytes()));
}

// The same, as the engine holds it until the statement moves on.
std::string_view viewOf(const SQLite::Column& column) {
    if (column.isNull())
        return {};
    return {static_cast<const char*>(column.getBlob()),
            static_cast<std::size_t>(column.getBytes())};
}

struct Segment {
    std::int64_t id;
    int tier;
};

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

// Reads the lists of the index, segment by segment.
class ListReader {
public:
    explicit ListReader(SQLite::Database& db)
        : segments_(liveSegments(db)),
          counts_(db, R"(SELECT n FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)"),
          lists_(db,
                 R"(SELECT n, rowids FROM "ZembrelFindPostings" WHERE segment = ? AND token = ?)") {
    }

    // How many rowids are listed for `token` (a bound: repeats count).
    std::int64_t count(Token token) {
        std::int64_t total = 0;
        for (const Segment& segment : segments_) {
            if (segment.tier == kBuildTier) {
                counts_.reset();
                counts_.bind(1, segment.id);
                counts_.bind(2, token);
                if (counts_.executeStep())
                    total += std::max<std::int64_t>(0, counts_.getColumn(0).getInt64());
            } else if (const std::optional<Entry> entry = inBucket(segment, token)) {
                total += entry->n;
            }
        }
        return total;
    }

    // The rowids listed for `token`, ascending, each once.
    std::vector<std::int64_t> rowids(Token token) {
        std::vector<std::int64_t> rowids;
        bool sorted = true;
        for (const Segment& segment : segments_) {
            const std::size_t before = rowids.size();
            if (segment.tier == kBuildTier) {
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
            if (before > 0 && rowids[before] <= rowids[before - 1])
                sorted = false;
        }
        if (!sorted) {
            std::sort(rowids.begin(), rowids.end());
            rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        }
        return rowids;
    }

private:
    struct Row {
        std::int64_t entries = 0; // none: no row
        std::string blob;
    };

    // The entry of `token` in its bucket of a tiered segment. The row is
    // read once per search.
    std::optional<Entry> inBucket(const Segment& segment, Token token) {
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
                if (row.entries <= 0)
                    throw Damaged{};
            }
            lists_.reset();
            found = rows_.emplace(std::make_pair(segment.id, bucket), std::move(row)).first;
        }
        const Row& row = found->second;
        if (row.entries == 0)
            return std::nullopt;
        std::optional<Entry> hit;
        eachEntry(row.blob.data(), static_cast<int>(row.blob.size()), row.entries,
                  [&](const Entry& entry) {
                      if (entry.token == token)
                          hit = entry;
                      return entry.token < token;
                  });
        return hit;
    }

    std::vector<Segment> segments_;
    SQLite::Statement counts_;
    SQLite::Statement lists_;
    std::map<std::pair<std::int64_t, std::int64_t>, Row> rows_;
};

// The records whose field yields every one of `tokens`, or a superset of
// them: the rarest pieces are intersected until few records are left.
std::vector<std::int64_t> candidatesFor(ListReader& lists, const std::vector<Token>& tokens) {
    constexpr std::size_t kMostLists = 8;
    constexpr std::size_t kFewEnough = 16;
    std::vector<std::pair<std::int64_t, Token>> bySize;
    for (const Token token : tokens) {
        const std::int64_t n = lists.count(token);
        if (n <= 0)
            return {};
        bySize.emplace_back(n, token);
    }
    std::sort(bySize.begin(), bySize.end());
    std::vector<std::int64_t> chosen = lists.rowids(bySize.front().second);
    for (std::size_t i = 1; i < std::min(bySize.size(), kMostLists) && chosen.size() > kFewEnough;
         ++i) {
        const std::vector<std::int64_t> next = lists.rowids(bySize[i].second);
        std::vector<std::int64_t> both;
        both.reserve(std::min(chosen.size(), next.size()));
        std::set_intersection(chosen.begin(), chosen.end(), next.begin(), next.end(),
                              std::back_inserter(both));
        chosen = std::move(both);
    }
    return chosen;
}

std::vector<std::int64_t> merged(std::vector<std::int64_t> a, const std::vector<std::int64_t>& b) {
    std::vector<std::int64_t> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// Folds and cuts a field into pieces a part at a time, so that a long text
// never stands in memory a second time, folded or as pieces: each part is cut
// where folding does not look across (before a byte that starts a character,
// never between CR and LF), the last character of one part leads the next so
// that the pairs across the cut are yielded too, and the pieces are made
// distinct whenever they pile up. A text yields the pieces it would yield
// whole.
void appendFieldTokens(std::string_view field, Field which, std::string& folded,
                       std::vector<Token>& tokens) {
    constexpr std::size_t kPart = std::size_t{1} << 20;
    const auto distinct = [&tokens] {
        std::sort(tokens.begin(), tokens.end());
        tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    };
    std::size_t settled = tokens.size();
    std::string lead;
    for (std::size_t at = 0; at < field.size();) {
        std::size_t end = std::min(field.size(), at + kPart);
        while (end < field.size() && ((static_cast<unsigned char>(field[end]) & 0xC0) == 0x80 ||
                                      (field[end] == '\n' && field[end - 1] == '\r')))
            ++end;
        folded.assign(lead);
        AppendFolded(field.substr(at, end - at), folded);
        find::AppendTokens(folded, which, tokens);
        // The last character as the pieces see it: a whole one, else its
        // last byte alone.
        std::size_t last = folded.size() - 1;
        while (last > 0 && folded.size() - last < 4 &&
               (static_cast<unsigned char>(folded[last]) & 0xC0) == 0x80)
            --last;
        if (find::WholeCharacterAt(folded, last) != folded.size() - last)
            last = folded.size() - 1;
        lead.assign(folded, last, std::string::npos);
        at = end;
        if (tokens.size() - settled > 4 * kPart) {
            distinct();
            settled = tokens.size();
        }
    }
}

// The pieces of one record, per field, each once.
void recordTokens(std::string_view title, std::string_view text, std::string& folded,
                  std::vector<Token>& tokens) {
    tokens.clear();
    appendFieldTokens(title, Field::Title, folded, tokens);
    appendFieldTokens(text, Field::Text, folded, tokens);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    if (folded.capacity() > (std::size_t{4} << 20))
        std::string().swap(folded);
}

struct Record {
    std::int64_t rowid;
    std::string title;
    std::string text;
};

using Lists = std::unordered_map<Token, std::vector<std::int64_t>>;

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

using Postings = std::vector<std::pair<Token, std::vector<std::int64_t>>>;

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

// One rowid listed under one piece.
struct Posting {
    std::int64_t bucket;
    Token token;
    std::int64_t rowid;
    auto operator<=>(const Posting&) const = default;
};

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

unsigned buildThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// Drops whatever stands under the index's names and makes it anew, empty,
// inside the caller's transaction; `ready` for a new file.
void createObjects(SQLite::Database& db, bool ready) {
    for (auto it = kObjects.rbegin(); it != kObjects.rend(); ++it) {
        const std::string type = it->type;
        // Only fixed names are ever spliced into a statement.
        db.exec(
            std::string(type == "table" ? "DROP TABLE IF EXISTS \"" : "DROP TRIGGER IF EXISTS \"") +
            it->name + "\"");
    }
    for (const SchemaObject& object : kObjects)
        db.exec(object.sql);
    SQLite::Statement state(
        db,
        R"(INSERT INTO "ZembrelFindState" (cookie, ready, writing, damaged, built, segments) VALUES (?, ?, 0, 0, NULL, 0))");
    state.bind(1, schemaCookie(db));
    state.bind(2, ready ? 1 : 0);
    state.exec();
}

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
bool foldDirty(SQLite::Database& db, std::int64_t most = std::numeric_limits<std::int64_t>::max()) {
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

// The pieces a record must yield in each field searched; nothing when the
// index cannot choose for the query.
std::optional<std::vector<std::vector<Token>>> queryPieces(const TextMatcher& matcher,
                                                           SearchFields fields) {
    std::vector<std::vector<Token>> groups;
    for (const Field field : {Field::Title, Field::Text}) {
        if ((field == Field::Title && fields == SearchFields::Texts) ||
            (field == Field::Text && fields == SearchFields::Titles))
            continue;
        std::optional<std::vector<Token>> tokens = find::QueryTokens(matcher.folded(), field);
        if (!tokens)
            return std::nullopt;
        groups.push_back(std::move(*tokens));
    }
    return groups;
}

// The first of `candidates` (in the order given) that matches and is
// accepted, inside the caller's read transaction.
std::optional<std::int64_t> firstMatch(SQLite::Database& db,
                                       const std::vector<std::int64_t>& candidates,
                                       SearchFields fields, const TextMatcher& matcher,
                                       const std::function<bool(std::int64_t)>& accept,
                                       const std::atomic<bool>* cancelled) {
    SQLite::Statement read(db, fields == SearchFields::Both
                                   ? R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE rowid = ?)"
                               : fields == SearchFields::Titles
                                   ? R"(SELECT "程序名称" FROM "Zembrel" WHERE rowid = ?)"
                                   : R"(SELECT "附注" FROM "Zembrel" WHERE rowid = ?)");
    const int columns = fields == SearchFields::Both ? 2 : 1;
    for (const std::int64_t rowid : candidates) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        read.reset();
        read.bind(1, rowid);
        if (!read.executeStep())
            continue; // removed since it was listed
        bool hit = false;
        for (int column = 0; column < columns && !hit; ++column) {
            const SQLite::Column field = read.getColumn(column);
            const char* text = static_cast<const char*>(field.getBlob());
            hit = text && matcher.matches(
                              std::string_view(text, static_cast<std::size_t>(field.getBytes())));
        }
        if (hit && (!accept || accept(rowid)))
            return rowid;
    }
    return std::nullopt;
}

// Folds the dirty records before a search. Folding is only a speed-up: a
// busy or read-only file is searched as it is.
bool foldInSearch(const std::string& path) {
    try {
        return detail::FoldFindIndex(path, 100);
    } catch (const StoreError&) {
        return false;
    }
}

// The number of records a build takes in, for its progress, inside a
// transaction of its own: the count the title copy keeps, when it can be
// trusted; else the span of rowids (reading every record only to count them
// would cost as much as a step of the build).
std::int64_t recordsToIndex(SQLite::Database& db) {
    db.exec("BEGIN");
    std::int64_t n = 0;
    if (TitleIndexState(db) == TitleCopy::Agrees) {
        n = TitleCount(db);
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

// Folds the dirty records in an immediate transaction of its own when the
// index is usable.
void foldIfUsable(SQLite::Database& db) {
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    RequireSafeWrites(db);
    if (usable(db))
        foldDirty(db);
    transaction.commit();
}

} // namespace

void CreateFindIndex(SQLite::Database& db) {
    createObjects(db, true);
}

bool FindIndexUsable(SQLite::Database& db) {
    try {
        return usable(db);
    } catch (const SQLite::Exception&) {
        return false;
    } catch (const Damaged&) {
        return false;
    }
}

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

bool IsFindIndexObject(const std::string& type, const std::string& name, const std::string& sql) {
    return std::any_of(kObjects.begin(), kObjects.end(), [&](const SchemaObject& object) {
        return type == object.type && name == object.name && sql == object.sql;
    });
}

bool IsFindIndexName(const std::string& name) {
    return std::any_of(kObjects.begin(), kObjects.end(),
                       [&](const SchemaObject& object) { return name == object.name; });
}

FindIndexStatus InspectFindIndex(const std::string& path) {
    try {
        const std::unique_ptr<SQLite::Database> connection = OpenRecordFile(path, Access::ReadOnly);
        SQLite::Database& db = *connection;
        db.exec("BEGIN");
        FindIndexStatus status;
        status.ours = ours(db);
        status.usable = status.ours && usable(db);
        if (status.usable)
            status.dirty = db.execAndGet(R"(SELECT count(*) FROM "ZembrelFindDirty")").getInt64();
        db.exec("COMMIT");
        return status;
    } catch (const SQLite::Exception& e) {
        throw ToStoreError(e);
    }
}

FindIndexUpdate
UpdateFindIndex(const std::string& path,
                const std::function<bool(std::int64_t done, std::int64_t total)>& progress) {
    return detail::UpdateFindIndexWith(path, progress, detail::DefaultIndexOptions());
}

namespace {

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
        RequireSafeWrites(db);
        foldDirty(db);
        transaction.commit();
        return FindIndexUpdate::UpToDate;
    }
    // Made anew, the index's tables carry only its own triggers: one of its
    // names that another tool changed is replaced.
    RequireSafeWrites(db, resumable ? Replacing::Nothing : Replacing::FindIndex);
    if (!resumable)
        createObjects(db, false);
    transaction.commit();
    return std::nullopt;
}

} // namespace

namespace detail {

FindIndexUpdate
UpdateFindIndexWith(const std::string& path,
                    const std::function<bool(std::int64_t done, std::int64_t total)>& progress,
                    const IndexOptions& options) {
    try {
        const std::unique_ptr<SQLite::Database> connection = OpenRecordFile(path);
        SQLite::Database& db = *connection;
        bool built = false;
        if (const std::optional<FindIndexUpdate> ended = foldOrStartBuild(db, options))
            return *ended;
        const std::int64_t total = Guarded([&] { return recordsToIndex(db); });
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
                if (done == 0 && after && TitleIndexState(db) == TitleCopy::Agrees) {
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
                RequireSafeWrites(db);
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
        throw ToStoreError(e);
    }
}

const IndexOptions& DefaultIndexOptions() {
    static const IndexOptions options;
    return options;
}

bool FoldFindIndex(const std::string& path, int busyTimeoutMs) {
    try {
        const std::unique_ptr<SQLite::Database> connection = OpenRecordFile(path);
        SQLite::Database& db = *connection;
        db.setBusyTimeout(busyTimeoutMs);
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        RequireSafeWrites(db);
        if (!usable(db))
            return false;
        foldDirty(db);
        transaction.commit();
        return true;
    } catch (const SQLite::Exception& e) {
        throw ToStoreError(e);
    }
}

std::optional<std::optional<std::int64_t>>
FindRecordIndexed(const std::string& path, const std::string& tableName, std::string_view query,
                  SearchFields fields, std::int64_t afterRowid,
                  const std::function<bool(std::int64_t)>& accept,
                  const std::atomic<bool>* cancelled, const IndexOptions& options) {
    if (tableName != kTableName)
        return std::nullopt; // the scan names the error
    const TextMatcher matcher(query);
    if (matcher.empty())
        return std::optional<std::int64_t>();
    const std::optional<std::vector<std::vector<Token>>> groups = queryPieces(matcher, fields);
    if (!groups)
        return std::nullopt;
    try {
        for (int attempt = 0;; ++attempt) {
            const std::unique_ptr<SQLite::Database> connection = OpenRecordFile(path);
            SQLite::Database& db = *connection;
            // One read transaction: the index and the records read agree.
            db.exec("BEGIN");
            if (!usable(db)) {
                db.exec("COMMIT");
                return std::nullopt;
            }
            const std::int64_t dirtyCount =
                db.execAndGet(R"(SELECT count(*) FROM "ZembrelFindDirty")").getInt64();
            if (dirtyCount > options.foldAt) {
                db.exec("COMMIT");
                // Only as many as a search can afford to take in.
                if (attempt == 0 && dirtyCount <= options.mostFoldedInSearch && foldInSearch(path))
                    continue;
                if (dirtyCount > static_cast<std::int64_t>(options.mostCandidates))
                    return std::nullopt;
                db.exec("BEGIN");
                if (!usable(db)) {
                    db.exec("COMMIT");
                    return std::nullopt;
                }
            }
            std::vector<std::int64_t> candidates;
            try {
                ListReader lists(db);
                for (const std::vector<Token>& tokens : *groups)
                    candidates = merged(std::move(candidates), candidatesFor(lists, tokens));
            } catch (const Damaged&) {
                db.exec("COMMIT");
                return std::nullopt;
            }
            {
                std::vector<std::int64_t> dirty;
                SQLite::Statement ids(db, R"(SELECT id FROM "ZembrelFindDirty" ORDER BY id)");
                while (ids.executeStep())
                    dirty.push_back(ids.getColumn(0).getInt64());
                candidates = merged(std::move(candidates), dirty);
            }
            if (candidates.size() > options.mostCandidates) {
                db.exec("COMMIT");
                return std::nullopt;
            }
            // In search order: after `afterRowid`, then up to it.
            const auto split = std::upper_bound(candidates.begin(), candidates.end(), afterRowid);
            std::rotate(candidates.begin(), split, candidates.end());
            const std::optional<std::int64_t> found =
                firstMatch(db, candidates, fields, matcher, accept, cancelled);
            db.exec("COMMIT");
            return found;
        }
    } catch (const SQLite::Exception& e) {
        throw ToStoreError(e);
    }
}

std::string FindIndexDisagreement(const std::string& path) {
    try {
        const std::unique_ptr<SQLite::Database> connection = OpenRecordFile(path, Access::ReadOnly);
        SQLite::Database& db = *connection;
        db.exec("BEGIN");
        if (!usable(db))
            return {};
        std::vector<std::int64_t> dirty;
        SQLite::Statement ids(db, R"(SELECT id FROM "ZembrelFindDirty" ORDER BY id)");
        while (ids.executeStep())
            dirty.push_back(ids.getColumn(0).getInt64());
        ListReader lists(db);
        std::unordered_map<Token, std::vector<std::int64_t>> postings;
        SQLite::Statement rows(db,
                               R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)");
        std::string folded;
        std::vector<Token> tokens;
        while (rows.executeStep()) {
            const std::int64_t rowid = rows.getColumn(0).getInt64();
            if (std::binary_search(dirty.begin(), dirty.end(), rowid))
                continue;
            recordTokens(textOf(rows.getColumn(1)), textOf(rows.getColumn(2)), folded, tokens);
            for (const Token token : tokens) {
                auto found = postings.find(token);
                if (found == postings.end())
                    found = postings.emplace(token, lists.rowids(token)).first;
                if (!std::binary_search(found->second.begin(), found->second.end(), rowid))
                    return "record " + std::to_string(rowid) + " is not listed under piece " +
                           std::to_string(token);
            }
        }
        return {};
    } catch (const Damaged&) {
        return "a list of the index is damaged";
    } catch (const StoreError& e) {
        return std::string("the index cannot be read: ") + e.what();
    } catch (const SQLite::Exception& e) {
        return std::string("the index cannot be read: ") + e.what();
    }
}

} // namespace detail

} // namespace zembrel::store
