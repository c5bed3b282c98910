// Finding text on generated libraries: the first match of a rare query (one
// record near the end holds it; the search starts at the first record) and a
// query that no record holds, in the titles (the list in memory) and in the
// texts (scanned in the file), beside the engine's own substring scan. The
// libraries are opened read-only.
#include "library_generator.h"
#include "main_window/text_search.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/search.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using zembrel::store::SearchFields;

const std::string kTable = zembrel::store::kTableName;
const std::string kMissing = "无此文字zq";
// Letters only: every text holding a capital must be folded before the test.
const std::string kMissingLatin = "zqxj";
// One character that no text holds (the texts' Chinese is U+4E00-U+9FA5).
const std::string kMissingOne = "〇";
// Begins with a pair of letters that two of the twelve generated words hold
// ("int", "main"), so that many starts must be tried.
const std::string kMissingCommonStart = "int mainq";

struct Library {
    std::string uri; // read-only
    std::vector<zembrel::store::TitleEntry> titles;
    std::string rareTitle; // three characters of a title at 90 %
    std::string rareText;  // four characters of a text at 90 %
};

// The first `characters` code points of `utf8` after skipping `skip`.
std::string codePoints(const std::string& utf8, std::size_t skip, std::size_t characters) {
    std::size_t begin = 0;
    std::size_t seen = 0;
    std::size_t i = 0;
    for (; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue;
        if (seen == skip)
            begin = i;
        if (seen == skip + characters)
            break;
        ++seen;
    }
    return utf8.substr(begin, i - begin);
}

const Library& library(long records) {
    static std::map<long, Library> made;
    auto found = made.find(records);
    if (found == made.end()) {
        const char* folder = std::getenv("ZEMBREL_BENCH_DATA");
        Library lib;
        const std::string path = bench::cachedLibrary(folder ? folder : "bench-data", records);
        lib.uri = "file:" + path + "?mode=ro";
        lib.titles = zembrel::store::LoadTitles(lib.uri, kTable);
        const auto& target = lib.titles[lib.titles.size() * 9 / 10];
        lib.rareTitle = codePoints(target.title, 2, 3);
        const std::string text = zembrel::store::ViewMemo(lib.uri, kTable, target.rowid).value();
        // The first line of the generated texts that is Chinese.
        std::size_t at = 0;
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80)
            at = text.find("\r\n", at) + 2;
        lib.rareText = codePoints(text.substr(at), 1, 4);
        found = made.emplace(records, std::move(lib)).first;
    }
    return found->second;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {32767L, 1000000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

// A text search runs on worker threads while the calling one waits: each
// iteration is timed by the clock, not by the calling thread's time.
void textSizes(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->UseManualTime();
}

// A title search as the window runs it: the folded titles are built on the
// first title search after the list was filled, and kept until the next fill.
void titleSearch(benchmark::State& state, bool rare, bool firstAfterFill) {
    const Library& lib = library(state.range(0));
    const zembrel::store::TextMatcher matcher(rare ? lib.rareTitle : kMissing);
    const auto titleAt = [&lib](int row) -> std::string_view {
        return lib.titles[static_cast<std::size_t>(row)].title;
    };
    const int count = static_cast<int>(lib.titles.size());
    zembrel::main_window::FoldedTitles titles;
    titles.build(count, titleAt);
    int row = -1;
    for (auto _ : state) {
        if (firstAfterFill)
            titles.build(count, titleAt);
        row = titles.findRow(0, matcher);
        benchmark::DoNotOptimize(row);
    }
    state.counters["found_row"] = row;
}

void textSearch(benchmark::State& state, const std::string& query) {
    const Library& lib = library(state.range(0));
    std::int64_t found = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = zembrel::store::FindRecord(lib.uri, kTable, query, SearchFields::Texts,
                                           lib.titles.front().rowid)
                    .value_or(-1);
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["found_rowid"] = static_cast<double>(found);
}

void BM_FindTitleRare(benchmark::State& state) {
    titleSearch(state, true, false);
}
BENCHMARK(BM_FindTitleRare)->Apply(sizes);

void BM_FindTitleMissing(benchmark::State& state) {
    titleSearch(state, false, false);
}
BENCHMARK(BM_FindTitleMissing)->Apply(sizes);

void BM_FindTitleRareFirstAfterFill(benchmark::State& state) {
    titleSearch(state, true, true);
}
BENCHMARK(BM_FindTitleRareFirstAfterFill)->Apply(sizes);

void BM_FindTitleMissingFirstAfterFill(benchmark::State& state) {
    titleSearch(state, false, true);
}
BENCHMARK(BM_FindTitleMissingFirstAfterFill)->Apply(sizes);

// The baseline: the engine's own exact substring test over every text.
void BM_RawInstrTextScan(benchmark::State& state) {
    const Library& lib = library(state.range(0));
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(lib.uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, R"(SELECT rowid FROM "Zembrel" WHERE instr("附注", ?) > 0 LIMIT 1)",
                           -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, kMissing.data(), static_cast<int>(kMissing.size()),
                          SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(stmt));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}
BENCHMARK(BM_RawInstrTextScan)->Apply(sizes);

void BM_FindTextRare(benchmark::State& state) {
    textSearch(state, library(state.range(0)).rareText);
}
BENCHMARK(BM_FindTextRare)->Apply(textSizes);

void BM_FindTextMissing(benchmark::State& state) {
    textSearch(state, kMissing);
}
BENCHMARK(BM_FindTextMissing)->Apply(textSizes);

void BM_FindTextMissingLatin(benchmark::State& state) {
    textSearch(state, kMissingLatin);
}
BENCHMARK(BM_FindTextMissingLatin)->Apply(textSizes);

void BM_FindTextMissingOneCharacter(benchmark::State& state) {
    textSearch(state, kMissingOne);
}
BENCHMARK(BM_FindTextMissingOneCharacter)->Apply(textSizes);

void BM_FindTextMissingCommonStart(benchmark::State& state) {
    textSearch(state, kMissingCommonStart);
}
BENCHMARK(BM_FindTextMissingCommonStart)->Apply(textSizes);

} // namespace

BENCHMARK_MAIN();
