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
#include "find/record_tokens.h"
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
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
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
// Very common queries of one and two characters, held by a large share of the
// records: the index cannot narrow them.
const std::string kCommonPair = "我们";
const std::string kCommonOne = "的";
const std::string kCommonLatin = "in";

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

std::pair<std::string, std::int64_t> textQuery(const Library& lib, const std::string& which);

// A text search on worker threads: each iteration is timed by the clock.
void textSearch(benchmark::State& state, Texts texts, Way way, const std::string& which) {
    const Library& lib = library(state.range(0), texts);
    // F3 goes from the match to the next: here around the library to itself.
    const auto [query, after] = textQuery(lib, which);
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

// SQLite's FTS5 with the trigram tokenizer, beside the own index: a table of
// its own file holding the folded title and text of every record (a shadow
// the program would keep as it keeps its index), contentless and without
// positions (detail=column: fields apart, the smallest form that still tells
// them apart). A query of three characters or more asks for the records
// holding each of its trigrams, in rowid order from the search's start, and
// the matcher decides on each, as with the own index; trigrams cannot choose
// for a query of one or two characters, which then takes the scan.
std::string fts5Path(const Library& lib) {
    return lib.path + ".fts5";
}

const std::string& fts5Library(const Library& lib) {
    static std::map<std::string, std::string> made;
    auto found = made.find(lib.path);
    if (found != made.end())
        return found->second;
    const std::string path = fts5Path(lib);
    if (!std::filesystem::exists(path)) {
        const std::string temp = path + ".making";
        std::filesystem::remove(temp);
        SQLite::Database fts(temp, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        fts.exec("PRAGMA journal_mode = OFF");
        fts.exec("PRAGMA synchronous = OFF");
        fts.exec("CREATE VIRTUAL TABLE f USING fts5(title, body, content='', "
                 "tokenize='trigram case_sensitive 1', detail=column)");
        const std::unique_ptr<SQLite::Database> source =
            zembrel::store::OpenRecordFile(lib.uri, zembrel::store::Access::ReadOnly);
        SQLite::Statement rows(*source, R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel")");
        SQLite::Statement insert(fts, "INSERT INTO f (rowid, title, body) VALUES (?, ?, ?)");
        const auto start = std::chrono::steady_clock::now();
        fts.exec("BEGIN");
        while (rows.executeStep()) {
            insert.reset();
            insert.bind(1, rows.getColumn(0).getInt64());
            insert.bind(2, zembrel::find::FoldForSearch(rows.getColumn(1).getString()));
            insert.bind(3, zembrel::find::FoldForSearch(rows.getColumn(2).getString()));
            insert.exec();
        }
        fts.exec("COMMIT");
        fts.exec("INSERT INTO f (f) VALUES ('optimize')");
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::ofstream(path + ".build-ms") << ms;
        std::filesystem::rename(temp, path);
    }
    return made.emplace(lib.path, path).first->second;
}

// The FTS5 query for a folded query of three characters or more: each of its
// trigrams in the text field; nothing for a shorter one.
std::optional<std::string> trigramQuery(const std::string& folded) {
    std::vector<std::string> characters;
    for (std::size_t i = 0; i < folded.size();) {
        std::size_t length = 1;
        while (i + length < folded.size() &&
               (static_cast<unsigned char>(folded[i + length]) & 0xC0) == 0x80)
            ++length;
        characters.push_back(folded.substr(i, length));
        i += length;
    }
    if (characters.size() < 3)
        return std::nullopt;
    std::string query = "body : (";
    for (std::size_t i = 0; i + 3 <= characters.size(); ++i) {
        std::string trigram = characters[i] + characters[i + 1] + characters[i + 2];
        std::string quoted;
        for (const char ch : trigram)
            quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        query += (i > 0 ? " AND \"" : "\"") + quoted + "\"";
    }
    return query + ")";
}

// The first record holding `query` in its text from after `after`, through
// FTS5 (or the scan, for a query trigrams cannot choose for).
std::optional<std::int64_t> findByFts5(const Library& lib, const std::string& query,
                                       std::int64_t after) {
    const zembrel::find::TextMatcher matcher(query);
    const std::optional<std::string> match = trigramQuery(matcher.folded());
    if (!match) {
        static const auto options = zembrel::find::detail::DefaultScanOptions();
        return zembrel::find::detail::FindRecordScan(lib.uri, kTable, query, SearchFields::Texts,
                                                     after, {}, options);
    }
    SQLite::Database fts("file:" + fts5Library(lib) + "?mode=ro",
                         SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    const std::unique_ptr<SQLite::Database> records =
        zembrel::store::OpenRecordFile(lib.uri, zembrel::store::Access::ReadOnly);
    SQLite::Statement text(*records, R"(SELECT "附注" FROM "Zembrel" WHERE rowid = ?)");
    for (const char* range : {"rowid > ?", "rowid <= ?"}) {
        SQLite::Statement candidates(fts, std::string("SELECT rowid FROM f WHERE f MATCH ? AND ") +
                                              range + " ORDER BY rowid");
        candidates.bind(1, *match);
        candidates.bind(2, after);
        while (candidates.executeStep()) {
            const std::int64_t rowid = candidates.getColumn(0).getInt64();
            text.reset();
            text.bind(1, rowid);
            if (text.executeStep() &&
                matcher.matches(zembrel::find::detail::viewOf(text.getColumn(0))))
                return rowid;
        }
    }
    return std::nullopt;
}

// The query of a text benchmark's label, and where its search starts.
std::pair<std::string, std::int64_t> textQuery(const Library& lib, const std::string& which) {
    if (which == "rare")
        return {lib.rareText, lib.titles.front().rowid};
    if (which == "F3")
        return {lib.rareText, lib.rareRowid};
    return {which, lib.titles.front().rowid};
}

void fts5Search(benchmark::State& state, const std::string& which) {
    const Library& lib = library(state.range(0), Texts::Realistic);
    fts5Library(lib);
    const auto [query, after] = textQuery(lib, which);
    std::int64_t found = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = findByFts5(lib, query, after).value_or(-1);
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["found_rowid"] = static_cast<double>(found);
    if (zembrel::find::FindRecord(lib.uri, kTable, query, SearchFields::Texts, after)
            .value_or(-1) != found)
        state.SkipWithError("FTS5 and the own index found different records");
}

// The FTS5 file's size beside the own index's share of the library.
void fts5Size(benchmark::State& state) {
    const Library& lib = library(state.range(0), Texts::Realistic);
    const std::string& path = fts5Library(lib);
    double bytes = 0;
    for (auto _ : state)
        bytes = static_cast<double>(std::filesystem::file_size(path));
    const double records = static_cast<double>(state.range(0));
    const double library = static_cast<double>(std::filesystem::file_size(lib.path));
    state.counters["bytes_per_record"] = bytes / records;
    state.counters["growth_percent"] = 100.0 * bytes / library;
    // The own index's share, as BM_IndexSize reads it.
    sqlite3* db = nullptr;
    sqlite3_open_v2(lib.uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'ZembrelFind%'", -1,
                       &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        state.counters["own_bytes_per_record"] = sqlite3_column_double(stmt, 0) / records;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::ifstream built(path + ".build-ms");
    double ms = -1;
    built >> ms;
    state.counters["build_ms"] = ms;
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
            {"chinese", kMissingCommonChinese},
            {"pair", kCommonPair},
            {"char", kCommonOne},
            {"ascii", kCommonLatin}};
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
    // First hits through the own index beside FTS5 (trigram), realistic
    // texts, at the sizes of the find targets.
    const std::vector<std::string> firstHits = {"rare",   "F3",      "missing", "latin", "one",
                                                "common", "chinese", "pair",    "char",  "ascii"};
    const std::map<std::string, std::string> queryOf = {{"rare", "rare"},
                                                        {"F3", "F3"},
                                                        {"missing", kMissing},
                                                        {"latin", kMissingLatin},
                                                        {"one", kMissingOne},
                                                        {"common", kMissingCommonStart},
                                                        {"chinese", kMissingCommonChinese},
                                                        {"pair", kCommonPair},
                                                        {"char", kCommonOne},
                                                        {"ascii", kCommonLatin}};
    for (const std::string& label : firstHits) {
        const std::string query = queryOf.at(label);
        for (const bool fts : {false, true}) {
            const std::string name =
                std::string("BM_FirstHit/") + (fts ? "fts5/" : "index/") + label;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [fts, query](benchmark::State& s) {
                                             if (fts)
                                                 fts5Search(s, query);
                                             else
                                                 textSearch(s, Texts::Realistic, Way::Index, query);
                                         })
                ->Arg(1000)
                ->Arg(100000)
                ->Arg(1000000)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
    benchmark::RegisterBenchmark("BM_Fts5Size", fts5Size)
        ->Arg(1000)
        ->Arg(100000)
        ->Arg(1000000)
        ->Iterations(1);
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
