#include "find/index.h"

#include "find/index_fold.h"
#include "find/index_state.h"
#include "find/list_reader.h"
#include "find/matcher.h"
#include "find/tokens.h"
#include "find/varint.h"
#include "store/connection.h"
#include "store/schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace zembrel::find::detail {
namespace {

// A rarest list longer than this many times the most candidates a search
// reads is not narrowed enough by the others to be worth decoding.
constexpr std::size_t kNarrowedAtMost = 8;

// The characters of a folded query, as its pieces count them.
std::size_t characterCount(std::string_view folded) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < folded.size(); ++count)
        i += std::max<std::size_t>(1, WholeCharacterAt(folded, i));
    return count;
}

// The pieces of one field searched, with the number of rowids each one's
// list holds (a bound: repeats count), rarest first; empty when some piece
// is in no record, so that the field can hold no match.
std::vector<std::pair<std::int64_t, Token>> piecesBySize(ListReader& lists,
                                                         const std::vector<Token>& tokens) {
    std::vector<std::pair<std::int64_t, Token>> bySize;
    for (const Token token : tokens) {
        const std::int64_t n = lists.count(token);
        if (n <= 0)
            return {};
        bySize.emplace_back(n, token);
    }
    std::sort(bySize.begin(), bySize.end());
    return bySize;
}

// The records whose field yields every one of the pieces, or a superset of
// them: the rarest pieces are intersected until few records are left. Even a
// long list is worth decoding: a record read to be passed over costs far more
// than a rowid decoded, most of all when its pages are not in memory.
std::vector<std::int64_t> candidatesFor(ListReader& lists,
                                        const std::vector<std::pair<std::int64_t, Token>>& bySize) {
    constexpr std::size_t kMostLists = 8;
    constexpr std::size_t kFewEnough = 16;
    if (bySize.empty())
        return {};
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
    } catch (const store::StoreError&) {
        return false;
    }
}

} // namespace

const IndexOptions& DefaultIndexOptions() {
    static const IndexOptions options;
    return options;
}

std::optional<std::optional<std::int64_t>>
FindRecordIndexed(const std::string& path, const std::string& tableName, std::string_view query,
                  SearchFields fields, std::int64_t afterRowid,
                  const std::function<bool(std::int64_t)>& accept,
                  const std::atomic<bool>* cancelled, const IndexOptions& options) {
    if (tableName != store::kTableName)
        return std::nullopt; // the scan names the error
    const TextMatcher matcher(query);
    if (matcher.empty())
        return std::optional<std::int64_t>();
    const std::optional<std::vector<std::vector<Token>>> groups = queryPieces(matcher, fields);
    if (!groups)
        return std::nullopt;
    try {
        for (int attempt = 0;; ++attempt) {
            const std::unique_ptr<SQLite::Database> connection = store::OpenRecordFile(path);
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
                // The lists' lengths first: when even the rarest piece of a
                // field is in more records than the search would read, and
                // the other pieces cannot narrow it (a query of one or two
                // characters, whose pieces all lie within its rarest one),
                // or it is in a large share of the records, the index cannot
                // narrow the search. The scan, which finds such a query close
                // to where it starts, is asked instead; no list is decoded.
                std::vector<std::vector<std::pair<std::int64_t, Token>>> sized;
                std::int64_t least = 0;
                for (const std::vector<Token>& tokens : *groups) {
                    sized.push_back(piecesBySize(lists, tokens));
                    if (!sized.back().empty())
                        least += sized.back().front().first;
                }
                const auto shortest = static_cast<std::size_t>(least);
                if ((shortest > options.mostCandidates && characterCount(matcher.folded()) <= 2) ||
                    shortest / kNarrowedAtMost > options.mostCandidates) {
                    db.exec("COMMIT");
                    return std::nullopt;
                }
                for (const auto& bySize : sized)
                    candidates = merged(std::move(candidates), candidatesFor(lists, bySize));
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
        throw store::ToStoreError(e);
    }
}

} // namespace zembrel::find::detail
