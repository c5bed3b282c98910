// Backups of generated libraries: how long one takes, the longest gap between
// two turns of the window thread's event loop while the automatic backup runs
// beside it, and how long a save waits while a backup copies the file, beside
// the same save with no backup running.
#include "library_generator.h"
#include "main_window/automatic_backups.h"
#include "platform/services.h"
#include "store/backup.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zembrel::store::BackupSeams;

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
    for (long n : {32767L, 1000000L})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

// The backups a benchmark made go again: the libraries stay as they were.
void removeBackups(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(zembrel::store::BackupFolder(path), ignored);
}

BackupSeams seams() {
    BackupSeams s = zembrel::store::SystemBackupSeams();
    s.freeBytes = [](const std::string&) { return std::optional<std::uintmax_t>(); };
    return s;
}

double millisecondsOf(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

class QuietMessages final : public zembrel::platform::MessageService {
public:
    using MessageService::show;
    int show(const QString&, int, const QString&) override {
        return zembrel::platform::MessageAnswer::Ok;
    }
};

// A whole backup: the stepped copy, its check and its naming.
void BM_Backup(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        removeBackups(path);
        QElapsedTimer timer;
        timer.start();
        const auto result = zembrel::store::MakeBackup(path, seams());
        const double ms = millisecondsOf(timer);
        if (result.outcome != zembrel::store::BackupOutcome::Made)
            state.SkipWithError("no backup was made");
        state.SetIterationTime(ms / 1000);
    }
    removeBackups(path);
}
BENCHMARK(BM_Backup)->Apply(sizes)->UseManualTime()->Iterations(1);

// The window thread while the automatic backup runs on its worker: a timer
// every millisecond, and the longest time between two of its ticks.
void BM_FrameGapDuringBackup(benchmark::State& state) {
    const std::string path = library(state.range(0));
    for (auto _ : state) {
        removeBackups(path);
        QObject owner;
        auto* backups = new zembrel::main_window::AutomaticBackups(path, &owner);
        backups->setSeams(seams());
        QEventLoop loop;
        QObject::connect(backups, &zembrel::main_window::AutomaticBackups::finished, &loop,
                         &QEventLoop::quit);
        QElapsedTimer clock;
        double last = 0, longest = 0;
        QTimer tick;
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double now = millisecondsOf(clock);
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        backups->start();
        loop.exec();
        state.SetIterationTime(longest / 1000);
    }
    removeBackups(path);
}
BENCHMARK(BM_FrameGapDuringBackup)->Apply(sizes)->UseManualTime()->Iterations(1);

// A save as the window makes it: one record through the window's session,
// removed again afterwards. The longest of twenty, one every 100 ms, with no
// backup running: what the disk's own commits take.
void BM_SaveWithoutBackup(benchmark::State& state) {
    const std::string path = library(state.range(0));
    zembrel::store::LibrarySession session(path);
    for (auto _ : state) {
        double longest = 0;
        std::vector<std::int64_t> added;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer timer;
            timer.start();
            added.push_back(session.add("bench", "x").rowid);
            longest = std::max(longest, millisecondsOf(timer));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const std::int64_t rowid : added)
            session.remove(rowid, "bench");
        state.SetIterationTime(longest / 1000);
    }
}
BENCHMARK(BM_SaveWithoutBackup)->Apply(sizes)->UseManualTime()->Iterations(1);

// The longest of twenty saves made while a backup copies the file, one every
// 100 ms from 50 ms into the backup. Each save makes the copy start again, so
// the backup is stopped after the last save.
void BM_SaveDuringBackup(benchmark::State& state) {
    const std::string path = library(state.range(0));
    zembrel::store::LibrarySession session(path);
    for (auto _ : state) {
        removeBackups(path);
        std::atomic<bool> cancel{false};
        std::atomic<bool> running{true};
        std::thread worker([&] {
            zembrel::store::BackupControl control;
            control.cancel = &cancel;
            try {
                zembrel::store::MakeBackup(path, seams(), control);
            } catch (const std::exception&) {
            }
            running = false;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double longest = 0;
        std::vector<std::int64_t> added;
        for (int i = 0; i < 20 && running; ++i) {
            QElapsedTimer timer;
            timer.start();
            added.push_back(session.add("bench", "x").rowid);
            longest = std::max(longest, millisecondsOf(timer));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool overlapped = running;
        cancel = true;
        worker.join();
        for (const std::int64_t rowid : added)
            session.remove(rowid, "bench");
        if (!overlapped)
            state.SkipWithError("the backup ended before the saves did");
        state.SetIterationTime(longest / 1000);
    }
    removeBackups(path);
}
BENCHMARK(BM_SaveDuringBackup)->Apply(sizes)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    QuietMessages quiet;
    zembrel::platform::Services fakes;
    fakes.messages = &quiet;
    zembrel::platform::setServices(fakes);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
