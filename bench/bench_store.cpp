// The record store on generated libraries, each operation beside its baseline:
// a raw title scan and a raw committed insert through the sqlite3 library.
#include "library_generator.h"
#include "raw_commit.h"
#include "store/foreign_objects.h"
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

const std::string kTable = zembrel::store::kTableName;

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
        benchmark::DoNotOptimize(session.titlesAfter(*seed - 1, 256));
        session.endRead();
    }
}
BENCHMARK(BM_SessionFirstScreen)->Apply(sizes);

void BM_ViewMemoOfTheLastRecord(benchmark::State& state) {
    const std::string path = library(state.range(0));
    const auto titles = zembrel::store::LoadTitles(path, kTable);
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
        zembrel::store::DelRecord(path, kTable, id, "bench");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AddRecord)->Apply(sizes);

void BM_DelRecord(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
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

} // namespace

BENCHMARK_MAIN();
