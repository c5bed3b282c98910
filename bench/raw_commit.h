#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

namespace bench {

// The baseline of every write: one committed insert with full sync straight
// through the sqlite3 library, the record removed again outside the timing.
inline void timeRawCommits(benchmark::State& state, const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, R"(BEGIN IMMEDIATE; INSERT INTO "Zembrel" VALUES ('bench', 'x'); COMMIT)",
                     nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(db, R"(DELETE FROM "Zembrel" WHERE rowid = last_insert_rowid())", nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_close(db);
}

} // namespace bench
