// A helper process for the reliability tests: runs one store operation on a
// file, optionally through the fault VFS, and prints its outcome on one line:
// "ok ...", "error <number> <text>" or "invalid <text>".
//
//   store_probe [--count | --pause-at K [--mid | --after]] create PATH
//   store_probe [...] add PATH TITLE SIZE    (a text of SIZE letters)
//   store_probe [...] del PATH TITLE         (the first record of that title)
//   store_probe [...] update PATH TITLE NEW  (renames the first record of that title)
//   store_probe [...] append PATH N SIZE     (N records of SIZE letters, one transaction)
//   store_probe [...] backup PATH            (a backup, dated now)
//   store_probe [...] restore PATH           (the oldest backup put in place)
//   store_probe [...] compact PATH           (rewritten into the layout of new files)
//   store_probe [...] index PATH             (builds or folds the find index)
//   store_probe [...] import PATH SOURCE     (the command line's import)
//   store_probe check PATH
//   store_probe hold PATH MS                 (holds an exclusive lock MS ms)
//
// --count runs through the fault VFS without faults and prints the number of
// changing calls; --pause-at stops before the K-th one (--mid: halfway through
// it when it is a write; --after: after it) and waits to be killed.
#include "fault_vfs.h"

#include "find/index.h"
#include "store/backup.h"
#include "store/bulk_records.h"
#include "store/compaction.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/command_line.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zembrel::store;
using namespace zembrel::find;
using namespace zembrel::testing;

namespace {

int usage() {
    std::fputs("usage: store_probe [--count | --pause-at K [--mid]] "
               "create|add|del|update|undo|append|undoimport|import|backup|restore|compact|check|"
               "hold ...\n",
               stderr);
    return 64;
}

int hold(const std::string& path, int ms) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("error %d %s\n", sqlite3_errcode(db), sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::printf("ok released\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    FaultPlan plan;
    bool faultVfs = false;
    bool count = false;
    while (!args.empty() && args.front().starts_with("--")) {
        if (args.front() == "--count") {
            count = true;
            faultVfs = true;
        } else if (args.front() == "--pause-at" && args.size() > 1) {
            plan.mode = FaultMode::Pause;
            plan.at = std::atoi(args[1].c_str());
            faultVfs = true;
            args.erase(args.begin());
        } else if (args.front() == "--mid") {
            plan.pauseMidWrite = true;
        } else if (args.front() == "--after") {
            plan.pauseAfterCall = true;
        } else {
            return usage();
        }
        args.erase(args.begin());
    }
    if (args.size() < 2)
        return usage();
    const std::string& command = args[0];
    const std::string& path = args[1];
    if (command == "hold" && args.size() == 3)
        return hold(path, std::atoi(args[2].c_str()));

    if (faultVfs) {
        RegisterFaultVfs();
        SetFaultPlan(plan);
    }
    const std::string name = faultVfs ? FaultUri(path) : path;
    const std::string table = kTableName;
    try {
        if (command == "create" && args.size() == 2) {
            CreateRecordFile(name);
        } else if (command == "add" && args.size() == 4) {
            OpenSession(name)->add(args[2],
                                   std::string(std::strtoul(args[3].c_str(), nullptr, 10), 'N'));
        } else if ((command == "del" && args.size() == 3) ||
                   (command == "update" && args.size() == 4)) {
            // The window's way: the session that listed the titles writes.
            const std::unique_ptr<Session> session = OpenSession(name);
            session->beginRead();
            const std::vector<TitleEntry> titles = session->allTitles();
            session->endRead();
            for (const TitleEntry& entry : titles) {
                if (entry.title != args[2])
                    continue;
                if (command == "del") {
                    session->remove(entry.rowid, entry.title);
                } else {
                    const std::optional<StoredRecord> record = session->readRecord(entry.rowid);
                    session->update(entry.rowid, *record, {args[3], record->text + "\r\n改"});
                }
                break;
            }
        } else if (command == "backup" && args.size() == 2) {
            MakeBackup(name, SystemBackupSeams());
        } else if (command == "restore" && args.size() == 2) {
            const std::vector<BackupEntry> backups = ListBackups(name);
            if (backups.empty())
                throw StoreError(SQLITE_CANTOPEN, "no backup to restore");
            RestoreBackup(name, backups.front().path, SystemBackupSeams());
        } else if (command == "compact" && args.size() == 2) {
            CompactRecordFile(name, SystemBackupSeams());
        } else if (command == "undo" && args.size() == 2) {
            OpenSession(name)->undoDelete();
        } else if (command == "undoimport" && args.size() == 2) {
            if (!OpenSession(name)->undoImport())
                throw StoreError(SQLITE_NOTFOUND, "no import to undo");
        } else if (command == "append" && args.size() == 4) {
            RecordAppender appender(name);
            const unsigned long records = std::strtoul(args[2].c_str(), nullptr, 10);
            for (unsigned long i = 0; i < records; ++i)
                appender.add("导入 " + std::to_string(i),
                             std::string(std::strtoul(args[3].c_str(), nullptr, 10), 'N'));
            appender.commit();
        } else if (command == "import" && args.size() == 3) {
            // The command line's import, its find index update included.
            std::optional<FaultVfsByDefault> faults;
            if (faultVfs)
                faults.emplace();
            std::ostringstream output;
            std::ostringstream errors;
            if (zembrel::transfer::RunImport(path, args[2], output, errors) !=
                zembrel::transfer::kExitOk)
                throw StoreError(SQLITE_ERROR, errors.str());
        } else if (command == "index" && args.size() == 2) {
            // Small steps: a build of a few records takes several transactions.
            detail::IndexOptions steps;
            steps.buildStep = 3;
            detail::UpdateFindIndexWith(name, {}, steps);
        } else if (command == "check" && args.size() == 2) {
            CheckRecordFile(name);
        } else {
            return usage();
        }
    } catch (const StoreError& e) {
        std::printf("error %d %s\n", e.code(), e.text().c_str());
        return 1;
    } catch (const InvalidRecord& e) {
        std::printf("invalid %s\n", e.what());
        return 2;
    }
    if (count)
        std::printf("ok calls %d\n", FaultCallsSeen());
    else
        std::printf("ok\n");
    return 0;
}
