// The record store on generated libraries, each operation beside its baseline:
// a raw title scan and a raw committed insert through the sqlite3 library.
#include "library_generator.h"
#include "main_window/version_compare.h"
#include "raw_commit.h"
#include "store/foreign_objects.h"
#include "store/history.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <SQLiteCpp/Database.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

// Times the record store's reads and writes on libraries of several sizes, next to plain sqlite3
// work on the same files. Every benchmark is registered with the same sizes and gets its file from
// one lookup, so a store operation and its baseline run on the same library. The read benchmarks
// leave the file as it is, while the add and delete benchmarks undo their own change in each
// iteration, with the undoing or the preparation kept off the clock.
const std::string kTable = zembrel::store::kTableName;

// Remembers the path for each size in a static map, so cachedLibrary is called once per size in a
// process, however often the benchmark functions are entered.
std::string library(long records) {
    static std::map<long, std::string> made;
    auto found = made.find(records);
    if (found == made.end()) {
        const char* folder = std::getenv("ZEMBREL_BENCH_DATA");
        found = made.emplace(records, bench::cachedLibrary(folder ? folder : "bench-data", records))
                    .first;
    }
    return found->second;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {1L, 1000L, 32767L, 1000000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

void BM_RawTitleScan(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        // Opening, preparing and closing sit inside the timed loop, so their cost counts in each
        // iteration along with the scan.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, R"(SELECT rowid, "程序名称" FROM "Zembrel" ORDER BY rowid)", -1,
                           &stmt, nullptr);
        long rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 1));
            ++rows;
        }
        // The statement must be finalized first: sqlite3_close refuses with SQLITE_BUSY while one
        // is open, and each iteration would then leave a connection behind.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_RawTitleScan)->Apply(sizes);

void BM_LoadTitles(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(zembrel::store::LoadTitles(path, kTable));
}
BENCHMARK(BM_LoadTitles)->Apply(sizes);

// What the window reads when another program changed the file: every title,
// through the narrow copy in files this program made.
void BM_SessionAllTitles(benchmark::State& state) {
    // Built before the loop, so the cost of constructing the session is not in the result;
    // beginRead and endRead are.
    zembrel::store::LibrarySession session(library(state.range(0)));
    for (auto _ : state) {
        session.beginRead();
        benchmark::DoNotOptimize(session.allTitles());
        session.endRead();
    }
}
BENCHMARK(BM_SessionAllTitles)->Apply(sizes);

// What the window reads at start-up before it shows the list: the count, the
// seed, its position and the rows around it.
void BM_SessionFirstScreen(benchmark::State& state) {
    zembrel::store::LibrarySession session(library(state.range(0)));
    for (auto _ : state) {
        session.beginRead();
        benchmark::DoNotOptimize(session.count());
        const auto seed = session.firstSeed();
        benchmark::DoNotOptimize(session.positionOf(*seed));
        benchmark::DoNotOptimize(session.titlesBefore(*seed, 256));
        // One less than the seed as the bound lets a strictly-after read take in the seed's own
        // row.
        benchmark::DoNotOptimize(session.titlesAfter(*seed - 1, 256));
        session.endRead();
    }
}
BENCHMARK(BM_SessionFirstScreen)->Apply(sizes);

void BM_ViewMemoOfTheLastRecord(benchmark::State& state) {
    const std::string path = library(state.range(0));
    const auto titles = zembrel::store::LoadTitles(path, kTable);
    // The smallest size is one record, so back() relies on the load returning at least one title.
    const std::int64_t last = titles.back().rowid;
    for (auto _ : state)
        benchmark::DoNotOptimize(zembrel::store::ViewMemo(path, kTable, last));
}
BENCHMARK(BM_ViewMemoOfTheLastRecord)->Apply(sizes);

void BM_RawCommittedInsert(benchmark::State& state) {
    bench::timeRawCommits(state, library(state.range(0)));
}
BENCHMARK(BM_RawCommittedInsert)->Apply(sizes);

void BM_AddRecord(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        const std::int64_t id = zembrel::store::AddRecord(path, kTable, "bench", "x");
        state.PauseTiming();
        // Removed untimed, so the library does not grow with the iterations and later benchmarks
        // still find the size they ask for.
        zembrel::store::DelRecord(path, kTable, id, "bench");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddRecord)->Apply(sizes);

void BM_DelRecord(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs a new record of its own to delete; adding it is untimed.
        const std::int64_t id = zembrel::store::AddRecord(path, kTable, "bench", "x");
        state.ResumeTiming();
        benchmark::DoNotOptimize(zembrel::store::DelRecord(path, kTable, id, "bench"));
    }
}
BENCHMARK(BM_DelRecord)->Apply(sizes);

// The writes' look for what another tool added (store/foreign_objects.h), on
// its own inside a transaction: the whole look at the schema, which a
// session's first write makes, and again only after the schema changed...
void BM_WriteCheckLook(benchmark::State& state) {
    SQLite::Database db(library(state.range(0)), SQLite::OPEN_READWRITE);
    db.exec("BEGIN IMMEDIATE");
    for (auto _ : state)
        benchmark::DoNotOptimize(zembrel::store::WriteHazard(db));
    db.exec("ROLLBACK");
}
BENCHMARK(BM_WriteCheckLook)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// ...and what every other write makes: a read of the schema cookie.
void BM_WriteCheckCookie(benchmark::State& state) {
    SQLite::Database db(library(state.range(0)), SQLite::OPEN_READWRITE);
    zembrel::store::WriteGuard guard;
    db.exec("BEGIN IMMEDIATE");
    guard.require(db);
    for (auto _ : state)
        guard.require(db);
    db.exec("ROLLBACK");
}
BENCHMARK(BM_WriteCheckCookie)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// A save through the window's kept session, the checks included, beside the
// raw committed insert.
void BM_SessionSave(benchmark::State& state) {
    zembrel::store::LibrarySession session(library(state.range(0)));
    for (auto _ : state) {
        const std::int64_t id = session.add("bench", "x").rowid;
        state.PauseTiming();
        session.remove(id, "bench");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SessionSave)->Apply(sizes);

// The history: a record of its own in the library, with texts of a few
// kilobytes, removed for good with its versions afterwards.
std::string versionText(int i) {
    std::string text;
    for (int line = 0; line < 40; ++line)
        text += "第" + std::to_string(line) + "行：收集整理的程序和文章，版本 " +
                std::to_string(line % 7 == 3 ? i : 0) + "\r\n";
    return text;
}

class HistoryRecord {
public:
    explicit HistoryRecord(zembrel::store::LibrarySession& session) : session_(session) {
        id_ = session_.add("history bench", versionText(0)).rowid;
    }
    ~HistoryRecord() {
        session_.remove(id_, "history bench");
        std::vector<std::int64_t> ids;
        for (const auto& entry : session_.trashEntries(0))
            if (entry.rowid == id_)
                ids.push_back(entry.id);
        session_.purge(ids);
    }
    HistoryRecord(const HistoryRecord&) = delete;
    HistoryRecord& operator=(const HistoryRecord&) = delete;
    std::int64_t id() const { return id_; }
    // Saves the next text over the record.
    void save() {
        const std::string next = versionText(++saves_);
        session_.update(id_, {"history bench", current_}, {"history bench", next});
        current_ = next;
    }

private:
    zembrel::store::LibrarySession& session_;
    std::int64_t id_ = 0;
    int saves_ = 0;
    std::string current_ = versionText(0);
};

// A save in place that keeps the replaced text as a version, thinning
// included, beside the raw committed insert.
void BM_SessionSaveInPlace(benchmark::State& state) {
    zembrel::store::LibrarySession session(library(state.range(0)));
    HistoryRecord record(session);
    for (auto _ : state)
        record.save();
}
BENCHMARK(BM_SessionSaveInPlace)->Apply(sizes);

// The file's growth per saved version of a record of about 2 KB (its text's
// size in the counter beside it), over 200 saves.
void BM_HistoryGrowth(benchmark::State& state) {
    const std::string path = library(state.range(0));
    zembrel::store::LibrarySession session(path);
    HistoryRecord record(session);
    const auto fileBytes = [&] {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        return db.execAndGet("PRAGMA page_count").getInt64() *
               db.execAndGet("PRAGMA page_size").getInt64();
    };
    double perVersion = 0;
    for (auto _ : state) {
        const std::int64_t before = fileBytes();
        for (int i = 0; i < 200; ++i)
            record.save();
        perVersion = static_cast<double>(fileBytes() - before) / 200;
    }
    state.counters["bytes_per_version"] = perVersion;
    state.counters["text_bytes"] = static_cast<double>(versionText(1).size());
}
BENCHMARK(BM_HistoryGrowth)->Apply(sizes)->Iterations(1);

// What the history window reads and works out before its first screen: the
// record and its 1,000 versions listed, the newest read whole and compared
// with the current text.
void BM_OpenHistoryOf1000Versions(benchmark::State& state) {
    const std::string path = library(state.range(0));
    zembrel::store::LibrarySession session(path);
    HistoryRecord record(session);
    std::int64_t now = zembrel::store::NowSeconds();
    zembrel::store::SetClockForTesting([&now] { return now; });
    for (int i = 0; i < 1000; ++i) {
        now += 60; // all within the 30 days that keep every version
        record.save();
    }
    zembrel::store::SetClockForTesting({});
    for (auto _ : state) {
        const auto current = session.readRecord(record.id());
        const auto versions = session.versions(record.id(), 200);
        const auto newest = session.readVersion(versions.front().id);
        benchmark::DoNotOptimize(zembrel::main_window::CompareLines(newest->text, current->text));
        if (versions.size() != 1000)
            state.SkipWithError("not 1,000 versions");
    }
}
BENCHMARK(BM_OpenHistoryOf1000Versions)->Apply(sizes);

// Who changed a record and when: the stamp every save writes, on its own
// inside a transaction.
void BM_StampOnSave(benchmark::State& state) {
    SQLite::Database db(library(state.range(0)), SQLite::OPEN_READWRITE);
    db.exec("BEGIN IMMEDIATE");
    SQLite::Statement stamp(db, R"(INSERT OR REPLACE INTO "ZembrelStamps" (record, changedAt)
                                   VALUES (?, ?))");
    for (auto _ : state) {
        stamp.reset();
        stamp.bind(1, std::int64_t{1});
        stamp.bind(2, zembrel::store::NowSeconds());
        stamp.exec();
    }
    db.exec("ROLLBACK");
}
BENCHMARK(BM_StampOnSave)->Apply(sizes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
