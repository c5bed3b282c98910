// The upgrade of an old record file: a Jet 3 file of 100,000 records made by
// the test writer, upgraded in a process of its own so that its peak memory is
// its own. Printed beside the limits; a run at a tenth of the size shows that
// the memory does not grow with the records (they are streamed).
//
//     bench_upgrade            the benchmark (files under $TMPDIR, deleted after)
//     bench_upgrade --upgrade FILE   the child: upgrades FILE and exits
#include "jet3_writer.h"
#include "upgrade/upgrade.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The limits: 100,000 records in at most 10 s; the upgrading process at most
// 32 MiB resident at its peak, whatever the number of records.
constexpr double kLimitSeconds = 10.0;
constexpr double kLimitPeakMiB = 32.0;

// Chinese text (all of CJK Unified Ideographs is in GBK) with a CR LF every
// forty characters.
std::string chinese(std::mt19937& random, int characters) {
    std::uniform_int_distribution<int> pick(0x4E00, 0x9FA5);
    std::string text;
    for (int i = 0; i < characters; ++i) {
        const auto c = static_cast<char32_t>(pick(random));
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
        if (i % 40 == 39)
            text += "\r\n";
    }
    return text;
}

// Texts as a library of listings and notes: most short, a quarter of a page or
// so, one in twenty several pages long.
void makeJet3(const std::string& path, int records) {
    zembrel::testing::Jet3Writer writer(path);
    std::mt19937 random(2026);
    std::uniform_int_distribution<int> kind(0, 99);
    for (int i = 0; i < records; ++i) {
        const std::string title = "第" + std::to_string(i) + "条 " + chinese(random, 8);
        const int k = kind(random);
        const int length = k < 70 ? 25 : k < 95 ? 300 + k * 8 : 2500 + k * 10;
        writer.add(title, chinese(random, length));
    }
    writer.finish();
}

struct Measured {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

Measured upgradeInAChild(const std::string& self, const std::string& file) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(self.c_str(), self.c_str(), "--upgrade", file.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--upgrade") {
        try {
            const auto summary = zembrel::upgrade::UpgradeRecordFile(argv[2], {});
            return summary.records > 0 ? 0 : 1;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "upgrade failed: %s\n", e.what());
            return 1;
        }
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder =
        fs::path(tmp ? tmp : "/tmp") / ("zembrel-bench-upgrade-" + std::to_string(getpid()));
    fs::create_directories(folder);
    bool met = true;
    std::printf("%-34s %12s %12s %10s\n", "upgrade of a Jet 3 file", "measured", "limit", "ratio");
    for (const int records : {10000, 100000}) {
        const std::string file = (folder / "DuVidazo.mdb").string();
        makeJet3(file, records);
        const double jetMiB = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
        const Measured m = upgradeInAChild(self, file);
        const double newMiB = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
        if (!m.ok) {
            std::printf("%d records: the upgrade failed\n", records);
            met = false;
        } else {
            const double timeLimit = kLimitSeconds * records / 100000.0;
            std::printf("%-34s %10.2f s %10.2f s %10.2f\n",
                        (std::to_string(records) + " records, time").c_str(), m.seconds, timeLimit,
                        m.seconds / timeLimit);
            std::printf("%-34s %8.1f MiB %8.1f MiB %10.2f\n",
                        (std::to_string(records) + " records, peak resident").c_str(), m.peakMiB,
                        kLimitPeakMiB, m.peakMiB / kLimitPeakMiB);
            std::printf("%-34s %8.1f MiB -> %.1f MiB\n", "  (file sizes, Jet 3 -> new)", jetMiB,
                        newMiB);
            met = met && m.seconds <= timeLimit && m.peakMiB <= kLimitPeakMiB;
        }
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
    }
    fs::remove_all(folder);
    return met ? 0 : 1;
}
