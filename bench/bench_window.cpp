// The main window on generated libraries, each target beside its baseline in
// the same run: a minimal Qt window's start beside the program's start, a raw
// fsync'd commit beside a save and a delete; and records of one line of 1 MB
// and 100 MB, shown as they are selected; and commands through the window
// with their longest frame gaps (window_gaps.h). The window runs offscreen
// with the tests' fakes behind the platform (a message box answers Yes);
// times exclude painting (the events that follow an action are reported
// apart as events_ms).
#include "fake_services.h"
#include "library_generator.h"
#include "main_window/main_window.h"
#include "main_window/text_pane.h"
#include "main_window/title_list.h"
#include "process_start.h"
#include "raw_commit.h"
#include "store/backup.h"
#include "store/bulk_records.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "window_gaps.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

using bench::FrameGaps;
using zembrel::main_window::MainWindow;
using zembrel::main_window::TitleListModel;

std::string dataFolder() {
    const char* folder = std::getenv("ZEMBREL_BENCH_DATA");
    return folder ? folder : "bench-data";
}

std::string library(long records) {
    static std::map<long, std::string> made;
    auto found = made.find(records);
    if (found == made.end())
        found = made.emplace(records, bench::cachedLibrary(dataFolder(), records)).first;
    return found->second;
}

void sizes(benchmark::internal::Benchmark* b) {
    for (long n : {1000L, 32767L, 1000000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

// The message boxes: each says Yes to a question, and records what it told.
zembrel::testing::FakeMessages* messages = nullptr;

double millisecondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Lets the window's library work end (every request answered, every title
// listed); the milliseconds it took.
double waitUntilIdle(const MainWindow& w) {
    QElapsedTimer timer;
    timer.start();
    QApplication::processEvents();
    while (!w.libraryIdle())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return millisecondsOf(timer);
}

// One window on one library, kept while the benchmarks use that size.
class Window {
    static std::unique_ptr<Window>& kept() {
        static std::unique_ptr<Window> current;
        return current;
    }

public:
    static Window& on(long records) {
        std::unique_ptr<Window>& current = kept();
        if (!current || current->records_ != records) {
            current.reset();
            current = std::make_unique<Window>(records);
        }
        return *current;
    }
    // Closes the kept window; its widgets must go before the application does.
    static void closeKept() { kept().reset(); }

    explicit Window(long records) : records_(records) {
        w_ = std::make_unique<MainWindow>(library(records));
        w_->load();
        w_->show();
        if (!QTest::qWaitForWindowExposed(w_.get()))
            throw std::runtime_error("the window was never shown");
        model().finishLoading();
        QApplication::processEvents();
    }

    MainWindow& w() { return *w_; }
    QListView* list() { return w_->findChild<QListView*>("List1"); }
    TitleListModel& model() { return *qobject_cast<TitleListModel*>(list()->model()); }
    QAbstractButton* button(const char* name) { return w_->findChild<QAbstractButton*>(name); }
    QAction* action(const char* name) { return w_->findChild<QAction*>(name); }
    QString text1() { return w_->findChild<QPlainTextEdit*>("Text1")->toPlainText(); }

    // Scrolls the row into the middle (untimed) and clicks it; returns the
    // milliseconds from the click until its text was read.
    double click(int row) {
        const QModelIndex index = list()->model()->index(row, 0);
        list()->scrollTo(index, QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
        const QPoint at = list()->visualRect(index).center();
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        waitUntilIdle(*w_);
        return millisecondsOf(timer);
    }
    double untilIdle() { return waitUntilIdle(*w_); }

    void fillEditBoxes() {
        button("command2_1")->click();
        w_->findChild<QLineEdit*>("Text2")->setText(QStringLiteral("基准测试记录"));
        w_->findChild<QPlainTextEdit*>("Text3")->setPlainText(QStringLiteral("基准\n测试"));
    }

private:
    long records_;
    std::unique_ptr<MainWindow> w_;
};

double settle() {
    QElapsedTimer timer;
    timer.start();
    QApplication::processEvents();
    return millisecondsOf(timer);
}

// --- Start-up -------------------------------------------------------------

// Each iteration starts `program` with `environment` and times it to its first
// paint; `failure` tells a run that never got there.
void timeStarts(benchmark::State& state, const std::string& program,
                const std::vector<std::string>& environment, const char* failure) {
    for (auto _ : state) {
        const auto ms = bench::millisecondsToFirstPaint(program, environment);
        if (!ms) {
            state.SkipWithError(failure);
            return;
        }
        state.SetIterationTime(*ms / 1000);
    }
}

void BM_MinimalQtWindowStart(benchmark::State& state) {
    timeStarts(state, MINIMAL_WINDOW_EXE, {}, "the minimal window never painted");
}
BENCHMARK(BM_MinimalQtWindowStart)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// For information: a minimal window that shows as much Chinese text as the
// program's first screen, in the same fonts.
void BM_TextWindowStart(benchmark::State& state) {
    timeStarts(state, TEXT_WINDOW_EXE, {"ZEMBREL_TEXT_WINDOW_LIBRARY=" + library(state.range(0))},
               "the text window never painted");
}
BENCHMARK(BM_TextWindowStart)
    ->Arg(32767)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_ZembrelStart(benchmark::State& state) {
    namespace fs = std::filesystem;
    const std::string folder = dataFolder() + "/start-" + std::to_string(state.range(0));
    fs::create_directories(folder);
    // Linked afresh: the program and the library may have been made again.
    const std::string program = folder + "/zembrel";
    const std::string file = folder + "/DuVidazo.mdb";
    fs::remove(program);
    fs::remove(file);
    bench::linkOrCopy(ZEMBREL_FIRST_PAINT_EXE, program);
    bench::linkOrCopy(library(state.range(0)), file);
    timeStarts(state, program, {}, "zembrel ended or hung before its first paint");
}
BENCHMARK(BM_ZembrelStart)
    ->Arg(32767)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// --- Baseline of save and delete ----------------------------------------------

void BM_RawFsyncCommit(benchmark::State& state) {
    bench::timeRawCommits(state, library(state.range(0)));
}
BENCHMARK(BM_RawFsyncCommit)->Apply(sizes);

// --- Memory -------------------------------------------------------------------

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void BM_ListMemory(benchmark::State& state) {
    for (auto _ : state) {
        malloc_trim(0);
        const long before = residentBytes();
        MainWindow w(library(state.range(0)));
        w.load();
        auto* model = qobject_cast<TitleListModel*>(w.findChild<QListView*>("List1")->model());
        model->finishLoading();
        const long after = residentBytes();
        const double beyond =
            static_cast<double>(after - before) - static_cast<double>(model->titleBytes());
        state.counters["bytes_per_record"] = beyond / static_cast<double>(state.range(0));
        state.counters["title_bytes_per_record"] =
            static_cast<double>(model->titleBytes()) / static_cast<double>(state.range(0));
    }
}
BENCHMARK(BM_ListMemory)->Apply(sizes)->Iterations(1);

// --- Browsing -------------------------------------------------------------------

void BM_SelectTitle(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    std::mt19937 random(42);
    std::uniform_int_distribution<int> rows(0, static_cast<int>(state.range(0)) - 1);
    double events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int row = rows(random);
        state.ResumeTiming();
        const double ms = window.click(row);
        state.SetIterationTime(ms / 1000);
        state.PauseTiming();
        events += settle();
        if (window.text1().isEmpty())
            state.SkipWithError("no text shown");
        state.ResumeTiming();
    }
    state.counters["events_ms"] = events / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SelectTitle)->Apply(sizes)->UseManualTime()->Iterations(200);

void step(benchmark::State& state, const char* action) {
    Window& window = Window::on(state.range(0));
    window.click(static_cast<int>(state.range(0)) / 2);
    double events = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        window.action(action)->trigger();
        window.untilIdle();
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        state.PauseTiming();
        events += settle();
        state.ResumeTiming();
    }
    state.counters["events_ms"] = events / static_cast<double>(state.iterations());
}

void BM_NextStep(benchmark::State& state) {
    step(state, "MNUXYT");
}
BENCHMARK(BM_NextStep)->Apply(sizes)->UseManualTime()->Iterations(200);

void BM_PreviousStep(benchmark::State& state) {
    step(state, "MNUSYT");
}
BENCHMARK(BM_PreviousStep)->Apply(sizes)->UseManualTime()->Iterations(200);

// --- Record commands ------------------------------------------------------------

void BM_SaveNewRecord(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    double events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.fillEditBoxes();
        settle();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        window.button("command2_3")->click();
        window.untilIdle();
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        state.PauseTiming();
        events += settle();
        // Delete the new, last record through the window again.
        window.click(window.model().count() - 1);
        window.button("command2_2")->click();
        window.untilIdle();
        state.ResumeTiming();
    }
    state.counters["events_ms"] = events / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SaveNewRecord)->Apply(sizes)->UseManualTime()->Iterations(30);

void BM_DeleteRecord(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    double events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.fillEditBoxes();
        window.button("command2_3")->click();
        window.untilIdle();
        window.click(window.model().count() - 1);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        window.button("command2_2")->click();
        window.untilIdle();
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        state.PauseTiming();
        events += settle();
        state.ResumeTiming();
    }
    state.counters["events_ms"] = events / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeleteRecord)->Apply(sizes)->UseManualTime()->Iterations(30);

void editMode(benchmark::State& state, bool entering) {
    Window& window = Window::on(state.range(0));
    double events = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!entering)
            window.button("command2_1")->click();
        settle();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        window.button(entering ? "command2_1" : "command2_9")->click();
        window.untilIdle();
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        state.PauseTiming();
        events += settle();
        if (entering)
            window.button("command2_9")->click();
        settle();
        state.ResumeTiming();
    }
    state.counters["events_ms"] = events / static_cast<double>(state.iterations());
}

void BM_EnterEditMode(benchmark::State& state) {
    editMode(state, true);
}
BENCHMARK(BM_EnterEditMode)->Apply(sizes)->UseManualTime()->Iterations(100);

void BM_LeaveEditMode(benchmark::State& state) {
    editMode(state, false);
}
BENCHMARK(BM_LeaveEditMode)->Apply(sizes)->UseManualTime()->Iterations(100);

// --- Frame gaps ------------------------------------------------------------

// The process's peak resident memory so far, in MiB.
double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// From the window's creation to the whole list: the load, the first paint and
// the reading thread's chunks taken in as they arrive.
void BM_StartupFrameGap(benchmark::State& state) {
    Window::closeKept();
    for (auto _ : state) {
        FrameGaps gaps;
        QElapsedTimer timer;
        timer.start();
        gaps.start();
        MainWindow w(library(state.range(0)));
        w.load();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            throw std::runtime_error("the window was never shown");
        auto* model = qobject_cast<TitleListModel*>(w.findChild<QListView*>("List1")->model());
        while (model->loading())
            QTest::qWait(5);
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        state.counters["longest_gap_ms"] = gaps.stop();
        state.counters["peak_rss_mib"] = peakResidentMiB();
    }
}
BENCHMARK(BM_StartupFrameGap)->Apply(sizes)->UseManualTime()->Iterations(1);

// A save pressed one second after the window appeared, through the window:
// from the press to the list showing the record.
void BM_SaveOneSecondAfterShowFrameGap(benchmark::State& state) {
    Window::closeKept();
    double longest = 0;
    for (auto _ : state) {
        MainWindow w(library(state.range(0)));
        w.load();
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            throw std::runtime_error("the window was never shown");
        QTest::qWait(1000);
        w.findChild<QAbstractButton*>("command2_1")->click();
        w.findChild<QLineEdit*>("Text2")->setText(QStringLiteral("基准测试记录"));
        w.findChild<QPlainTextEdit*>("Text3")->setPlainText(QStringLiteral("基准\n测试"));
        FrameGaps gaps;
        gaps.start();
        QElapsedTimer timer;
        timer.start();
        w.findChild<QAbstractButton*>("command2_3")->click();
        waitUntilIdle(w);
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        longest = std::max(longest, gaps.stop());
        // Delete it again.
        QListView* list = w.findChild<QListView*>("List1");
        list->selectionModel()->setCurrentIndex(
            list->model()->index(list->model()->rowCount() - 1, 0),
            QItemSelectionModel::ClearAndSelect);
        w.findChild<QAbstractButton*>("command2_2")->click();
        waitUntilIdle(w);
    }
    state.counters["longest_gap_ms"] = longest;
}
BENCHMARK(BM_SaveOneSecondAfterShowFrameGap)->Apply(sizes)->UseManualTime()->Iterations(3);

// --- Frame gaps of commands -------------------------------------------------

// Each command through the window from its start until its end shows, with
// the longest gap in it (window_gaps.h).
void gapSizes(benchmark::internal::Benchmark* b) {
    b->Arg(32767)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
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

void BM_DownBurstFrameGap(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    measureGaps(state, [&] { return bench::downBurst(window.w(), 50); });
}
BENCHMARK(BM_DownBurstFrameGap)->Apply(gapSizes);

// A search for what no record holds, from the button to the message.
void BM_FindMissingFrameGap(benchmark::State& state, zembrel::find::SearchFields fields) {
    Window& window = Window::on(state.range(0));
    measureGaps(state, [&] {
        return bench::findMissing(window.w(), *messages, QStringLiteral("qzxjvk"), fields);
    });
}
BENCHMARK_CAPTURE(BM_FindMissingFrameGap, titles, zembrel::find::SearchFields::Titles)
    ->Apply(gapSizes);
BENCHMARK_CAPTURE(BM_FindMissingFrameGap, texts, zembrel::find::SearchFields::Texts)
    ->Apply(gapSizes);

void BM_DeleteUndoFrameGap(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    measureGaps(state, [&] { return bench::deleteAndUndo(window.w()); });
}
BENCHMARK(BM_DeleteUndoFrameGap)->Apply(gapSizes);

// At least `wanted` deleted records in a library's trash while this stands.
// They are copies of the library's first records, appended as one import and
// moved into the trash as one (Session::undoImport): seconds, where as many
// deletes of a transaction each would take minutes of commits. Those added
// are purged at the end, which leaves the library's records as they were.
class DeletedRecords {
public:
    DeletedRecords(const std::string& path, int wanted)
        : session_(zembrel::store::OpenSession(path)) {
        std::set<std::int64_t> before;
        for (const zembrel::store::TrashEntry& entry : session_->trashEntries(0))
            before.insert(entry.id);
        if (static_cast<int>(before.size()) < wanted) {
            std::vector<zembrel::store::BulkRecord> copies;
            {
                zembrel::store::RecordReader reader(path);
                zembrel::store::BulkRecord record;
                while (static_cast<int>(before.size() + copies.size()) < wanted &&
                       reader.next(record))
                    if (record.title != zembrel::store::kSeedTitle)
                        copies.push_back(record);
            }
            zembrel::store::RecordAppender appender(path);
            for (const zembrel::store::BulkRecord& copy : copies)
                appender.add(copy.title, copy.text);
            appender.commit();
            if (!session_->undoImport())
                throw std::runtime_error("the copies could not be moved into the trash");
        }
        for (const zembrel::store::TrashEntry& entry : session_->trashEntries(0))
            if (!before.contains(entry.id))
                added_.push_back(entry.id);
        count_ = static_cast<int>(before.size() + added_.size());
        settleFindIndex();
    }
    ~DeletedRecords() {
        try {
            if (!added_.empty())
                session_->purge(added_);
            settleFindIndex();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_window: the copies stay in the trash: %s\n", e.what());
        }
    }
    DeletedRecords(const DeletedRecords&) = delete;
    DeletedRecords& operator=(const DeletedRecords&) = delete;

    int count() const { return count_; }

private:
    // The window's keeper of the find index then finds nothing to do.
    void settleFindIndex() {
        session_->keepFindIndex([](std::int64_t, std::int64_t) { return true; });
    }

    std::unique_ptr<zembrel::store::Session> session_;
    std::vector<std::int64_t> added_;
    int count_ = 0;
};

void BM_TrashWindowFrameGap(benchmark::State& state) {
    // The window opens on the trash as it is, and is gone before the purge.
    Window::closeKept();
    try {
        const DeletedRecords deleted(library(state.range(0)), 10000);
        Window& window = Window::on(state.range(0));
        measureGaps(state, [&] { return bench::openTrash(window.w(), deleted.count()); });
        Window::closeKept();
        state.counters["trash_records"] = deleted.count();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_TrashWindowFrameGap)->Apply(gapSizes);

// Seven daily and four weekly backups of a record file while this stands:
// one a day for the last seven days, one a week for four weeks before (one
// more than rotation keeps, whose four weeks count the newest days' week).
// They are hard links of the record file itself under
// the names of backups (store/backup.h), not copies: eleven copies of a 5 GB
// file would not fit on the shared disk, and the list reads a link as it
// would read a copy. Removed at the end, with their folder if it was made
// for them.
class StandInBackups {
public:
    explicit StandInBackups(const std::string& recordFile)
        : folder_(zembrel::store::BackupFolder(recordFile)) {
        namespace fs = std::filesystem;
        made_ = fs::create_directories(folder_);
        try {
            const fs::path file(recordFile);
            const std::time_t now = std::time(nullptr);
            constexpr std::time_t day = 24 * 60 * 60;
            std::vector<std::time_t> times;
            for (int d = 0; d < zembrel::store::kDailyBackups; ++d)
                times.push_back(now - 60 - d * day);
            for (int w = 2; w < zembrel::store::kWeeklyBackups + 2; ++w)
                times.push_back(now - 60 - w * 7 * day);
            for (const std::time_t time : times) {
                std::tm local{};
                localtime_r(&time, &local);
                char stamp[32];
                std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local);
                const fs::path link = fs::path(folder_) / (file.stem().string() + "-" + stamp +
                                                           file.extension().string());
                fs::create_hard_link(file, link);
                links_.push_back(link.string());
            }
            if (zembrel::store::ListBackups(recordFile).size() != links_.size())
                throw std::runtime_error("the stand-in backups are not named as backups");
        } catch (...) {
            removeAll();
            throw;
        }
    }
    ~StandInBackups() { removeAll(); }
    StandInBackups(const StandInBackups&) = delete;
    StandInBackups& operator=(const StandInBackups&) = delete;

    int count() const { return static_cast<int>(links_.size()); }

private:
    void removeAll() {
        std::error_code ignored;
        for (const std::string& link : links_)
            std::filesystem::remove(link, ignored);
        if (made_)
            std::filesystem::remove(folder_, ignored);
    }

    std::string folder_;
    bool made_ = false;
    std::vector<std::string> links_;
};

void BM_RestoreListFrameGap(benchmark::State& state) {
    Window& window = Window::on(state.range(0));
    try {
        const StandInBackups backups(library(state.range(0)));
        measureGaps(state, [&] { return bench::openRestoreList(window.w(), backups.count()); });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(BM_RestoreListFrameGap)->Apply(gapSizes);

// --- A record of one long line ----------------------------------------------

// The resident memory now, in MiB, after the peak has been set to it.
double resetPeakResidentMiB() {
    std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A library of the seed and one record whose text is `megabytes` MB of mixed
// Chinese and ASCII without a line break; made once. Its text's size in bytes
// goes to `bytes`.
std::string longLineLibrary(long megabytes, std::size_t& bytes) {
    namespace fs = std::filesystem;
    const std::string path = dataFolder() + "/long-line-" + std::to_string(megabytes) + "MB.mdb";
    std::string text;
    const std::size_t size = static_cast<std::size_t>(megabytes) * 1000 * 1000;
    text.reserve(size + 64);
    for (long i = 0; text.size() < size; ++i)
        text += "第" + std::to_string(i) + "段：一行很长的文字 without any line break; ";
    bytes = text.size();
    if (!fs::exists(path)) {
        fs::create_directories(dataFolder());
        const std::string made = path + ".new";
        fs::remove(made);
        zembrel::store::CreateRecordFile(made);
        zembrel::store::AddRecord(made, zembrel::store::kTableName, "长行", text);
        fs::rename(made, path);
    }
    return path;
}

// From the click on the record to the pane painted with its beginning (the
// time); then, while the rest is taken in, the longest the window is away from
// its event loop, the time until the whole text is in, and the peak memory
// beyond what the window held before, as a multiple of the text's size.
void BM_ShowLongLine(benchmark::State& state) {
    Window::closeKept();
    std::size_t bytes = 0;
    const std::string path = longLineLibrary(state.range(0), bytes);
    MainWindow w(path);
    w.load();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        throw std::runtime_error("the window was never shown");
    QListView* list = w.findChild<QListView*>("List1");
    auto* pane =
        qobject_cast<zembrel::main_window::TextPane*>(w.findChild<QPlainTextEdit*>("Text1"));
    const auto selectRow = [list](int row) {
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                QItemSelectionModel::ClearAndSelect);
    };
    double longest = 0;
    double fill = 0;
    double memory = 0;
    for (auto _ : state) {
        selectRow(0);
        settle();
        malloc_trim(0);
        const double before = resetPeakResidentMiB();
        QElapsedTimer timer;
        timer.start();
        selectRow(1);
        pane->repaint();
        state.SetIterationTime(millisecondsOf(timer) / 1000);
        FrameGaps gaps;
        gaps.start();
        while (pane->filling())
            QTest::qWait(1);
        longest = std::max(longest, gaps.stop());
        fill = std::max(fill, millisecondsOf(timer));
        memory = std::max(memory,
                          (peakResidentMiB() - before) * 1024 * 1024 / static_cast<double>(bytes));
        if (pane->shownText().size() < 1000)
            state.SkipWithError("the pane does not show the record");
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["fill_ms"] = fill;
    state.counters["memory_x_text"] = memory;
}
BENCHMARK(BM_ShowLongLine)
    ->Arg(1)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    zembrel::testing::FakeServices fakes;
    messages = &fakes.messages;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Window::closeKept();
    benchmark::Shutdown();
    return 0;
}
