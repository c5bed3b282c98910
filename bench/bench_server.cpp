// The library on a PostgreSQL server, at the sizes of the record file's
// benchmarks, each operation beside its baseline: a round trip and a raw
// committed insert on the same server; and commands through the main window
// on it, each with its longest frame gap (window_gaps.h), offscreen with the
// tests' fakes behind the message boxes. The server is a private one that
// this program starts on 127.0.0.1 (tests/server/test_server.h) and stops.
//
// Export and import of 100,000 records run through the program itself
// (`zembrel --server URI --export F`, then `--import F` into an empty
// database), each a process of its own, so that its peak resident memory is
// its own; printed beside the limits: each within a minute, and the memory
// flat, at most 64 MiB resident whatever the size of the library (the record
// file's limit; the program alone takes about 26 MiB).
#include "fake_services.h"
#include "main_window/main_window.h"
#include "main_window/title_finder.h"
#include "main_window/title_list_model.h"
#include "server/pg_connection.h"
#include "server/server_session.h"
#include "store/schema.h"
#include "test_server.h"
#include "window_gaps.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

zembrel::tests::TestServer* server = nullptr;
// The message boxes: each says Yes to a question, and records what it told.
zembrel::testing::FakeMessages* messages = nullptr;

// Titles of 10-20 Chinese characters and texts of about 2 KB of mixed
// Chinese and ASCII lines joined with CR LF, each text its own, the seed
// record first: the record file generator's shape. Record g (from $1 to $2)
// gets the identity g + 1, so that stretches made side by side keep the
// order one statement would give. Nothing is sorted (each text is joined on
// its own, the records come in the series' order): a sort of a stretch's
// texts would go through files on the server's disk.
constexpr const char* kGenerate = R"(
INSERT INTO "Zembrel" (id, "程序名称", "附注") OVERRIDING SYSTEM VALUE
SELECT g + 1,
       '记录' || repeat(substr('甲乙丙丁戊己庚辛壬癸'::text, (1 + g % 10)::int, 1),
                        (8 + g % 11)::int) || g,
       (SELECT string_agg(md5((g * 40 + l)::text) || ' 中文的说明文字第' || l ||
                          '行，程序的用法。', E'\r\n' ORDER BY l)
        FROM generate_series(1, 40) l)
FROM generate_series($1::bigint, $2::bigint) g)";
constexpr const char* kAfterGenerate =
    R"(SELECT setval(pg_get_serial_sequence('"Zembrel"', 'id'), max(id)) FROM "Zembrel")";
// The stretches made side by side: the server works out each record's
// indexed sets on the one process of its statement.
constexpr long kGenerators = 8;
// What the library takes on disk, in MB: the table (with its TOAST) and
// its indexes of characters and of pairs.
constexpr const char* kSizes = R"(
SELECT format('table %s MB, character indexes %s MB, pair indexes %s MB',
    pg_table_size('"Zembrel"') / 1048576,
    (pg_relation_size('"Zembrel_title_characters"') +
     pg_relation_size('"Zembrel_text_characters"')) / 1048576,
    (pg_relation_size('"Zembrel_title_pairs"') + pg_relation_size('"Zembrel_text_pairs"')) /
        1048576))";

std::string loadAverage() {
    double load[3] = {};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

zembrel::server::ServerAddress address(long records) {
    static std::map<long, std::string> made;
    auto found = made.find(records);
    if (found == made.end()) {
        const std::string database = server->createDatabase();
        const zembrel::server::ServerAddress where{server->uri(database),
                                                   zembrel::tests::TestServer::kPassword};
        zembrel::server::ServerSession session(where);
        session.add(zembrel::store::kSeedTitle, "seed");
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::thread> generators;
        const long each = (records - 1 + kGenerators - 1) / kGenerators;
        for (long first = 1; first < records; first += each)
            generators.emplace_back([&database, first, last = std::min(first + each, records) - 1] {
                server->exec(database, kGenerate, {std::to_string(first), std::to_string(last)});
            });
        for (std::thread& generator : generators)
            generator.join();
        server->exec(database, kAfterGenerate);
        server->exec(database, "VACUUM ANALYZE");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr,
                     "bench_server: %ld records made in %.0f s (%ld at once, load %s); %s\n",
                     records, seconds, kGenerators, loadAverage().c_str(),
                     server->exec(database, kSizes).c_str());
        found = made.emplace(records, database).first;
    }
    return {server->uri(found->second), zembrel::tests::TestServer::kPassword};
}

zembrel::server::ServerSession& session(long records) {
    static std::map<long, std::unique_ptr<zembrel::server::ServerSession>> open;
    auto& s = open[records];
    if (!s)
        s = std::make_unique<zembrel::server::ServerSession>(address(records));
    return *s;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {32767L, 1000000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

void BM_ServerRoundTrip(benchmark::State& state) {
    zembrel::server::Connection connection(address(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(connection.exec("SELECT 1").rows());
}
BENCHMARK(BM_ServerRoundTrip)->Apply(sizes);

void BM_ServerRawCommit(benchmark::State& state) {
    zembrel::server::Connection connection(address(state.range(0)));
    const std::string title = "原始", text = std::string(2000, 'r');
    for (auto _ : state) {
        connection.exec("BEGIN");
        const auto id = connection.exec(
            R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ($1, $2) RETURNING id)", title,
            text);
        connection.exec("COMMIT");
        state.PauseTiming();
        connection.exec(R"(DELETE FROM "Zembrel" WHERE id = $1)",
                        zembrel::server::Param(id.integer(0, 0)));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServerRawCommit)->Apply(sizes);

void BM_ServerOpen(benchmark::State& state) {
    const auto where = address(state.range(0));
    for (auto _ : state)
        zembrel::server::ServerSession opened(where);
}
BENCHMARK(BM_ServerOpen)->Apply(sizes);

// What the window reads before its first screen: the count, the seed, its
// place and the rows around it.
void BM_ServerFirstScreen(benchmark::State& state) {
    auto& s = session(state.range(0));
    for (auto _ : state) {
        s.beginRead();
        benchmark::DoNotOptimize(s.count());
        const auto seed = s.firstSeed().value();
        benchmark::DoNotOptimize(s.positionOf(seed));
        benchmark::DoNotOptimize(s.titlesBefore(seed, 40));
        benchmark::DoNotOptimize(s.titlesAfter(seed - 1, 40));
        s.markListed();
        s.endRead();
    }
}
BENCHMARK(BM_ServerFirstScreen)->Apply(sizes);

void BM_ServerAllTitles(benchmark::State& state) {
    auto& s = session(state.range(0));
    for (auto _ : state) {
        s.beginRead();
        benchmark::DoNotOptimize(s.allTitles());
        s.markListed();
        s.endRead();
    }
}
BENCHMARK(BM_ServerAllTitles)->Apply(sizes);

// Fills `list` with every title, as the window's start does.
void listEveryTitle(zembrel::server::ServerSession& s, zembrel::main_window::TitleListModel& list) {
    s.beginRead();
    list.setEntries(s.allTitles());
    s.markListed();
    s.endRead();
}

// What the other copy's window does after a change by somebody else: reads
// the changed records' titles and takes them into its list of every title.
void BM_ServerReloadAfterOneChange(benchmark::State& state) {
    auto& s = session(state.range(0));
    zembrel::server::ServerSession other(address(state.range(0)));
    zembrel::main_window::TitleListModel list;
    listEveryTitle(s, list);
    const int middle = list.count() / 2;
    const std::int64_t id = list.rowid(middle);
    const std::string original(list.title(middle)), edited = original + "改";
    const std::string text = other.readRecord(id)->text;
    std::string title = original;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string& changed = title == original ? edited : original;
        other.update(id, {title, text}, {changed, text});
        title = changed;
        state.ResumeTiming();
        s.beginRead();
        auto changes = s.changedTitles();
        s.markListed();
        s.endRead();
        list.applyChanges(std::move(changes.value()));
    }
    if (list.title(middle) != title)
        state.SkipWithError("the list missed the change");
}
BENCHMARK(BM_ServerReloadAfterOneChange)->Apply(sizes);

// A save of the window's own after another copy wrote: the write, then the
// reading of what changed (the other copy's record and this one) taken into
// the list of every title, as the window does it.
void BM_ServerSaveAfterAnotherCopy(benchmark::State& state) {
    auto& s = session(state.range(0));
    zembrel::server::ServerSession other(address(state.range(0)));
    zembrel::main_window::TitleListModel list;
    listEveryTitle(s, list);
    const int middle = list.count() / 2;
    const std::int64_t theirs = list.rowid(middle), mine = list.rowid(middle + 1);
    const std::string theirTitle(list.title(middle)), myTitle(list.title(middle + 1));
    const std::string theirText = other.readRecord(theirs)->text;
    const std::string myText = s.readRecord(mine)->text;
    std::string their = theirTitle, my = myTitle;
    bool whole = true;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string theirNext = their == theirTitle ? theirTitle + "改" : theirTitle;
        other.update(theirs, {their, theirText}, {theirNext, theirText});
        their = theirNext;
        const std::string myNext = my == myTitle ? myTitle + "改" : myTitle;
        state.ResumeTiming();
        const auto updated = s.update(mine, {my, myText}, {myNext, myText});
        s.beginRead();
        auto changes = s.changedTitles();
        whole = whole && changes && !updated.onlyChange;
        if (changes)
            list.applyChanges(std::move(*changes));
        else
            list.setEntries(s.allTitles());
        s.markListed();
        s.endRead();
        my = myNext;
    }
    if (!whole)
        state.SkipWithError("the save read every title");
    else if (list.title(middle) != their || list.title(middle + 1) != my)
        state.SkipWithError("the list missed a change");
}
BENCHMARK(BM_ServerSaveAfterAnotherCopy)->Apply(sizes);

void BM_ServerViewMemo(benchmark::State& state) {
    auto& s = session(state.range(0));
    std::mt19937 random(42);
    std::uniform_int_distribution<std::int64_t> ids(1, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.viewMemo(ids(random)));
}
BENCHMARK(BM_ServerViewMemo)->Apply(sizes);

void BM_ServerAdd(benchmark::State& state) {
    auto& s = session(state.range(0));
    const std::string text(2000, 'a');
    for (auto _ : state) {
        const auto added = s.add("新记录", text);
        state.PauseTiming();
        s.remove(added.rowid, "新记录");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServerAdd)->Apply(sizes);

// A text of the generated records' shape: its characters and pairs are many,
// and every one of them goes into the indexes.
void BM_ServerAddMixedText(benchmark::State& state) {
    auto& s = session(state.range(0));
    std::string text;
    for (int line = 1; line <= 40; ++line)
        text += (line > 1 ? "\r\n" : "") + std::to_string(line * 7919) + "f3a9c0d1e2b4 " +
                "中文的说明文字第" + std::to_string(line) + "行，程序的用法。";
    for (auto _ : state) {
        const auto added = s.add("新记录", text);
        state.PauseTiming();
        s.remove(added.rowid, "新记录");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ServerAddMixedText)->Apply(sizes);

void BM_ServerRemove(benchmark::State& state) {
    auto& s = session(state.range(0));
    const std::string text(2000, 'd');
    for (auto _ : state) {
        state.PauseTiming();
        const auto added = s.add("要删除", text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(s.remove(added.rowid, "要删除"));
    }
}
BENCHMARK(BM_ServerRemove)->Apply(sizes);

void find(benchmark::State& state, const char* query, zembrel::find::SearchFields fields) {
    auto& s = session(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.find(query, fields, 0, {}, nullptr));
}
void BM_ServerFindTitleMissing(benchmark::State& state) {
    find(state, "没有这个标题", zembrel::find::SearchFields::Titles);
}
BENCHMARK(BM_ServerFindTitleMissing)->Apply(sizes)->Iterations(3);
// A title search as the window runs it on a server library: over the titles
// it listed, folded on the first title search after the list was filled.
void BM_ServerFindTitleInList(benchmark::State& state) {
    auto& s = session(state.range(0));
    s.beginRead();
    zembrel::main_window::TitleListModel list;
    list.setEntries(s.allTitles());
    s.endRead();
    const zembrel::find::TextMatcher matcher("没有这个标题");
    for (auto _ : state) {
        zembrel::main_window::TitleFinder finder(list);
        benchmark::DoNotOptimize(finder.findRow(0, matcher));
    }
}
BENCHMARK(BM_ServerFindTitleInList)->Apply(sizes)->Iterations(3);
void BM_ServerFindTextMissing(benchmark::State& state) {
    find(state, "没有这段文字", zembrel::find::SearchFields::Texts);
}
BENCHMARK(BM_ServerFindTextMissing)->Apply(sizes)->Iterations(3);
void BM_ServerFindTextMissingOneCharacter(benchmark::State& state) {
    find(state, "鑫", zembrel::find::SearchFields::Texts);
}
BENCHMARK(BM_ServerFindTextMissingOneCharacter)->Apply(sizes)->Iterations(3);
// Every text holds each of its characters: the index passes over none.
void BM_ServerFindTextMissingCommonCharacters(benchmark::State& state) {
    find(state, "法程", zembrel::find::SearchFields::Texts);
}
BENCHMARK(BM_ServerFindTextMissingCommonCharacters)->Apply(sizes)->Iterations(3);

// --- Commands through the window ---------------------------------------------

// One window on the library of that size, kept while the rows use it.
class ServerWindow {
    static std::unique_ptr<ServerWindow>& kept() {
        static std::unique_ptr<ServerWindow> current;
        return current;
    }

public:
    static ServerWindow& on(long records) {
        std::unique_ptr<ServerWindow>& current = kept();
        if (!current || current->records_ != records) {
            current.reset();
            current = std::make_unique<ServerWindow>(records);
        }
        return *current;
    }
    // Its widgets must go before the application does.
    static void closeKept() { kept().reset(); }

    explicit ServerWindow(long records) : records_(records) {
        const zembrel::server::ServerAddress where = address(records);
        w_ = std::make_unique<zembrel::main_window::MainWindow>(where.conninfo);
        w_->useSession(std::make_unique<zembrel::server::ServerSession>(where));
        w_->load();
        w_->show();
        if (!QTest::qWaitForWindowExposed(w_.get()))
            throw std::runtime_error("the window was never shown");
        bench::waitFor([this] { return w_->libraryIdle(); }, "the whole list");
    }

    zembrel::main_window::MainWindow& w() { return *w_; }

private:
    long records_;
    std::unique_ptr<zembrel::main_window::MainWindow> w_;
};

void windowSizes(benchmark::internal::Benchmark* b) {
    b->Arg(32767)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

void measureGaps(benchmark::State& state, const std::function<bench::GapRun()>& command) {
    double longest = 0;
    for (auto _ : state) {
        try {
            const bench::GapRun run = command();
            state.SetIterationTime(run.ms / 1000);
            longest = std::max(longest, run.longestGapMs);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["longest_gap_ms"] = longest;
}

void BM_ServerDownBurstFrameGap(benchmark::State& state) {
    ServerWindow& window = ServerWindow::on(state.range(0));
    measureGaps(state, [&] { return bench::downBurst(window.w(), 50); });
}
BENCHMARK(BM_ServerDownBurstFrameGap)->Apply(windowSizes);

void BM_ServerFindMissingFrameGap(benchmark::State& state, zembrel::find::SearchFields fields) {
    ServerWindow& window = ServerWindow::on(state.range(0));
    measureGaps(state, [&] {
        return bench::findMissing(window.w(), *messages, QStringLiteral("qzxjvk"), fields);
    });
}
BENCHMARK_CAPTURE(BM_ServerFindMissingFrameGap, titles, zembrel::find::SearchFields::Titles)
    ->Apply(windowSizes);
BENCHMARK_CAPTURE(BM_ServerFindMissingFrameGap, texts, zembrel::find::SearchFields::Texts)
    ->Apply(windowSizes);

void BM_ServerDeleteUndoFrameGap(benchmark::State& state) {
    ServerWindow& window = ServerWindow::on(state.range(0));
    measureGaps(state, [&] { return bench::deleteAndUndo(window.w()); });
}
BENCHMARK(BM_ServerDeleteUndoFrameGap)->Apply(windowSizes);

// At least `wanted` deleted records in the library's trash while this
// stands: new records of the generated shape, each added and deleted as the
// window would, on connections side by side. Those added are purged at the
// end, which leaves the library's records as they were.
class ServerDeletedRecords {
public:
    ServerDeletedRecords(const zembrel::server::ServerAddress& where, int wanted)
        : session_(where) {
        std::set<std::int64_t> before;
        for (const zembrel::store::TrashEntry& entry : session_.trashEntries(0))
            before.insert(entry.id);
        const int missing = wanted - static_cast<int>(before.size());
        std::vector<std::thread> writers;
        std::vector<std::exception_ptr> failures(kGenerators);
        for (int writer = 0; writer < kGenerators && missing > 0; ++writer)
            writers.emplace_back([&, writer] {
                try {
                    zembrel::server::ServerSession s(where);
                    for (int n = writer; n < missing; n += static_cast<int>(kGenerators)) {
                        std::string text;
                        for (int line = 1; line <= 40; ++line)
                            text += (line > 1 ? "\r\n" : "") + std::to_string(n * 40 + line) +
                                    " 中文的说明文字第" + std::to_string(line) + "行，已删除。";
                        const std::string title = "已删除的记录" + std::to_string(n);
                        s.remove(s.add(title, text).rowid, title);
                    }
                } catch (...) {
                    failures[static_cast<std::size_t>(writer)] = std::current_exception();
                }
            });
        for (std::thread& writer : writers)
            writer.join();
        for (const zembrel::store::TrashEntry& entry : session_.trashEntries(0))
            if (!before.contains(entry.id))
                added_.push_back(entry.id);
        count_ = static_cast<int>(before.size() + added_.size());
        for (const std::exception_ptr& failure : failures)
            if (failure) {
                purgeAdded();
                std::rethrow_exception(failure);
            }
    }
    ~ServerDeletedRecords() { purgeAdded(); }
    ServerDeletedRecords(const ServerDeletedRecords&) = delete;
    ServerDeletedRecords& operator=(const ServerDeletedRecords&) = delete;

    int count() const { return count_; }

private:
    void purgeAdded() {
        try {
            if (!added_.empty())
                session_.purge(added_);
            added_.clear();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_server: the records stay in the trash: %s\n", e.what());
        }
    }

    zembrel::server::ServerSession session_;
    std::vector<std::int64_t> added_;
    int count_ = 0;
};

// The limits of export and import on a server (see the top).
constexpr double kLimitTransferSeconds = 60.0;
constexpr double kLimitTransferPeakMiB = 64.0;

struct Process {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Runs the program with `arguments` and the test server's password, its
// output dropped.
Process runProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{ZEMBREL_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        setenv("PGPASSWORD", zembrel::tests::TestServer::kPassword, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Process p;
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    p.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    p.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return p;
}

void reportTransfer(benchmark::State& state, const char* what, const Process& p) {
    if (!p.ok) {
        state.SkipWithError("the program failed");
        return;
    }
    state.SetIterationTime(p.seconds);
    state.counters["peak_rss_mib"] = p.peakMiB;
    std::fprintf(stderr,
                 "bench_server: %s of %ld records: %.1f s (limit %.0f s), peak resident %.1f MiB "
                 "(limit %.0f MiB)\n",
                 what, static_cast<long>(state.range(0)), p.seconds, kLimitTransferSeconds,
                 p.peakMiB, kLimitTransferPeakMiB);
}

std::string exportOf(long records) {
    return QDir::temp().filePath(QStringLiteral("bench_server_%1.json").arg(records)).toStdString();
}

void BM_ServerExport(benchmark::State& state) {
    const std::string uri = address(state.range(0)).conninfo;
    for (auto _ : state) {
        std::remove(exportOf(state.range(0)).c_str());
        reportTransfer(state, "export",
                       runProgram({"--server", uri, "--export", exportOf(state.range(0))}));
    }
}
BENCHMARK(BM_ServerExport)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Into an empty database each time; the export is BM_ServerExport's.
void BM_ServerImport(benchmark::State& state) {
    for (auto _ : state) {
        const std::string database = server->createDatabase();
        reportTransfer(
            state, "import",
            runProgram({"--server", server->uri(database), "--import", exportOf(state.range(0))}));
    }
    std::remove(exportOf(state.range(0)).c_str());
}
BENCHMARK(BM_ServerImport)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_ServerTrashWindowFrameGap(benchmark::State& state) {
    // The window opens on the trash as it is (the deletes would each reach
    // it as others' changes), and is gone before the purge.
    ServerWindow::closeKept();
    try {
        const auto started = std::chrono::steady_clock::now();
        const ServerDeletedRecords deleted(address(state.range(0)), 10000);
        std::fprintf(
            stderr, "bench_server: %d records in the trash in %.0f s\n", deleted.count(),
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        ServerWindow& window = ServerWindow::on(state.range(0));
        measureGaps(state, [&] { return bench::openTrash(window.w(), deleted.count()); });
        ServerWindow::closeKept();
        state.counters["trash_records"] = deleted.count();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_ServerTrashWindowFrameGap)->Apply(windowSizes);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    // The window keeps typed text in the user's data folder: a test one here.
    QStandardPaths::setTestModeEnabled(true);
    zembrel::testing::FakeServices fakes;
    messages = &fakes.messages;
    const QString missing = zembrel::tests::TestServer::missingPrograms();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "bench_server: %s\n", qPrintable(missing));
        return 0;
    }
    zembrel::tests::TestServer started;
    if (!started.start()) {
        std::fprintf(stderr, "bench_server: %s\n", qPrintable(started.why()));
        return 1;
    }
    server = &started;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ServerWindow::closeKept();
    benchmark::Shutdown();
    return 0;
}
