#include "find/scan.h"

#include "find/matcher.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace zembrel::find::detail {
namespace {

constexpr std::size_t kUndecided = std::numeric_limits<std::size_t>::max();

// Both fields, or one, of the records in a range of rowids.
constexpr const char* kRangeBoth =
    R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" WHERE rowid BETWEEN ? AND ? ORDER BY rowid)";
constexpr const char* kRangeTitles =
    R"(SELECT rowid, "程序名称" FROM "Zembrel" WHERE rowid BETWEEN ? AND ? ORDER BY rowid)";
constexpr const char* kRangeTexts =
    R"(SELECT rowid, "附注" FROM "Zembrel" WHERE rowid BETWEEN ? AND ? ORDER BY rowid)";

// The engine counts every allocation under one lock unless told not to
// before it starts. Workers of a scan allocate at the same time (pages read,
// the schema of each connection), so the count would make them wait for each
// other; nothing here reads the count.
[[maybe_unused]] const bool kAllocationsUncounted =
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// Reading through a mapping of the file spares a copy of every page, and a
// scan on one thread is faster that way. Threads of one process that fault
// pages into their mappings at the same time wait for each other in the
// kernel, though: at a million records fifteen threads scan in about 155 ms
// reading pages with pread, in about 195 ms through mappings. So only a
// scan on one thread maps the file.
void mapFile(SQLite::Database& db, bool mapped) {
    db.exec(mapped ? "PRAGMA mmap_size = 17179869184" : "PRAGMA mmap_size = 0");
}

// The rowids from first to last minus one: the span of a range, which fits in
// 64 bits even when the range covers every rowid.
std::uint64_t spanOf(const RowidRange& range) {
    return static_cast<std::uint64_t>(range.last) - static_cast<std::uint64_t>(range.first);
}

// `range` cut into `pieces` ranges of about equal span, empty ones left out.
void cut(const RowidRange& range, std::uint64_t pieces, std::vector<RowidRange>& out) {
    // The rowids in the range; one fewer when the range holds every rowid.
    const std::uint64_t span = spanOf(range);
    const std::uint64_t rows = span + (span < std::numeric_limits<std::uint64_t>::max() ? 1 : 0);
    // floor(rows * k / pieces) without overflow.
    const auto offset = [&](std::uint64_t k) {
        return (rows / pieces) * k + ((rows % pieces) * k) / pieces;
    };
    const auto first = static_cast<std::uint64_t>(range.first);
    for (std::uint64_t k = 0; k < pieces; ++k) {
        const std::uint64_t begin = offset(k);
        if (k + 1 < pieces && offset(k + 1) == begin)
            continue;
        const std::int64_t last =
            k + 1 < pieces ? static_cast<std::int64_t>(first + offset(k + 1) - 1) : range.last;
        out.push_back({static_cast<std::int64_t>(first + begin), last});
    }
}

// One search shared by its workers. Each worker takes the next piece in
// search order, scans it and stops at its first match that `accept` takes.
// A piece's outcome is that record or the failure that ended its scan; the
// search's outcome is that of the earliest piece that has one. Pieces after a
// decided one are not needed: workers leave them.
//
// While workers scan, the caller's thread serves them: it alone calls
// `accept`, for each match a worker hands it, and the worker waits for the
// answer. (The caller's `accept` may touch what only its thread may touch.)
class Search {
public:
    Search(std::vector<RowidRange> pieces, const TextMatcher& matcher, SearchFields fields,
           const std::function<bool(std::int64_t)>& accept, const std::atomic<bool>* cancelled)
        : pieces_(std::move(pieces)), outcomes_(pieces_.size()), matcher_(matcher), fields_(fields),
          accept_(accept), cancelled_(cancelled) {}

    std::size_t pieces() const { return pieces_.size(); }

    // From here on workers ask the caller's thread about their matches (see
    // serve()). Called before the first worker starts, so that every worker
    // reads served_ after this write and no worker reads it while it changes.
    void serveWorkers() { served_ = true; }

    // Workers started, counted by the caller before each starts.
    void workerStarting() {
        const std::lock_guard lock(mutex_);
        ++running_;
    }
    void workerNotStarted() {
        const std::lock_guard lock(mutex_);
        --running_;
    }

    // Answers the workers' questions until every worker is done.
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !questions_.empty() || running_ == 0; });
            if (questions_.empty())
                return;
            // The earliest piece's question first: it may decide the search.
            const auto earliest = std::min_element(
                questions_.begin(), questions_.end(),
                [](const Question* a, const Question* b) { return a->piece < b->piece; });
            Question& question = **earliest;
            questions_.erase(earliest);
            if (decided_.load() > question.piece) {
                lock.unlock();
                try {
                    question.taken = accept_(question.rowid);
                } catch (...) {
                    lock.lock();
                    decideLocked(question.piece, {std::nullopt, std::current_exception()});
                    lock.unlock();
                }
                lock.lock();
            }
            question.answered = true;
            changed_.notify_all();
        }
    }

    // Scans pieces through `db` until none is left or needed.
    void work(SQLite::Database& db) {
        std::size_t piece = kUndecided;
        try {
            SQLite::Statement scan(db, fields_ == SearchFields::Both     ? kRangeBoth
                                       : fields_ == SearchFields::Titles ? kRangeTitles
                                                                         : kRangeTexts);
            const TextMatcher matcher = matcher_; // a matcher is not thread-safe
            for (;;) {
                piece = next_.fetch_add(1);
                if (piece >= pieces_.size() || piece > decided_.load())
                    return;
                if (stopRequested())
                    return cancel();
                scanPiece(scan, matcher, piece);
            }
        } catch (...) {
            // A worker that could not start leaves the next piece unscanned.
            if (piece == kUndecided)
                piece = next_.fetch_add(1);
            if (piece < pieces_.size())
                decide(piece, {std::nullopt, std::current_exception()});
        }
    }

    // Scans pieces through a connection of its own, reading only.
    void workAlone(const std::string& path) {
        try {
            const std::unique_ptr<SQLite::Database> db =
                store::OpenRecordFile(path, store::Access::ReadOnly);
            mapFile(*db, false);
            // One read transaction for all its pieces.
            db->exec("BEGIN");
            work(*db);
        } catch (...) {
            const std::size_t piece = next_.fetch_add(1);
            if (piece < pieces_.size())
                decide(piece, {std::nullopt, std::current_exception()});
        }
        const std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
    }

    // Leaves every piece not yet scanned.
    void cancel() { decided_.store(0); }

    bool stopRequested() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }

    // The outcome once every worker is done: the record found, or nothing,
    // or the failure rethrown.
    std::optional<std::int64_t> outcome() const {
        const std::size_t decided = decided_.load();
        if (decided == kUndecided)
            return std::nullopt;
        const Outcome& outcome = outcomes_[decided];
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        return outcome.rowid;
    }

private:
    struct Outcome {
        std::optional<std::int64_t> rowid;
        std::exception_ptr failure;
    };

    // A match a worker asks the caller's thread about.
    struct Question {
        std::size_t piece;
        std::int64_t rowid;
        bool answered = false;
        bool taken = false;
    };

    void scanPiece(SQLite::Statement& scan, const TextMatcher& matcher, std::size_t piece) {
        scan.reset();
        scan.bind(1, pieces_[piece].first);
        scan.bind(2, pieces_[piece].last);
        const int columns = fields_ == SearchFields::Both ? 2 : 1;
        while (scan.executeStep()) {
            if (decided_.load(std::memory_order_relaxed) < piece)
                return; // an earlier piece has the answer
            if (stopRequested())
                return cancel();
            bool hit = false;
            for (int column = 1; column <= columns && !hit; ++column) {
                const SQLite::Column field = scan.getColumn(column);
                const char* text = static_cast<const char*>(field.getBlob());
                hit = text && matcher.matches(std::string_view(
                                  text, static_cast<std::size_t>(field.getBytes())));
            }
            if (!hit)
                continue;
            const std::int64_t rowid = scan.getColumn(0).getInt64();
            if (!taken(piece, rowid)) {
                if (decided_.load() <= piece)
                    return; // an earlier piece has the answer, or accept failed
                continue;
            }
            decide(piece, {rowid, nullptr});
            return;
        }
    }

    // True when `accept` takes the record: asked here on a scan without
    // workers, else through the caller's thread.
    bool taken(std::size_t piece, std::int64_t rowid) {
        if (!accept_)
            return true;
        if (!served_)
            return accept_(rowid);
        Question question{piece, rowid};
        std::unique_lock lock(mutex_);
        if (decided_.load() < piece)
            return false;
        questions_.push_back(&question);
        changed_.notify_all();
        changed_.wait(lock, [&question] { return question.answered; });
        return question.taken;
    }

    void decide(std::size_t piece, Outcome outcome) {
        const std::lock_guard lock(mutex_);
        decideLocked(piece, std::move(outcome));
    }

    void decideLocked(std::size_t piece, Outcome outcome) {
        outcomes_[piece] = std::move(outcome);
        if (piece < decided_.load())
            decided_.store(piece);
    }

    const std::vector<RowidRange> pieces_;
    std::atomic<std::size_t> next_{0};
    // The earliest piece with an outcome.
    std::atomic<std::size_t> decided_{kUndecided};
    // Guards outcomes_, the questions and the count of running workers.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Question*> questions_;
    int running_ = 0;
    bool served_ = false; // workers ask the caller's thread; set before any starts
    std::vector<Outcome> outcomes_;
    const TextMatcher& matcher_;
    const SearchFields fields_;
    const std::function<bool(std::int64_t)>& accept_;
    const std::atomic<bool>* cancelled_;
};

} // namespace

ScanOptions DefaultScanOptions() {
    ScanOptions options;
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    // More pieces than workers: a worker that is done early takes another.
    options.segments = options.threads * 8;
    options.minSegmentRowids = 1024;
    return options;
}

std::vector<RowidRange> PlanSegments(std::int64_t minRowid, std::int64_t maxRowid,
                                     std::int64_t afterRowid, unsigned segments,
                                     std::uint64_t minSegmentRowids) {
    std::vector<RowidRange> pieces;
    if (minRowid > maxRowid)
        return pieces;
    // The two stretches in search order: after `afterRowid`, then up to it.
    std::vector<RowidRange> stretches;
    if (afterRowid < maxRowid)
        stretches.push_back({std::max(minRowid, afterRowid + 1), maxRowid});
    if (afterRowid >= minRowid)
        stretches.push_back({minRowid, std::min(afterRowid, maxRowid)});
    const auto rows = [](const RowidRange& r) { return static_cast<double>(spanOf(r)) + 1; };
    double total = 0;
    for (const RowidRange& stretch : stretches)
        total += rows(stretch);
    const double wanted = std::max(1u, segments);
    const double shortest = static_cast<double>(std::max<std::uint64_t>(1, minSegmentRowids));
    for (const RowidRange& stretch : stretches) {
        // A share of the pieces as large as the stretch's share of the rowids.
        double share = std::round(wanted * rows(stretch) / total);
        share = std::min(share, std::floor(rows(stretch) / shortest));
        cut(stretch, static_cast<std::uint64_t>(std::max(1.0, share)), pieces);
    }
    return pieces;
}

// NOLINTNEXTLINE(readability-function-size)
std::optional<std::int64_t> FindRecordScan(const std::string& path, const std::string& tableName,
                                           std::string_view query, SearchFields fields,
                                           std::int64_t afterRowid,
                                           const std::function<bool(std::int64_t)>& accept,
                                           const ScanOptions& options,
                                           const std::atomic<bool>* cancelled) {
    store::RequireRecordTable(tableName);
    const TextMatcher matcher(query);
    if (matcher.empty())
        return std::nullopt;
    const std::unique_ptr<SQLite::Database> connection = store::OpenRecordFile(path);
    return store::Guarded([&]() -> std::optional<std::int64_t> {
        SQLite::Database& db = *connection;
        mapFile(db, false);
        // This read transaction lasts the whole search. Its first read takes
        // the file's shared lock (and rolls back what a crashed writer left)
        // before any worker starts. In a file with a rollback journal no
        // writer can commit while the lock is held, so every worker reads the
        // same records as this connection. In a WAL file writers go on
        // committing: each worker then reads the records as they stood when
        // its own transaction began, which may be a later commit than this
        // connection's.
        db.exec("BEGIN");
        // Two lookups at the ends of the table (both in one query would read
        // every record).
        SQLite::Statement bounds(db, R"(SELECT (SELECT min(rowid) FROM "Zembrel"),
                                               (SELECT max(rowid) FROM "Zembrel"))");
        bounds.executeStep();
        if (bounds.getColumn(0).isNull()) {
            db.exec("COMMIT");
            return std::nullopt;
        }
        const std::int64_t minRowid = bounds.getColumn(0).getInt64();
        const std::int64_t maxRowid = bounds.getColumn(1).getInt64();
        bounds.reset();
        Search search(PlanSegments(minRowid, maxRowid, afterRowid, options.segments,
                                   options.minSegmentRowids),
                      matcher, fields, accept, cancelled);
        const bool small =
            static_cast<std::uint64_t>(maxRowid) - static_cast<std::uint64_t>(minRowid) <
            options.minSegmentRowids;
        const std::size_t threads =
            small ? 1 : std::min<std::size_t>(options.threads, search.pieces());
        if (threads <= 1) {
            mapFile(db, true);
            search.work(db);
        } else {
            // This thread answers the workers' questions meanwhile.
            std::exception_ptr notStarted;
            std::vector<std::jthread> workers;
            workers.reserve(threads);
            search.serveWorkers();
            try {
                for (std::size_t i = 0; i < threads; ++i) {
                    search.workerStarting();
                    try {
                        workers.emplace_back([&search, &path] { search.workAlone(path); });
                    } catch (...) {
                        search.workerNotStarted();
                        throw;
                    }
                }
            } catch (...) {
                notStarted = std::current_exception();
                search.cancel(); // the workers that started stop soon
            }
            search.serve();
            workers.clear(); // joins them
            if (notStarted)
                std::rethrow_exception(notStarted);
        }
        const std::optional<std::int64_t> found = search.outcome();
        db.exec("COMMIT");
        return found;
    });
}

} // namespace zembrel::find::detail
