// page_sizes FOLDER RECORDS [PAGE_SIZE...]: for each page size (4, 8, 16 and
// 32 KB unless given) makes a realistic library of RECORDS records in FOLDER,
// prints the file's size against the title and text it holds before and after
// its find index is built, a save, a record read, the list and finds, then
// deletes the library. With no page size but "program", measures the file as
// the program makes it and prints the file-size targets beside their limits
// (ends with status 1 when one is missed).
#include "library_generator.h"

#include "find/find_record.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system's time, so an adjustment during a run
// cannot distort a timing.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of `runs` timings of `work`, in milliseconds.
double median(int runs, const std::function<void()>& work) {
    // `runs` must be at least 1, since an element is read at the end. The counts used here are odd
    // and so have a true middle: 21 runs give index 10, with ten timings on either side, and a few
    // slow runs do not move the result.
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(msSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The cast to BLOB makes length() count bytes instead of characters: in a UTF-8 file 我们 counts as
// 6, not 2. measure() divides file sizes in bytes by this sum, so counting characters would make
// the ratios for Chinese text too high.
double textBytes(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       R"(SELECT sum(length(CAST("程序名称" AS BLOB)) +
                                     length(CAST("附注" AS BLOB))) FROM "Zembrel")",
                       -1, &stmt, nullptr);
    double bytes = 0;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        bytes = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return bytes;
}

double fileBytes(const std::string& path) {
    return static_cast<double>(std::filesystem::file_size(path));
}

// The figures of one printed line. A pageSize of 0 stands for the size the program itself chooses;
// buildS is in seconds, the other times in milliseconds.
struct Row {
    int pageSize = 0;
    double withoutIndex = 0; // file bytes per byte of title and text
    double withIndex = 0;
    double buildS = 0;
    double saveMs = 0;
    double readMs = 0;
    double listMs = 0;
    double findCommonMs = 0;
    double findMissingMs = 0;
};

// The order matters: the file is filled without its find index and sized, then indexed and sized
// again. Both ratios share one divisor, the text counted before the index exists and before the
// timed saves touch the table.
Row measure(const std::string& path, long records, int pageSize) {
    Row row;
    row.pageSize = pageSize;
    bench::fillLibrary(path, records, bench::Texts::Realistic, pageSize);
    const double text = textBytes(path);
    row.withoutIndex = fileBytes(path) / text;
    const auto build = Clock::now();
    bench::reindex(path);
    row.buildS = msSince(build) / 1000;
    row.withIndex = fileBytes(path) / text;

    const std::string table = zembrel::store::kTableName;
    // The session is local, so it is closed on return, before main() deletes the file.
    zembrel::store::LibrarySession session(path);
    row.saveMs = median(21, [&] {
        // The added record is removed within the same timing, so the figure covers both steps and
        // the table keeps its number of records for the runs that follow.
        const std::int64_t id = session.add("页面大小", "保存一条记录的时间").rowid;
        session.remove(id, "页面大小");
    });
    // The fixed seed makes every page size read the same sequence of rowids. The upper bits are
    // used because the low bits of such a generator repeat quickly. With 1000 records a shifted
    // value of 2500 gives 2500 % 1000 + 1 = 501, so rowids run from 1 to `records`, which must not
    // be 0.
    std::uint64_t state = 12345;
    row.readMs = median(201, [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto rowid = static_cast<std::int64_t>((state >> 33) % records) + 1;
        session.beginRead();
        session.readRecord(rowid);
        session.endRead();
    });
    row.listMs = median(3, [&] { zembrel::store::LoadTitles(path, table); });
    using zembrel::find::SearchFields;
    row.findCommonMs =
        median(5, [&] { zembrel::find::FindRecord(path, table, "我们", SearchFields::Texts, 0); });
    // Text meant to match nothing, so that the find cannot end early at a match.
    row.findMissingMs = median(
        5, [&] { zembrel::find::FindRecord(path, table, "无此文字zq", SearchFields::Texts, 0); });
    return row;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: page_sizes FOLDER RECORDS [PAGE_SIZE...|program]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long records = std::atol(argv[2]);
    // "program" counts only as the sole argument after RECORDS. Beside other sizes it goes through
    // atoi, becomes 0 and is measured without the limits.
    const bool program = argc == 4 && std::string(argv[3]) == "program";
    std::vector<int> pageSizes;
    for (int i = 3; i < argc && !program; ++i)
        pageSizes.push_back(std::atoi(argv[i]));
    if (program)
        pageSizes = {0};
    else if (pageSizes.empty())
        pageSizes = {4096, 8192, 16384, 32768};
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/page-sizes-" + std::to_string(records) + ".mdb";

    std::printf("%9s %6s %10s %10s %8s %8s %8s %8s %9s %9s\n", "records", "page", "no index",
                "with index", "build s", "save ms", "read ms", "list ms", "我们 ms", "missing ms");
    bool met = true;
    for (const int pageSize : pageSizes) {
        const Row row = measure(path, records, pageSize);
        std::printf("%9ld %6s %9.2fx %9.2fx %8.1f %8.2f %8.3f %8.1f %8.2f %9.2f\n", records,
                    pageSize ? std::to_string(pageSize / 1024).append(" KB").c_str() : "new",
                    row.withoutIndex, row.withIndex, row.buildS, row.saveMs, row.readMs, row.listMs,
                    row.findCommonMs, row.findMissingMs);
        // The limits are tested on the unrounded ratios: 1.254 prints as 1.25x and is still
        // MISSED.
        if (program) {
            std::printf("%-44s %7.2fx  limit 1.25x  %s\n",
                        ("file size without the find index/" + std::to_string(records)).c_str(),
                        row.withoutIndex, row.withoutIndex <= 1.25 ? "met" : "MISSED");
            std::printf("%-44s %7.2fx  limit 1.60x  %s\n",
                        ("file size with the find index/" + std::to_string(records)).c_str(),
                        row.withIndex, row.withIndex <= 1.6 ? "met" : "MISSED");
            met = met && row.withoutIndex <= 1.25 && row.withIndex <= 1.6;
        }
        // The next page size uses the same path, so nothing of this round may stay. Removing a
        // file that does not exist is no error here.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".build-ms");
    }
    return met ? 0 : 1;
}
