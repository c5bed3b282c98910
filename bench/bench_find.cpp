// Finding text on generated libraries, through the find index and by the scan
// side by side, on realistic texts (Chinese words by their frequencies, notes
// and program listings) and on uniform ones (every character about as common:
// the index's worst case): the first match of a rare query (one record near
// the end holds it; the search starts at the first record), F3 from that match
// (the search wraps around to it), and queries that no record holds, in the
// titles (the list in memory, as the window searches them) and in the texts.
// Then what the index costs: its share of the file, the time a save, an edit
// and a delete spend keeping it beyond a plain commit (and the session's whole
// write, for information), a fold of one record another tool wrote, and the
// build for an existing library. The libraries are opened read-only for the
// searches.
#include "find/find_record.h"
#include "find/index.h"
#include "find/matcher.h"
#include "find/scan.h"
#include "library_generator.h"
#include "main_window/title_finder.h"
#include "main_window/title_list_model.h"
#include "raw_commit.h"
#include "store/connection.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bench::Texts;
using zembrel::find::SearchFields;

const std::string kTable = zembrel::store::kTableName;
const std::string kMissing = "无此文字zq";
// Letters only: every text holding a capital must be folded before the test.
const std::string kMissingLatin = "zqxj";
// One character that no text holds (the texts' Chinese is U+4E00-U+9FA5).
const std::string kMissingOne = "〇";
// Begins with a pair of letters that two of the twelve generated words hold
// ("int", "main"), so that many starts must be tried.
const std::string kMissingCommonStart = "int mainq";
// Common characters in an order no text holds.
const std::string kMissingCommonChinese = "的是了不在";

struct Library {
    std::string path;
    std::string uri; // read-only
    std::vector<zembrel::store::TitleEntry> titles;
    std::string rareTitle; // three characters of a title at 90 %
    std::string rareText;  // four characters of a text at 90 %
    std::int64_t rareRowid = 0;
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

std::string dataFolder() {
    const char* folder = std::getenv("ZEMBREL_BENCH_DATA");
    return folder ? folder : "bench-data";
}

const Library& library(long records, Texts texts) {
    static std::map<std::pair<long, Texts>, Library> made;
    auto found = made.find({records, texts});
    if (found == made.end()) {
        Library lib;
        lib.path = bench::cachedLibrary(dataFolder(), records, texts);
        // A library whose index lags is brought up to date, as the program does.
        zembrel::find::UpdateFindIndex(lib.path);
        lib.uri = "file:" + lib.path + "?mode=ro";
        lib.titles = zembrel::store::LoadTitles(lib.uri, kTable);
        const auto& target = lib.titles[lib.titles.size() * 9 / 10];
        lib.rareTitle = codePoints(target.title, 1, 3);
        lib.rareRowid = target.rowid;
        const std::string text = zembrel::store::ViewMemo(lib.uri, kTable, target.rowid).value();
        // A line of the text that is Chinese, from its middle.
        std::size_t at = text.size() / 2;
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0xE0)
            ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
        lib.rareText = codePoints(text.substr(at), 0, 4);
        found = made.emplace(std::make_pair(records, texts), std::move(lib)).first;
    }
    return found->second;
}

const char* textsName(Texts texts) {
    return texts == Texts::Uniform ? "uniform" : "realistic";
}

// A title search as the window runs it, over the list's model: the titles are
// folded on the first title search after the list was filled and then kept
// as the list changes in place. `Kept` searches them as kept; `FirstAfterFill`
// folds them anew for each search, as after a reload; `AfterSave` and
// `AfterEdit` search after a new record joined the end of the list, or a
// title in its middle was replaced, as a save does (the time the list and
// the folded titles spend on that change is the counter `change_ms`).
enum class TitleCase { Kept, FirstAfterFill, AfterSave, AfterEdit };

void titleSearch(benchmark::State& state, Texts texts, bool rare, TitleCase what) {
    const Library& lib = library(state.range(0), texts);
    const zembrel::find::TextMatcher matcher(rare ? lib.rareTitle : kMissing);
    zembrel::main_window::TitleListModel list;
    list.setEntries(lib.titles);
    auto finder = std::make_unique<zembrel::main_window::TitleFinder>(list);
    int row = finder->findRow(0, matcher);
    const int middle = list.count() / 2;
    const std::string original(list.title(middle));
    std::int64_t nextRowid = lib.titles.back().rowid + 1;
    double changeMs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        if (what == TitleCase::FirstAfterFill) {
            state.PauseTiming();
            finder = std::make_unique<zembrel::main_window::TitleFinder>(list);
            state.ResumeTiming();
        }
        if (what == TitleCase::AfterSave || what == TitleCase::AfterEdit) {
            state.PauseTiming();
            const auto changing = Clock::now();
            if (what == TitleCase::AfterSave)
                list.insertEntry({nextRowid++, "基准测试新记录"});
            else
                list.replaceTitle(middle,
                                  list.title(middle) == original ? "基准测试改过的标题" : original);
            changeMs += std::chrono::duration<double, std::milli>(Clock::now() - changing).count();
            state.ResumeTiming();
        }
        row = finder->findRow(0, matcher);
        benchmark::DoNotOptimize(row);
        if (what == TitleCase::AfterSave) {
            state.PauseTiming();
            list.removeEntry(list.count() - 1);
            state.ResumeTiming();
        }
    }
    if (!finder->folded())
        state.SkipWithError("the folded titles were dropped");
    state.counters["found_row"] = row;
    state.counters["change_ms"] = benchmark::Counter(changeMs, benchmark::Counter::kAvgIterations);
}

enum class Way { Index, Scan };

// A text search on worker threads: each iteration is timed by the clock.
void textSearch(benchmark::State& state, Texts texts, Way way, const std::string& which) {
    const Library& lib = library(state.range(0), texts);
    std::string query = which;
    std::int64_t after = lib.titles.front().rowid;
    if (which == "rare") {
        query = lib.rareText;
    } else if (which == "F3") {
        // From the match to the next: here around the library to itself.
        query = lib.rareText;
        after = lib.rareRowid;
    }
    static const auto options = zembrel::find::detail::DefaultScanOptions();
    std::int64_t found = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            way == Way::Index
                ? zembrel::find::FindRecord(lib.uri, kTable, query, SearchFields::Texts, after)
                : zembrel::find::detail::FindRecordScan(lib.uri, kTable, query, SearchFields::Texts,
                                                        after, {}, options);
        found = result.value_or(-1);
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["found_rowid"] = static_cast<double>(found);
    // Both ways must find the same record: the index only chooses.
    const auto other =
        way == Way::Index
            ? zembrel::find::detail::FindRecordScan(lib.uri, kTable, query, SearchFields::Texts,
                                                    after, {}, options)
            : zembrel::find::FindRecord(lib.uri, kTable, query, SearchFields::Texts, after);
    if (other.value_or(-1) != found)
        state.SkipWithError("the index and the scan found different records");
}

// The file's share that the index takes, in bytes per record and percent.
void indexSize(benchmark::State& state, Texts texts) {
    const Library& lib = library(state.range(0), texts);
    double index = 0, total = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(lib.uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT sum(pgsize) FILTER (WHERE name LIKE 'ZembrelFind%'), "
                           "sum(pgsize) FROM dbstat",
                           -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            index = sqlite3_column_double(stmt, 0);
            total = sqlite3_column_double(stmt, 1);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    state.counters["index_bytes_per_record"] = index / static_cast<double>(state.range(0));
    state.counters["growth_percent"] = 100.0 * index / (total - index);
}

enum class Keeping {
    Plain,   // the statement alone, every trigger off
    Kept,    // the statement, its triggers and the fold into the find index
    Session, // the whole write of the window's session (its checks too)
};

// One write committed with full sync, as a save, an edit or a delete makes
// it: `Plain` against `Kept` is what keeping the find index (and the title
// copy's triggers) costs beyond the commit; `Session` is the whole write as
// the window runs it.
void keptWrite(benchmark::State& state, Texts texts, const std::string& what, Keeping keeping) {
    const Library& lib = library(state.range(0), texts);
    // A saved text as long and as varied as the library's own.
    const std::string text = zembrel::store::ViewMemo(lib.uri, kTable, lib.rareRowid).value();
    if (keeping == Keeping::Session) {
        const std::unique_ptr<zembrel::store::Session> session =
            zembrel::store::OpenSession(lib.path);
        zembrel::store::StoredRecord record = session->readRecord(lib.rareRowid).value();
        for (auto _ : state) {
            if (what == "save") {
                const std::int64_t id = session->add("bench", text).rowid;
                state.PauseTiming();
                session->remove(id, "bench");
                state.ResumeTiming();
            } else if (what == "edit") {
                // Alternately one character longer and shorter.
                zembrel::store::StoredRecord changed = record;
                if (changed.text.ends_with('x'))
                    changed.text.pop_back();
                else
                    changed.text += 'x';
                if (!session->update(lib.rareRowid, record, changed).stored) {
                    state.SkipWithError("the record changed meanwhile");
                    break;
                }
                record = changed;
            } else {
                state.PauseTiming();
                const std::int64_t id = session->add("bench", text).rowid;
                state.ResumeTiming();
                session->remove(id, "bench");
            }
        }
        return;
    }
    const bool kept = keeping == Keeping::Kept;
    const std::unique_ptr<SQLite::Database> connection = zembrel::store::OpenRecordFile(lib.path);
    SQLite::Database& db = *connection;
    sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, kept ? 1 : 0, nullptr);
    const std::string insert = R"(INSERT INTO "Zembrel" VALUES ('bench', ?))";
    const std::string sql =
        what == "save" ? insert
        : what == "edit"
            ? // Alternately one character longer and shorter: an
              // unchanged value writes nothing.
            R"(UPDATE "Zembrel" SET "附注" = CASE WHEN substr("附注", -1) = 'x' THEN substr("附注", 1, length("附注") - 1) ELSE "附注" || 'x' END WHERE rowid = ?)"
            : R"(DELETE FROM "Zembrel" WHERE rowid = (SELECT max(rowid) FROM "Zembrel"))";
    const auto run = [&](const std::string& statement, bool fold) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement change(db, statement);
        if (statement == insert)
            change.bind(1, text);
        else if (what == "edit")
            change.bind(1, lib.rareRowid);
        change.exec();
        if (fold)
            zembrel::find::FoldFindIndexInWrite(db, zembrel::find::FindIndexUsable(db));
        transaction.commit();
    };
    try {
        for (auto _ : state) {
            if (what == "delete") {
                state.PauseTiming();
                run(insert, kept);
                state.ResumeTiming();
            }
            run(sql, kept);
            if (what == "save") {
                state.PauseTiming();
                db.exec(R"(DELETE FROM "Zembrel" WHERE rowid = last_insert_rowid())");
                state.ResumeTiming();
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

// Folding one record that another tool wrote into the index, in a
// transaction of its own (the program's own writes fold in theirs).
void foldOne(benchmark::State& state, Texts texts) {
    const Library& lib = library(state.range(0), texts);
    sqlite3* db = nullptr;
    sqlite3_open_v2(lib.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::string text = "一条新记录 with some text 测试\r\n" + lib.rareText;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, R"(INSERT INTO "Zembrel" VALUES ('bench', ?))", -1, &insert, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        state.ResumeTiming();
        benchmark::DoNotOptimize(zembrel::find::detail::FoldFindIndex(lib.path, 5000));
        state.PauseTiming();
        sqlite3_exec(db, R"(DELETE FROM "Zembrel" WHERE rowid = last_insert_rowid())", nullptr,
                     nullptr, nullptr);
        state.ResumeTiming();
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

// The build of the index for an existing library, timed when it was made.
void indexBuild(benchmark::State& state, Texts texts) {
    const Library& lib = library(state.range(0), texts);
    for (auto _ : state)
        state.SetIterationTime(bench::indexBuildMs(lib.path) / 1000.0);
}

void registerAll() {
    const std::vector<long> sizes = {32767L, 1000000L};
    for (const Texts texts : {Texts::Realistic, Texts::Uniform}) {
        const std::string kind = textsName(texts);
        const auto add = [&](const std::string& name, auto&& run) {
            return benchmark::RegisterBenchmark(name.c_str(), run)
                ->Arg(sizes[0])
                ->Arg(sizes[1])
                ->Unit(benchmark::kMillisecond);
        };
        for (const auto& [name, rare, what] :
             {std::tuple{"BM_FindTitleRare/", true, TitleCase::Kept},
              std::tuple{"BM_FindTitleMissing/", false, TitleCase::Kept},
              std::tuple{"BM_FindTitleMissingFirstAfterFill/", false, TitleCase::FirstAfterFill},
              std::tuple{"BM_FindTitleMissingAfterSave/", false, TitleCase::AfterSave},
              std::tuple{"BM_FindTitleMissingAfterEdit/", false, TitleCase::AfterEdit}}) {
            add(name + kind, [texts, rare = rare, what = what](benchmark::State& s) {
                titleSearch(s, texts, rare, what);
            });
        }
        const std::vector<std::pair<std::string, std::string>> queries = {
            {"rare", "rare"},
            {"F3", "F3"},
            {"missing", kMissing},
            {"latin", kMissingLatin},
            {"one", kMissingOne},
            {"common", kMissingCommonStart},
            {"chinese", kMissingCommonChinese}};
        for (const auto& [label, query] : queries) {
            for (const Way way : {Way::Index, Way::Scan}) {
                const std::string name = std::string("BM_FindText/") + kind + "/" + label +
                                         (way == Way::Index ? "/index" : "/scan");
                add(name, [texts, way, query = query](benchmark::State& s) {
                    textSearch(s, texts, way, query);
                })->UseManualTime();
            }
        }
        add("BM_IndexSize/" + kind, [texts](benchmark::State& s) {
            indexSize(s, texts);
        })->Iterations(1);
        for (const std::string what : {"save", "edit", "delete"}) {
            for (const auto& [keeping, label] :
                 {std::pair{Keeping::Kept, "kept"}, std::pair{Keeping::Plain, "plain"},
                  std::pair{Keeping::Session, "session"}}) {
                const auto run = [texts, what, keeping](benchmark::State& s) {
                    keptWrite(s, texts, what, keeping);
                };
                add("BM_Write/" + kind + "/" + what + "/" + label, run)->Iterations(100);
            }
        }
        add("BM_FoldOne/" + kind, [texts](benchmark::State& s) {
            foldOne(s, texts);
        })->Iterations(10);
        add("BM_IndexBuild/" + kind, [texts](benchmark::State& s) { indexBuild(s, texts); })
            ->Iterations(1)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
