// Export and import of a library of 1,000,000 records (about 2 KB of text
// each), in every format, through the program itself: `zembrel LIBRARY
// --export PATH --format F`, then `zembrel FRESH --import PATH` into a library
// that does not exist yet. Each run is a process of its own, so its peak
// resident memory is its own. Printed beside the limits; a run at a tenth of
// the size shows that memory does not grow with the records.
//
//     bench_transfer [RECORDS...] [json|txt|md...]   default: 100000 1000000, all
//     bench_transfer small [RECORDS...]               default: 1000000
//
// "small" imports 10,000 records (with their find index) into an empty
// library and into a copy of a library of RECORDS, in this process through
// the command line's own import, and prints the time and the read calls
// (pages of the library, and the source's blocks) beside their limits: within
// 1.5 times the import into the empty library, and a few reads per record
// added.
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
#include "transfer/command_line.h"

#include <sqlite3.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// Read calls of this process so far (pread64 and read together): the pages
// the engine reads, and the source's blocks.
long long readCalls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "syscr:")
            return value;
    return -1;
}

struct Import {
    double seconds = 0;
    long long pages = 0;
    bool ok = false;
};

Import importInto(const std::string& library, const std::string& source) {
    std::ostringstream output;
    std::ostringstream errors;
    const long long readsBefore = readCalls();
    const auto start = std::chrono::steady_clock::now();
    Import result;
    result.ok = zembrel::transfer::RunImport(library, source, output, errors) == 0;
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.pages = readCalls() - readsBefore;
    if (!result.ok)
        std::printf("import into %s failed: %s\n", library.c_str(), errors.str().c_str());
    return result;
}

constexpr long kSmallImport = 10000;
constexpr double kLimitSmallRatio = 1.5;
constexpr double kLimitPagesPerRecord = 4.0;

// 10,000 records into an empty library and into a copy of each cached library.
int smallImports(const fs::path& folder, const fs::path& work, const std::vector<long>& sizes) {
    fs::create_directories(work);
    const std::string source = (work / "small.json").string();
    {
        const std::string library = bench::cachedLibrary(folder.string(), kSmallImport);
        std::ostringstream ignored;
        if (zembrel::transfer::RunExport(library, source, "json", ignored, ignored) != 0) {
            std::printf("export of %ld records failed\n", kSmallImport);
            return 1;
        }
    }
    bool met = true;
    std::printf("%-40s %12s %12s %8s\n", "import of 10,000 records", "measured", "limit", "ratio");
    const std::string empty = (work / "empty.mdb").string();
    const Import alone = importInto(empty, source);
    fs::remove(empty);
    met = alone.ok && met;
    std::printf("%-40s %10.2f s\n", "into 0, time", alone.seconds);
    std::printf("%-40s %10lld %12.0f %8.2f\n", "into 0, read calls", alone.pages,
                kLimitPagesPerRecord * kSmallImport,
                static_cast<double>(alone.pages) / (kLimitPagesPerRecord * kSmallImport));
    for (const long records : sizes) {
        const std::string cached = bench::cachedLibrary(folder.string(), records);
        // The import writes: a copy, never the cached library.
        const std::string copy = (work / ("into-" + std::to_string(records) + ".mdb")).string();
        fs::copy_file(cached, copy, fs::copy_options::overwrite_existing);
        // The copy's writing back would slow the import's syncs.
        ::sync();
        const Import into = importInto(copy, source);
        fs::remove(copy);
        met = into.ok && met;
        const double timeLimit = kLimitSmallRatio * alone.seconds;
        const std::string name = "into " + std::to_string(records);
        std::printf("%-40s %10.2f s %10.2f s %8.2f\n", (name + ", time").c_str(), into.seconds,
                    timeLimit, into.seconds / timeLimit);
        std::printf("%-40s %10lld %12.0f %8.2f\n", (name + ", read calls").c_str(), into.pages,
                    kLimitPagesPerRecord * kSmallImport,
                    static_cast<double>(into.pages) / (kLimitPagesPerRecord * kSmallImport));
        std::fflush(stdout);
        met = met && into.seconds <= timeLimit &&
              static_cast<double>(into.pages) <= kLimitPagesPerRecord * kSmallImport;
    }
    fs::remove_all(work);
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<long> sizes;
    std::vector<std::string> formats;
    bool small = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "small") {
            small = true;
            continue;
        }
        if (const long records = std::atol(argv[i]); records > 0)
            sizes.push_back(records);
        else
            formats.emplace_back(argv[i]);
    }
    const char* data = std::getenv("ZEMBREL_BENCH_DATA");
    const fs::path folder = data ? data : "bench-data";
    const fs::path work = folder / ("transfer-" + std::to_string(getpid()));
    if (small)
        return smallImports(folder, work, sizes.empty() ? std::vector<long>{1000000} : sizes);
    if (sizes.empty())
        sizes = {100000, 1000000};
    if (formats.empty())
        formats = {"json", "txt", "md"};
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
