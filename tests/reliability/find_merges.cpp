/*
 * Builds record files whose find index stands just before a chosen merge step. MergingFile keeps
 * one finished file per step and copies it out; on the first request, make saves records through a
 * session until due, reading the segment table over a connection of its own, says the next save
 * will take that step.
 */
#include "find_merges.h"

#include "find/index.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace zembrel::testing {
namespace {

namespace fs = std::filesystem;

// Gives -1 when the query yields no row or cannot run, a value no count can have.
std::int64_t scalar(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const std::int64_t value =
        sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

bool due(const std::string& path, MergeStep step) {
    const std::int64_t idleFirstTier = scalar(
        path,
        R"(SELECT count(*) FROM "ZembrelFindSegments" WHERE tier = 0 AND target IS NULL AND step IS NULL)");
    const std::int64_t underWay =
        scalar(path, R"(SELECT count(*) FROM "ZembrelFindSegments" WHERE step IS NOT NULL)");
    // Seven idle segments and no merge under way: the next save's segment is the one that sets off
    // the merge.
    if (step == MergeStep::Last)
        return idleFirstTier == 7 && underWay == 0;
    const std::int64_t middle = scalar(
        path,
        R"(SELECT count(*) FROM "ZembrelFindSegments" WHERE tier = 2 AND step BETWEEN 1 AND 6)");
    // Fewer than seven idle ones, so the next save does not also bring the first tier to its
    // merge; the only merge under way must be the tier-2 one, at step 1 to 6.
    return idleFirstTier < 7 && underWay == 1 && middle == 1;
}

void make(const std::string& path, MergeStep step) {
    store::CreateRecordFile(path);
    store::AddRecord(path, store::kTableName, "短", "短文本");
    store::AddRecord(path, store::kTableName, "长", std::string(3000, 'L'));
    find::UpdateFindIndex(path);
    const std::unique_ptr<store::Session> session = store::OpenSession(path);
    // Checked before each save, so the loop stops with the wanted step still to come. Saves 0 to
    // 400 may run; after those 401 it gives up.
    for (int save = 0; !due(path, step); ++save) {
        if (save > 400)
            throw std::runtime_error("the find index's merges never came to the step asked for");
        session->add("存" + std::to_string(save), "保存的第" + std::to_string(save) + "条 text");
    }
}

// The files made, removed when the process ends.
struct Made {
    // The process id keeps test processes running side by side out of each other's files.
    fs::path folder = fs::temp_directory_path() / ("zembrel-merging-" + std::to_string(getpid()));
    std::map<MergeStep, std::string> files;
    ~Made() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

} // namespace

void MergingFile(const std::string& path, MergeStep step) {
    static Made made;
    auto found = made.files.find(step);
    if (found == made.files.end()) {
        fs::create_directories(made.folder);
        const std::string file =
            (made.folder / (step == MergeStep::Last ? "last.mdb" : "middle.mdb")).string();
        // Clears a leftover, such as one from a make that threw: the map gets its entry only after
        // make succeeds, so a later call starts afresh.
        fs::remove(file);
        make(file, step);
        found = made.files.emplace(step, file).first;
    }
    // The session that make opened is closed by now, and each caller gets its own copy, so changes
    // to it leave the kept file as it was.
    fs::copy_file(found->second, path, fs::copy_options::overwrite_existing);
}

} // namespace zembrel::testing
