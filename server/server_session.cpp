#include "server/server_session.h"

#include "find/character_query.h"
#include "find/find_record.h"
#include "find/matcher.h"
#include "server/server_records.h"
#include "server/server_schema.h"
#include "store/history.h"
#include "store/schema.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <type_traits>

namespace zembrel::server {
namespace {

constexpr const char* kBeginRead = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
constexpr const char* kCount = "SELECT records FROM zembrel_schema";
constexpr const char* kFirstSeed =
    R"(SELECT id FROM "Zembrel" WHERE "程序名称" = $1 ORDER BY id LIMIT 1)";
constexpr const char* kPosition = R"(SELECT count(*) FROM "Zembrel" WHERE id < $1)";
constexpr const char* kTitlesAfter =
    R"(SELECT id, "程序名称" FROM "Zembrel" WHERE id > $1 ORDER BY id LIMIT $2)";
constexpr const char* kTitlesBefore =
    R"(SELECT id, "程序名称" FROM "Zembrel" WHERE id < $1 ORDER BY id DESC LIMIT $2)";
constexpr const char* kAllTitles = R"(SELECT id, "程序名称" FROM "Zembrel" ORDER BY id)";
constexpr const char* kChanges = "SELECT changes FROM zembrel_schema";
constexpr const char* kLoggedFrom = "SELECT logged_from FROM zembrel_schema";
// The records changed after the counter $1, with their titles now (NULL for
// one that is gone); at most $2 of them.
constexpr const char* kChangedTitles =
    R"(SELECT c.record_id, z."程序名称"
       FROM (SELECT DISTINCT record_id FROM zembrel_changes WHERE change > $1) c
       LEFT JOIN "Zembrel" z ON z.id = c.record_id LIMIT $2)";
// Beyond this many changed records every title is read instead.
constexpr int kMostChangedTitles = 100000;
constexpr const char* kLockChanges = "SELECT changes FROM zembrel_schema FOR UPDATE";
// The counter after a write's changes, and the write's transaction, by which
// its outcome can be asked when its COMMIT goes unanswered.
constexpr const char* kChangesAndTransaction = "SELECT changes, txid_current() FROM zembrel_schema";
constexpr const char* kTransactionStatus = "SELECT txid_status($1)";
// Ends the server process $1 while it still runs the transaction $2, left
// behind by a connection that was given up.
constexpr const char* kEndAbandoned =
    R"(SELECT pg_terminate_backend(pid) FROM pg_stat_activity
       WHERE pid = $1 AND backend_xid::text = ($2::bigint % 4294967296)::text)";
// How often the outcome of such a transaction is asked while it lasts.
constexpr std::chrono::milliseconds kOutcomeInterval{20};
constexpr const char* kText = R"(SELECT "附注" FROM "Zembrel" WHERE id = $1)";
constexpr const char* kRecord = R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE id = $1)";
constexpr const char* kLockRecord =
    R"(SELECT "程序名称", "附注" FROM "Zembrel" WHERE id = $1 FOR UPDATE)";
constexpr const char* kInsert =
    R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ($1, $2) RETURNING id)";
constexpr const char* kUpdate =
    R"(UPDATE "Zembrel" SET "程序名称" = $1, "附注" = $2 WHERE id = $3)";
constexpr const char* kDelete = R"(DELETE FROM "Zembrel" WHERE id = $1)";
constexpr const char* kKeepInTrash =
    R"(INSERT INTO zembrel_trash (record_id, "程序名称", "附注")
       SELECT id, "程序名称", "附注" FROM "Zembrel" WHERE id = $1)";
constexpr const char* kTrashCount = "SELECT count(*) FROM zembrel_trash";
constexpr const char* kTrashEntries =
    R"(SELECT id, record_id, "程序名称", left("附注", $1), extract(epoch FROM deleted_at)::bigint
       FROM zembrel_trash ORDER BY id DESC)";
constexpr const char* kTrashEntriesWithWho =
    R"(SELECT id, record_id, "程序名称", left("附注", $1), extract(epoch FROM deleted_at)::bigint,
       coalesce(deleted_by, '') FROM zembrel_trash ORDER BY id DESC)";

// The history (server_schema.h). A save keeps the record as it is as a
// version and reads back the times of all its versions, for the thinning, in
// one statement.
constexpr const char* kStampedUpdate =
    R"(UPDATE "Zembrel" SET "程序名称" = $1, "附注" = $2, changed_by = current_user,
       changed_at = now() WHERE id = $3)";
constexpr const char* kKeepVersion =
    R"(WITH kept AS (
           INSERT INTO zembrel_history (record_id, "程序名称", "附注", saved_at, saved_by)
           SELECT id, "程序名称", "附注", changed_at, changed_by FROM "Zembrel" WHERE id = $1
           RETURNING id, replaced_at)
       SELECT id, extract(epoch FROM replaced_at)::bigint, extract(epoch FROM now())::bigint
       FROM zembrel_history WHERE record_id = $1
       UNION ALL SELECT id, extract(epoch FROM replaced_at)::bigint,
       extract(epoch FROM now())::bigint FROM kept)";
constexpr const char* kDropVersions = "DELETE FROM zembrel_history WHERE id = ANY ($1::bigint[])";
constexpr const char* kKeepInTrashWithVersions =
    R"(WITH kept AS (
           INSERT INTO zembrel_trash (record_id, "程序名称", "附注")
           SELECT id, "程序名称", "附注" FROM "Zembrel" WHERE id = $1 RETURNING id, record_id)
       UPDATE zembrel_history h SET record_id = NULL, trash_id = kept.id FROM kept
       WHERE h.record_id = kept.record_id)";
constexpr const char* kVersionsFromTrash =
    R"(WITH forgotten AS (DELETE FROM zembrel_history WHERE record_id = $1)
       UPDATE zembrel_history SET record_id = $1, trash_id = NULL WHERE trash_id = $2)";
constexpr const char* kPurgeVersions =
    "DELETE FROM zembrel_history WHERE trash_id = ANY ($1::bigint[])";
constexpr const char* kVersions =
    R"(SELECT id, coalesce(extract(epoch FROM saved_at)::bigint, 0),
       extract(epoch FROM replaced_at)::bigint, coalesce(saved_by, ''), char_length("附注"),
       "程序名称", left("附注", $2) FROM zembrel_history WHERE record_id = $1 ORDER BY id DESC)";
constexpr const char* kVersion =
    R"(SELECT "程序名称", "附注" FROM zembrel_history WHERE id = $1 AND record_id IS NOT NULL)";
constexpr const char* kLastChange =
    R"(SELECT extract(epoch FROM changed_at)::bigint, coalesce(changed_by, '') FROM "Zembrel"
       WHERE id = $1 AND changed_at IS NOT NULL)";
constexpr const char* kLockTrashEntry =
    R"(SELECT record_id, "程序名称" FROM zembrel_trash WHERE id = $1 FOR UPDATE)";
constexpr const char* kIdTaken = R"(SELECT 1 FROM "Zembrel" WHERE id = $1)";
constexpr const char* kRestoreInPlace =
    R"(INSERT INTO "Zembrel" (id, "程序名称", "附注") OVERRIDING SYSTEM VALUE
       SELECT record_id, "程序名称", "附注" FROM zembrel_trash WHERE id = $1 RETURNING id)";
constexpr const char* kRestoreAtEnd =
    R"(INSERT INTO "Zembrel" ("程序名称", "附注")
       SELECT "程序名称", "附注" FROM zembrel_trash WHERE id = $1 RETURNING id)";
constexpr const char* kForget = "DELETE FROM zembrel_trash WHERE id = $1";
constexpr const char* kNewestInTrash = "SELECT max(id) FROM zembrel_trash";
constexpr const char* kPurge =
    "DELETE FROM zembrel_trash WHERE id = ANY ($1::bigint[]) RETURNING id";
// A bound array of identities.
std::string idArray(const std::vector<std::int64_t>& ids) {
    std::string array = "{";
    for (const std::int64_t id : ids)
        array += (array.size() > 1 ? "," : "") + Param(id);
    return array + "}";
}

constexpr const char* kFollowingText =
    R"(SELECT "附注" FROM "Zembrel" WHERE id > $1 ORDER BY id LIMIT 1)";
constexpr const char* kLastText = R"(SELECT "附注" FROM "Zembrel" ORDER BY id DESC LIMIT 1)";

// A find reads the records in pages of this many, in identity order.
constexpr int kFindPage = 4096;
constexpr const char* kFindTitles =
    R"(SELECT id, "程序名称" FROM "Zembrel" WHERE id > $1 AND id <= $2 ORDER BY id LIMIT $3)";
constexpr const char* kFindTexts =
    R"(SELECT id, "附注" FROM "Zembrel" WHERE id > $1 AND id <= $2 ORDER BY id LIMIT $3)";
constexpr const char* kFindBoth =
    R"(SELECT id, "程序名称", "附注" FROM "Zembrel" WHERE id > $1 AND id <= $2 ORDER BY id LIMIT $3)";
// The same, of the records whose fields hold $4 as it is.
constexpr const char* kFindTitlesHolding =
    R"(SELECT id, "程序名称" FROM "Zembrel" WHERE id > $1 AND id <= $2
       AND strpos("程序名称", $4) > 0 ORDER BY id LIMIT $3)";
constexpr const char* kFindTextsHolding =
    R"(SELECT id, "附注" FROM "Zembrel" WHERE id > $1 AND id <= $2
       AND strpos("附注", $4) > 0 ORDER BY id LIMIT $3)";
constexpr const char* kFindBothHolding =
    R"(SELECT id, "程序名称", "附注" FROM "Zembrel" WHERE id > $1 AND id <= $2
       AND (strpos("程序名称", $4) > 0 OR strpos("附注", $4) > 0) ORDER BY id LIMIT $3)";

// The first of them after $1 up to $2, found by a scan of the whole stretch
// that the server may share among several processes.
constexpr const char* kFirstTitleHolding =
    R"(SELECT min(id + 0) FROM "Zembrel" WHERE id > $1 AND id <= $2
       AND strpos("程序名称", $3) > 0)";
constexpr const char* kFirstTextHolding =
    R"(SELECT min(id + 0) FROM "Zembrel" WHERE id > $1 AND id <= $2 AND strpos("附注", $3) > 0)";
constexpr const char* kFirstBothHolding =
    R"(SELECT min(id + 0) FROM "Zembrel" WHERE id > $1 AND id <= $2
       AND (strpos("程序名称", $3) > 0 OR strpos("附注", $3) > 0))";
// How many identities after the start a find looks at in order first, so
// that a match close by is found without a scan of the whole table.
constexpr std::int64_t kNearIds = 16384;
// The processes a find's scan may use on the server.
constexpr const char* kFindWorkers = "SET max_parallel_workers_per_gather = 6";
// Compiling a find's scan costs more than it saves.
constexpr const char* kFindUncompiled = "SET jit = off";

// The records whose characters satisfy $1 (find/character_query.h), by the
// indexes of them: never more than $2 of them, in no particular order. The
// plan is held to the indexes: a scan of the table would work out the
// characters of every record.
constexpr const char* kTitleCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_characters("程序名称") @@ $1::tsquery LIMIT $2)";
constexpr const char* kTextCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_characters("附注") @@ $1::tsquery LIMIT $2)";
constexpr const char* kBothCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_characters("程序名称") @@ $1::tsquery
       OR zembrel_characters("附注") @@ $1::tsquery LIMIT $2)";
// The same by the indexes of pairs of characters.
constexpr const char* kTitlePairCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_pairs("程序名称") @@ $1::tsquery LIMIT $2)";
constexpr const char* kTextPairCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_pairs("附注") @@ $1::tsquery LIMIT $2)";
constexpr const char* kBothPairCandidates =
    R"(SELECT id FROM "Zembrel" WHERE zembrel_pairs("程序名称") @@ $1::tsquery
       OR zembrel_pairs("附注") @@ $1::tsquery LIMIT $2)";
constexpr const char* kByIndexOnly[] = {"SET LOCAL enable_seqscan = off",
                                        "SET LOCAL enable_indexscan = off",
                                        "SET LOCAL work_mem = '64MB'"};
constexpr const char* kAnyPlan[] = {"SET LOCAL enable_seqscan = on",
                                    "SET LOCAL enable_indexscan = on", "RESET work_mem"};
// Beyond this many candidates a scan of the table in order costs less.
constexpr int kMostCandidates = 16384;
// The fields of candidates are read this many records at a time.
constexpr std::size_t kCandidatePage = 256;
constexpr const char* kCandidateTitles =
    R"(SELECT id, "程序名称" FROM "Zembrel" WHERE id = ANY ($1::bigint[]) ORDER BY id)";
constexpr const char* kCandidateTexts =
    R"(SELECT id, "附注" FROM "Zembrel" WHERE id = ANY ($1::bigint[]) ORDER BY id)";
constexpr const char* kCandidateBoth =
    R"(SELECT id, "程序名称", "附注" FROM "Zembrel" WHERE id = ANY ($1::bigint[]) ORDER BY id)";

// True when no character of the folded query can come from folding another
// (find/matcher.h): no ASCII from U+0021 to U+007E, no LF, no small Latin-1
// letter. A text then matches exactly when it holds the query as it is, so
// the server itself can pass over the records that cannot match: a query in
// Chinese characters is such a query.
bool matchedAsItIs(const std::string& folded) {
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto byte = static_cast<unsigned char>(folded[i]);
        if (byte == '\n' || (byte >= 0x21 && byte <= 0x7e))
            return false;
        // U+00E0-U+00FE: C3 A0 to C3 BE.
        if (byte == 0xc3 && i + 1 < folded.size()) {
            const auto next = static_cast<unsigned char>(folded[i + 1]);
            if (next >= 0xa0 && next <= 0xbe && next != 0xb7)
                return false;
        }
    }
    return true;
}

std::vector<store::TitleEntry> entriesOf(const Result& result) {
    std::vector<store::TitleEntry> entries;
    entries.reserve(static_cast<std::size_t>(result.rows()));
    for (int row = 0; row < result.rows(); ++row)
        entries.push_back({result.integer(row, 0), std::string(result.text(row, 1))});
    return entries;
}

void rollbackQuietly(Connection& connection) {
    try {
        if (connection.alive())
            connection.exec("ROLLBACK");
    } catch (const ServerError&) {
    }
}

// Reads every title on a connection of its own, in the state of the read that
// made it when that read exported one.
class ServerTitleReader final : public store::TitleReader {
public:
    ServerTitleReader(ServerAddress address, std::string snapshot)
        : address_(std::move(address)), snapshot_(std::move(snapshot)) {}

    void begin() override {
        connection_ = std::make_unique<Connection>(address_);
        connection_->exec(kBeginRead);
        if (!snapshot_.empty())
            connection_->exec(("SET TRANSACTION SNAPSHOT '" + checkedSnapshot() + "'").c_str());
    }

    std::vector<store::TitleEntry> next(int limit) override {
        if (done_)
            return {};
        const Result page = connection_->exec(kTitlesAfter, Param(last_), Param(limit));
        std::vector<store::TitleEntry> entries = entriesOf(page);
        if (entries.empty())
            done_ = true;
        else
            last_ = entries.back().rowid;
        return entries;
    }

    void end() override {
        connection_->exec("COMMIT");
        connection_.reset();
    }

private:
    // SET TRANSACTION SNAPSHOT takes no parameter; the identifier is the
    // server's own (hexadecimal digits and dashes), and checked to be so.
    std::string checkedSnapshot() const {
        const bool plain = std::all_of(snapshot_.begin(), snapshot_.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-';
        });
        if (!plain)
            throw ServerError(0, connection_->name() + "：服务器给出的快照名称无法识别。", {},
                              false);
        return snapshot_;
    }

    ServerAddress address_;
    std::string snapshot_;
    std::unique_ptr<Connection> connection_;
    std::int64_t last_ = std::numeric_limits<std::int64_t>::min();
    bool done_ = false;
};

bool stopped(const std::atomic<bool>* cancelled) {
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// The records that may hold the folded query, by the indexes of pairs of
// characters when `byPairs` and the query has two characters or more (the
// records that hold its pairs hold its characters too), else by those of
// characters; nothing when they are too many, or the query has broken
// characters.
std::optional<std::vector<std::int64_t>> candidatesOf(Connection& connection,
                                                      const std::string& folded,
                                                      find::SearchFields fields, bool byPairs) {
    const std::optional<std::string> pairs = byPairs ? find::PairQuery(folded) : std::nullopt;
    const std::optional<std::string> query = pairs ? pairs : find::CharacterQuery(folded);
    if (!query)
        return std::nullopt;
    for (const char* setting : kByIndexOnly)
        connection.exec(setting);
    const char* select =
        fields == find::SearchFields::Titles  ? (pairs ? kTitlePairCandidates : kTitleCandidates)
        : fields == find::SearchFields::Texts ? (pairs ? kTextPairCandidates : kTextCandidates)
                                              : (pairs ? kBothPairCandidates : kBothCandidates);
    const Result found = connection.exec(select, *query, Param(kMostCandidates + 1));
    for (const char* setting : kAnyPlan)
        connection.exec(setting);
    if (found.rows() > kMostCandidates)
        return std::nullopt;
    std::vector<std::int64_t> candidates;
    candidates.reserve(static_cast<std::size_t>(found.rows()));
    for (int row = 0; row < found.rows(); ++row)
        candidates.push_back(found.integer(row, 0));
    return candidates;
}

// The first of `candidates` in the order of a find from `afterRowid` whose
// fields `matcher` matches and that `accept` takes.
std::optional<std::int64_t> findAmong(Connection& connection, std::vector<std::int64_t> candidates,
                                      const find::TextMatcher& matcher, find::SearchFields fields,
                                      std::int64_t afterRowid,
                                      const std::function<bool(std::int64_t)>& accept,
                                      const std::atomic<bool>* cancelled) {
    std::sort(candidates.begin(), candidates.end());
    std::rotate(candidates.begin(),
                std::upper_bound(candidates.begin(), candidates.end(), afterRowid),
                candidates.end());
    const char* select = fields == find::SearchFields::Titles  ? kCandidateTitles
                         : fields == find::SearchFields::Texts ? kCandidateTexts
                                                               : kCandidateBoth;
    const int columns = fields == find::SearchFields::Both ? 2 : 1;
    std::size_t start = 0;
    while (start < candidates.size()) {
        if (stopped(cancelled))
            return std::nullopt;
        // A page never spans the wrap, so that its rows come in search order.
        std::size_t end = start + 1;
        while (end < candidates.size() && end - start < kCandidatePage &&
               candidates[end] > candidates[end - 1])
            ++end;
        std::string ids = "{";
        for (std::size_t i = start; i < end; ++i)
            ids += (i > start ? "," : "") + Param(candidates[i]);
        const Result page = connection.exec(select, ids + "}");
        for (int row = 0; row < page.rows(); ++row) {
            bool hit = false;
            for (int column = 1; column <= columns && !hit; ++column)
                hit = matcher.matches(page.text(row, column));
            const std::int64_t id = page.integer(row, 0);
            if (hit && (!accept || accept(id)))
                return id;
        }
        start = end;
    }
    return std::nullopt;
}

} // namespace

ServerSession::ServerSession(ServerAddress address)
    : address_(std::move(address)), connection_(std::make_unique<Connection>(address_)) {
    name_ = connection_->name();
    learn(*connection_);
    ownBackend_ = connection_->backend();
}

// Makes or checks the tables and learns what the library has and what this
// user may do.
void ServerSession::learn(Connection& connection) {
    writable_ = PrepareSchema(connection) == kSchemaVersion;
    mayWrite_ = MayWrite(connection);
    byCharacters_ = FindsByCharacters(connection);
    byPairs_ = FindsByPairs(connection);
    logsChanges_ = LogsChanges(connection);
    history_ = KeepsHistory(connection);
}

ServerSession::~ServerSession() = default;

void ServerSession::grant(const std::string& role, bool readOnly) {
    GrantRights(connection(), role, readOnly);
}

std::string ServerSession::name() const {
    return name_;
}

// A connection that broke (the server restarted, the network went away) is
// made anew by the next operation outside a read; a read in progress fails
// or a write with the error instead, since its transaction is gone.
Connection& ServerSession::connection() {
    if (!reading_ && !writing_ && !connection_->alive()) {
        auto fresh = std::make_unique<Connection>(address_);
        learn(*fresh);
        connection_ = std::move(fresh);
        ownBackend_ = connection_->backend();
    }
    return *connection_;
}

// Outside a transaction a statement only reads (or begins one), so one that
// met a broken connection is sent once more on a new one; one that the server
// did not answer in time is not, since the server would keep it waiting as
// long again.
template <typename... Params> Result ServerSession::exec(const char* sql, const Params&... params) {
    if (reading_ || writing_)
        return connection_->exec(sql, params...);
    try {
        return connection().exec(sql, params...);
    } catch (const ServerTimeout&) {
        throw;
    } catch (const ServerError& e) {
        if (!e.connectionLost())
            throw;
    }
    return connection().exec(sql, params...);
}

void ServerSession::beginRead() {
    exec(kBeginRead);
    reading_ = true;
}

void ServerSession::endRead() {
    reading_ = false;
    connection_->exec("COMMIT");
}

std::int64_t ServerSession::count() {
    return exec(kCount).integer(0, 0);
}

std::optional<std::int64_t> ServerSession::firstSeed() {
    const Result result = exec(kFirstSeed, std::string(store::kSeedTitle));
    if (result.rows() == 0)
        return std::nullopt;
    return result.integer(0, 0);
}

std::int64_t ServerSession::positionOf(std::int64_t rowid) {
    return exec(kPosition, Param(rowid)).integer(0, 0);
}

std::vector<store::TitleEntry> ServerSession::titlesAfter(std::int64_t rowid, int limit) {
    return entriesOf(exec(kTitlesAfter, Param(rowid), Param(limit)));
}

std::vector<store::TitleEntry> ServerSession::titlesBefore(std::int64_t rowid, int limit) {
    std::vector<store::TitleEntry> entries =
        entriesOf(exec(kTitlesBefore, Param(rowid), Param(limit)));
    std::reverse(entries.begin(), entries.end());
    return entries;
}

std::vector<store::TitleEntry> ServerSession::allTitles() {
    return entriesOf(exec(kAllTitles));
}

std::unique_ptr<store::TitleReader> ServerSession::titleReader() {
    std::string snapshot;
    if (reading_)
        snapshot = std::string(exec("SELECT pg_export_snapshot()").text(0, 0));
    return std::make_unique<ServerTitleReader>(address_, std::move(snapshot));
}

std::optional<std::vector<store::TitleChange>> ServerSession::changedTitles() {
    if (!listed_ || !logsChanges_ || exec(kLoggedFrom).integer(0, 0) > listedChanges_)
        return std::nullopt;
    const Result changed =
        exec(kChangedTitles, Param(listedChanges_), Param(kMostChangedTitles + 1));
    if (changed.rows() > kMostChangedTitles)
        return std::nullopt;
    std::vector<store::TitleChange> changes;
    changes.reserve(static_cast<std::size_t>(changed.rows()));
    for (int row = 0; row < changed.rows(); ++row) {
        store::TitleChange change{changed.integer(row, 0), std::nullopt};
        if (!changed.isNull(row, 1))
            change.title = std::string(changed.text(row, 1));
        changes.push_back(std::move(change));
    }
    return changes;
}

void ServerSession::markListed() {
    listedChanges_ = exec(kChanges).integer(0, 0);
    listed_ = true;
}

void ServerSession::requireWritable() {
    const std::string& server = connection().name();
    if (!writable_)
        throw ServerError(0,
                          server + "：资料库是较新版本的 Zembrel 建立的，这个版本只能读取它，"
                                   "不能修改。",
                          {}, false);
    if (!mayWrite_)
        throw ServerError(42501, server + "：这个用户只能读取这个资料库，不能修改它。", "42501",
                          false);
}

// Runs `work` in one transaction that holds the change counter's row, and
// commits it. `work` gets whether nobody changed the library since it was
// listed; after a write that was the only change, the listed state is the one
// this write left.
template <typename Work> auto ServerSession::write(Work&& work) {
    requireWritable();
    exec("BEGIN");
    writing_ = true;
    std::optional<std::invoke_result_t<Work&, bool>> result;
    bool unchanged = false;
    std::int64_t after = 0;
    std::string transaction;
    int backend = 0;
    try {
        const std::int64_t before = exec(kLockChanges).integer(0, 0);
        unchanged = listed_ && before == listedChanges_;
        result.emplace(work(unchanged));
        const Result state = connection_->exec(kChangesAndTransaction);
        after = state.integer(0, 0);
        transaction = std::string(state.text(0, 1));
        backend = connection_->backend();
    } catch (...) {
        writing_ = false;
        rollbackQuietly(*connection_);
        throw;
    }
    writing_ = false;
    commit(transaction, backend);
    if (unchanged)
        listedChanges_ = after;
    return std::move(*result);
}

int ServerSession::changeSocket() {
    if (!listener_) {
        auto listener = std::make_unique<Connection>(address_);
        listener->exec((std::string("LISTEN ") + kChangeChannel).c_str());
        listener_ = std::move(listener);
    }
    return listener_->socket();
}

// A listener whose connection broke reports a change, since one may have
// gone unheard; the next changeSocket() listens anew.
bool ServerSession::othersChanged() {
    if (!listener_)
        return false;
    try {
        bool others = false;
        for (const int sender : listener_->notifications())
            others = others || sender != ownBackend_.load();
        return others;
    } catch (const ServerError&) {
        listener_.reset();
        return true;
    }
}

// Commits the write's transaction. A COMMIT whose answer never came (the
// connection broke, or the server did not answer in time) may have been
// stored: what became of it is asked, and only a transaction surely not
// committed is reported as a failure.
void ServerSession::commit(const std::string& transaction, int backend) {
    try {
        connection_->exec("COMMIT");
        return;
    } catch (const ServerError& e) {
        if (!e.connectionLost())
            throw;
        switch (outcomeOf(transaction, backend)) {
        case Outcome::Stored:
            return;
        case Outcome::NotStored: {
            std::string text = "提交时没有得到服务器的回答，修改没有保存：" + e.text();
            if (dynamic_cast<const ServerTimeout*>(&e))
                throw ServerTimeout(std::move(text), e.sqlState());
            throw ServerError(e.code(), std::move(text), e.sqlState(), true);
        }
        case Outcome::Unknown:
            break;
        }
        throw store::OutcomeUnknown(e.code(), "提交时没有得到服务器的回答，之后也问不到结果，"
                                              "不能确定是否已经保存：" +
                                                  e.text());
    }
}

// Asks a new connection what became of `transaction`. The server process
// `backend` that ran it may not have noticed yet that its connection is gone
// (it waits for a lock, or for the program's next word): it is ended, and the
// answer awaited, for at most AnswerLimit().
ServerSession::Outcome ServerSession::outcomeOf(const std::string& transaction, int backend) {
    try {
        Connection& asking = connection();
        const auto deadline = std::chrono::steady_clock::now() + AnswerLimit();
        for (;;) {
            const Result status = asking.exec(kTransactionStatus, transaction);
            if (status.isNull(0, 0))
                return Outcome::Unknown;
            if (status.text(0, 0) == "committed")
                return Outcome::Stored;
            if (status.text(0, 0) == "aborted")
                return Outcome::NotStored;
            if (std::chrono::steady_clock::now() >= deadline)
                return Outcome::Unknown;
            asking.exec(kEndAbandoned, Param(backend), transaction);
            std::this_thread::sleep_for(kOutcomeInterval);
        }
    } catch (const store::StoreError&) {
        return Outcome::Unknown;
    }
}

std::optional<std::string> ServerSession::viewMemo(std::int64_t rowid) {
    const Result result = exec(kText, Param(rowid));
    if (result.rows() == 0)
        return std::nullopt;
    return std::string(result.text(0, 0));
}

std::optional<store::StoredRecord> ServerSession::readRecord(std::int64_t rowid) {
    const Result result = exec(kRecord, Param(rowid));
    if (result.rows() == 0)
        return std::nullopt;
    return store::StoredRecord{std::string(result.text(0, 0)), std::string(result.text(0, 1))};
}

store::Session::Added ServerSession::add(const std::string& title, const std::string& text) {
    store::RequireTitleLength(title);
    return write([&](bool unchanged) {
        const Result inserted = exec(kInsert, title, text);
        return Added{inserted.integer(0, 0), unchanged};
    });
}

store::Session::Updated ServerSession::update(std::int64_t rowid,
                                              const store::StoredRecord& expected,
                                              const store::StoredRecord& replacement) {
    store::RequireTitleLength(replacement.title);
    return write([&](bool unchanged) {
        const std::string id = Param(rowid);
        const Result current = exec(kLockRecord, id);
        if (current.rows() == 0 || current.text(0, 0) != expected.title ||
            current.text(0, 1) != expected.text)
            return Updated{};
        if (!history_) {
            exec(kUpdate, replacement.title, replacement.text, id);
            return Updated{true, unchanged};
        }
        if (expected != replacement) {
            const Result times = exec(kKeepVersion, id);
            std::vector<store::VersionTime> versions;
            versions.reserve(static_cast<std::size_t>(times.rows()));
            for (int row = 0; row < times.rows(); ++row)
                versions.push_back({times.integer(row, 0), times.integer(row, 1)});
            const std::vector<std::int64_t> dropped =
                store::VersionsToThin(std::move(versions), times.integer(0, 2));
            if (!dropped.empty())
                exec(kDropVersions, idArray(dropped));
        }
        exec(kStampedUpdate, replacement.title, replacement.text, id);
        return Updated{true, unchanged};
    });
}

store::Session::Deleted ServerSession::remove(std::int64_t rowid, const std::string& title) {
    return write([&](bool unchanged) {
        const std::string id = Param(rowid);
        const Result current = exec(kLockRecord, id);
        if (current.rows() == 0 || current.text(0, 0) != title)
            return Deleted{};
        exec(history_ ? kKeepInTrashWithVersions : kKeepInTrash, id);
        exec(kDelete, id);
        Deleted deleted;
        deleted.onlyChange = unchanged;
        deleted.result.deleted = true;
        Result following = exec(kFollowingText, id);
        if (following.rows() == 0)
            following = exec(kLastText);
        if (following.rows() > 0)
            deleted.result.currentText = std::string(following.text(0, 0));
        return deleted;
    });
}

std::int64_t ServerSession::trashCount() {
    return exec(kTrashCount).integer(0, 0);
}

std::vector<store::TrashEntry> ServerSession::trashEntries(int textStart) {
    const Result result = exec(history_ ? kTrashEntriesWithWho : kTrashEntries, Param(textStart));
    std::vector<store::TrashEntry> entries;
    entries.reserve(static_cast<std::size_t>(result.rows()));
    for (int row = 0; row < result.rows(); ++row)
        entries.push_back({result.integer(row, 0), result.integer(row, 1),
                           std::string(result.text(row, 2)), std::string(result.text(row, 3)),
                           result.integer(row, 4),
                           history_ ? std::string(result.text(row, 5)) : std::string()});
    return entries;
}

std::vector<store::RecordVersion> ServerSession::versions(std::int64_t rowid, int textStart) {
    std::vector<store::RecordVersion> found;
    if (!history_)
        return found;
    const Result result = exec(kVersions, Param(rowid), Param(textStart));
    found.reserve(static_cast<std::size_t>(result.rows()));
    for (int row = 0; row < result.rows(); ++row)
        found.push_back({result.integer(row, 0), result.integer(row, 1), result.integer(row, 2),
                         std::string(result.text(row, 3)), result.integer(row, 4),
                         std::string(result.text(row, 5)), std::string(result.text(row, 6))});
    return found;
}

std::optional<store::StoredRecord> ServerSession::readVersion(std::int64_t versionId) {
    if (!history_)
        return std::nullopt;
    const Result result = exec(kVersion, Param(versionId));
    if (result.rows() == 0)
        return std::nullopt;
    return store::StoredRecord{std::string(result.text(0, 0)), std::string(result.text(0, 1))};
}

std::optional<store::LastChange> ServerSession::lastChange(std::int64_t rowid) {
    if (!history_)
        return std::nullopt;
    const Result result = exec(kLastChange, Param(rowid));
    if (result.rows() == 0)
        return std::nullopt;
    return store::LastChange{result.integer(0, 0), std::string(result.text(0, 1))};
}

// Inside a write: brings the entry back at its old identity when that is
// free, else at the end, and forgets it.
std::optional<store::Restored> ServerSession::restoreWithin(std::int64_t trashId, bool unchanged) {
    const std::string id = Param(trashId);
    const Result entry = connection_->exec(kLockTrashEntry, id);
    if (entry.rows() == 0)
        return std::nullopt;
    const bool free = connection_->exec(kIdTaken, std::string(entry.text(0, 0))).rows() == 0;
    const Result inserted = connection_->exec(free ? kRestoreInPlace : kRestoreAtEnd, id);
    if (history_)
        connection_->exec(kVersionsFromTrash, std::string(inserted.text(0, 0)), id);
    connection_->exec(kForget, id);
    return store::Restored{inserted.integer(0, 0), std::string(entry.text(0, 1)), unchanged};
}

std::optional<store::Restored> ServerSession::restore(std::int64_t trashId) {
    return write([&](bool unchanged) { return restoreWithin(trashId, unchanged); });
}

std::optional<store::Restored> ServerSession::undoDelete() {
    return write([&](bool unchanged) -> std::optional<store::Restored> {
        const Result newest = connection_->exec(kNewestInTrash);
        if (newest.isNull(0, 0))
            return std::nullopt;
        return restoreWithin(newest.integer(0, 0), unchanged);
    });
}

bool ServerSession::purge(const std::vector<std::int64_t>& trashIds) {
    const std::string ids = idArray(trashIds);
    return write([&](bool) {
        if (history_)
            connection_->exec(kPurgeVersions, ids);
        return connection_->exec(kPurge, ids).rows() > 0;
    });
}

// A find reads on a connection of its own, since it runs beside the window's
// reads and writes, on another thread; a statement it waits for is cancelled
// as soon as the find is.
std::optional<std::int64_t> ServerSession::find(std::string_view query, find::SearchFields fields,
                                                std::int64_t afterRowid,
                                                const std::function<bool(std::int64_t)>& accept,
                                                const std::atomic<bool>* cancelled) {
    const find::TextMatcher matcher(query);
    if (matcher.empty())
        return std::nullopt;
    Connection connection(address_);
    connection.watch(cancelled);
    try {
        return findOn(connection, matcher, fields, afterRowid, accept, cancelled);
    } catch (const Stopped&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> ServerSession::findOn(Connection& connection,
                                                  const find::TextMatcher& matcher,
                                                  find::SearchFields fields,
                                                  std::int64_t afterRowid,
                                                  const std::function<bool(std::int64_t)>& accept,
                                                  const std::atomic<bool>* cancelled) {
    const bool asItIs = matchedAsItIs(matcher.folded());
    const char* scan =
        fields == find::SearchFields::Titles  ? (asItIs ? kFindTitlesHolding : kFindTitles)
        : fields == find::SearchFields::Texts ? (asItIs ? kFindTextsHolding : kFindTexts)
                                              : (asItIs ? kFindBothHolding : kFindBoth);
    const int columns = fields == find::SearchFields::Both ? 2 : 1;
    connection.exec(kFindUncompiled);
    connection.exec(kBeginRead);
    if (byCharacters_) {
        if (std::optional<std::vector<std::int64_t>> candidates =
                candidatesOf(connection, matcher.folded(), fields, byPairs_))
            return findAmong(connection, std::move(*candidates), matcher, fields, afterRowid,
                             accept, cancelled);
    }
    const std::string pageSize = Param(kFindPage);
    if (asItIs) {
        connection.exec(kFindWorkers);
        const char* firstHolding = fields == find::SearchFields::Titles  ? kFirstTitleHolding
                                   : fields == find::SearchFields::Texts ? kFirstTextHolding
                                                                         : kFirstBothHolding;
        // The server finds every candidate, exactly: the records near the
        // start in order, then the first one in the rest of the stretch.
        const auto next = [&](std::int64_t from, std::int64_t to) -> std::optional<std::int64_t> {
            const std::int64_t nearEnd = from > to - kNearIds ? to : from + kNearIds;
            const Result near =
                connection.exec(scan, Param(from), Param(nearEnd), Param(1), matcher.folded());
            if (near.rows() > 0)
                return near.integer(0, 0);
            if (nearEnd >= to)
                return std::nullopt;
            const Result rest =
                connection.exec(firstHolding, Param(nearEnd), Param(to), matcher.folded());
            if (rest.isNull(0, 0))
                return std::nullopt;
            return rest.integer(0, 0);
        };
        for (const auto& [first, last] :
             {std::pair{afterRowid, std::numeric_limits<std::int64_t>::max()},
              std::pair{std::numeric_limits<std::int64_t>::min(), afterRowid}}) {
            std::int64_t from = first;
            while (!stopped(cancelled)) {
                const std::optional<std::int64_t> candidate = next(from, last);
                if (!candidate)
                    break;
                if (!accept || accept(*candidate))
                    return candidate;
                from = *candidate;
            }
        }
        return std::nullopt;
    }
    // From after `afterRowid` to the end, then from the start up to and with
    // `afterRowid`.
    const std::pair<std::int64_t, std::int64_t> stretches[] = {
        {afterRowid, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), afterRowid}};
    for (const auto& [first, last] : stretches) {
        std::int64_t from = first;
        const std::string to = Param(last);
        while (!stopped(cancelled)) {
            const Result page =
                asItIs ? connection.exec(scan, Param(from), to, pageSize, matcher.folded())
                       : connection.exec(scan, Param(from), to, pageSize);
            for (int row = 0; row < page.rows(); ++row) {
                if (stopped(cancelled))
                    return std::nullopt;
                bool hit = false;
                for (int column = 1; column <= columns && !hit; ++column)
                    hit = matcher.matches(page.text(row, column));
                const std::int64_t id = page.integer(row, 0);
                if (hit && (!accept || accept(id)))
                    return id;
            }
            if (page.rows() < kFindPage)
                break;
            from = page.integer(page.rows() - 1, 0);
        }
        if (stopped(cancelled))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<store::LastImportInfo> ServerSession::lastImport() {
    return LastImportOn(connection());
}

// The window lists the titles again after it, by the changes since the
// state it listed: that state stays the one before.
std::optional<std::int64_t> ServerSession::undoImport() {
    const std::int64_t listed = listedChanges_;
    const std::optional<std::int64_t> moved =
        write([&](bool) { return UndoLastImport(*connection_); });
    listedChanges_ = listed;
    return moved;
}

std::unique_ptr<store::RecordSource> ServerSession::recordSource() {
    return std::make_unique<ServerRecordSource>(address_);
}

std::unique_ptr<store::RecordSink> ServerSession::recordSink(const std::atomic<bool>* cancel) {
    requireWritable();
    return std::make_unique<ServerRecordSink>(address_, cancel, false);
}

std::unique_ptr<store::RecordSink> ServerSession::replacingSink(const std::atomic<bool>* cancel) {
    requireWritable();
    return std::make_unique<ServerRecordSink>(address_, cancel, true);
}

} // namespace zembrel::server
