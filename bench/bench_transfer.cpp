// Export and import of a library of 1,000,000 records (about 2 KB of text
// each), in every format, through the program itself: `zembrel LIBRARY
// --export PATH --format F`, then `zembrel FRESH --import PATH` into a library
// that does not exist yet. Each run is a process of its own, so its peak
// resident memory is its own. Printed beside the limits; a run at a tenth of
// the size shows that memory does not grow with the records.
//
//     bench_transfer [RECORDS...] [json|txt|md...]   default: 100000 1000000, all
//
// Then one record of 300 MiB, imported from JSON into a library that does
// not exist yet: the import holds the text twice at most at its peak (the
// parser's copy and the row the engine builds from it), beside the program's
// own memory.
//
// Libraries are kept in $ZEMBREL_BENCH_DATA (made once); exports and imported
// libraries are made there too, a folder for each size and format; an imported
// library is deleted once counted, the exports at the end (removing a million
// files takes a while).
#include "library_generator.h"

#include <sqlite3.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The limits, for 1,000,000 records (scaled for other sizes): each export and
// each import within two minutes, and at most 64 MiB resident at the peak of
// any run whatever the number of records.
constexpr double kLimitExportSeconds = 120.0;
constexpr double kLimitImportSeconds = 120.0;
constexpr double kLimitPeakMiB = 64.0;
constexpr double kLimitRecords = 1000000.0;

// One record's import: at most twice the text, beside what the program
// itself takes (about 26 MiB for `zembrel --version`).
constexpr double kLongRecordMiB = 300.0;
constexpr double kProgramMiB = 32.0;

struct Measured {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

Measured run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // What a run reports on standard output would break up the table.
        const int nothing = open("/dev/null", O_WRONLY);
        dup2(nothing, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measured m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

long long countRecords(const std::string& path) {
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, R"(SELECT count(*) FROM "Zembrel")", -1, &stmt, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

bool report(const std::string& what, const Measured& m, double timeLimit) {
    if (!m.ok) {
        std::printf("%-40s failed\n", what.c_str());
        return false;
    }
    std::printf("%-40s %10.2f s %10.2f s %8.2f\n", (what + ", time").c_str(), m.seconds, timeLimit,
                m.seconds / timeLimit);
    std::printf("%-40s %10.2f s\n", "  (of which processor time)", m.cpuSeconds);
    std::printf("%-40s %8.1f MiB %8.1f MiB %8.2f\n", (what + ", peak resident").c_str(), m.peakMiB,
                kLimitPeakMiB, m.peakMiB / kLimitPeakMiB);
    std::fflush(stdout);
    return m.seconds <= timeLimit && m.peakMiB <= kLimitPeakMiB;
}

// A JSON export of one record whose text is `mib` MiB of Chinese and ASCII
// lines, CR LF; written piece by piece.
void writeLongRecord(const fs::path& path, double mib) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fputs(
        R"({"format": "zembrel-library", "version": 1, "records": [{"title": "长记录", "text": ")",
        file);
    const std::string line = "中文和 ASCII 文本的一行\\r\\n"; // "\r\n" in the JSON
    const std::size_t lineBytes = line.size() - 2;            // as stored
    const auto lines = static_cast<std::size_t>(mib * 1024 * 1024) / lineBytes;
    std::string piece;
    for (int i = 0; i < 4096; ++i)
        piece += line;
    for (std::size_t done = 0; done < lines; done += 4096)
        std::fwrite(piece.data(), line.size(), std::min<std::size_t>(4096, lines - done), file);
    std::fputs(R"("}]})", file);
    std::fclose(file);
}

bool longRecord(const fs::path& work) {
    fs::create_directories(work);
    const fs::path json = work / "long.json";
    const std::string fresh = (work / "DuVidazo.mdb").string();
    writeLongRecord(json, kLongRecordMiB);
    const Measured m = run({ZEMBREL_EXE, fresh, "--import", json.string()});
    const double limit = 2 * kLongRecordMiB + kProgramMiB;
    std::printf("%-40s %8.1f MiB %8.1f MiB %8.2f\n", "one 300 MiB record import, peak resident",
                m.peakMiB, limit, m.peakMiB / limit);
    std::printf("%-40s %10.2f s\n", "  (time)", m.seconds);
    std::fflush(stdout);
    const bool ok = m.ok && countRecords(fresh) == 2;
    if (!ok)
        std::printf("%-40s failed\n", "one 300 MiB record import");
    fs::remove(fresh);
    fs::remove(json);
    return ok && m.peakMiB <= limit;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::vector<std::string> formats;
    for (int i = 1; i < argc; ++i) {
        if (const long records = std::atol(argv[i]); records > 0)
            sizes.push_back(records);
        else
            formats.emplace_back(argv[i]);
    }
    if (sizes.empty())
        sizes = {100000, 1000000};
    if (formats.empty())
        formats = {"json", "txt", "md"};
    const char* data = std::getenv("ZEMBREL_BENCH_DATA");
    const fs::path folder = data ? data : "bench-data";
    const fs::path work = folder / ("transfer-" + std::to_string(getpid()));
    bool met = true;
    std::printf("%-40s %12s %12s %8s\n", "export and import", "measured", "limit", "ratio");
    for (const long records : sizes) {
        const std::string library = bench::cachedLibrary(folder.string(), records);
        const double scale = static_cast<double>(records) / kLimitRecords;
        std::printf("%ld records, library %.0f MiB\n", records,
                    static_cast<double>(fs::file_size(library)) / (1024.0 * 1024.0));
        for (const std::string& format : formats) {
            const fs::path place = work / (std::to_string(records) + "-" + format);
            fs::create_directories(place);
            const std::string exported = (place / ("out." + format)).string();
            const std::string fresh = (place / "DuVidazo.mdb").string();
            const std::string name = std::to_string(records) + " " + format;
            met = report(name + " export",
                         run({ZEMBREL_EXE, library, "--export", exported, "--format", format}),
                         kLimitExportSeconds * scale) &&
                  met;
            met = report(name + " import", run({ZEMBREL_EXE, fresh, "--import", exported}),
                         kLimitImportSeconds * scale) &&
                  met;
            // The fresh library's own seed record stands for the source's.
            const long long imported = countRecords(fresh);
            if (imported != records) {
                std::printf("%-40s %lld records instead of %ld\n", (name + " import").c_str(),
                            imported, records);
                met = false;
            }
            fs::remove(fresh);
        }
    }
    met = longRecord(work / "long") && met;
    fs::remove_all(work);
    return met ? 0 : 1;
}
