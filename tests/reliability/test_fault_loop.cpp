// Every write operation under a fault at every point where it changes the disk:
// each run must end with an intact file holding exactly the state before the
// operation (when it reported an error) or after it (when it succeeded), and a
// retry without faults must reach the state after it exactly once.
#include "fault_vfs.h"
#include "file_state.h"
#include "find_merges.h"

#include "find/index.h"
#include "store/backup.h"
#include "store/bulk_records.h"
#include "store/compaction.h"
#include "store/database_file.h"
#include "store/history.h"
#include "store/record_file_builder.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"
#include "tests/support/find_checks.h"
#include "transfer/command_line.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

using namespace zembrel::store;
using namespace zembrel::find;
using namespace zembrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kTable = kTableName;

struct Scenario {
    std::string name;
    std::function<void(const std::string& path)> prepare; // builds the state before
    std::function<void(const std::string& dbName)> operation;
    bool crashInProcess = true; // false: code outside the engine runs on after a crash
    // Names beside the record file that the operation may leave (a folder it keeps).
    std::vector<std::string> alsoBeside = {};
    // A further check after every run and retry: what is wrong, or empty.
    std::function<QString(const std::string& path, const FileState& before, const FileState& after)>
        verify = {};
    // After a fault-free run: the find index must be usable (for the
    // operations that build or fold it).
    bool indexUsableAfter = false;
    // How many of the crash seeds to run at each point, all when negative:
    // fewer for an operation whose parts have loops of their own.
    int crashSeeds = -1;
};

// What is wrong with the find index of the file at `path`: a usable index
// must agree with the table (an unusable one is rebuilt before it is used).
QString indexTrouble(const std::string& path, bool mustBeUsable) {
    if (!fs::exists(path))
        return {};
    try {
        const std::string disagreement = zembrel::testing::FindIndexDisagreement(path);
        if (!disagreement.empty())
            return QString::fromStdString("the find index disagrees: " + disagreement);
        if (mustBeUsable && !InspectFindIndex(path).usable)
            return "the find index is not usable";
    } catch (const std::exception& e) {
        return QString("the find index cannot be inspected: ") + e.what();
    }
    return {};
}

struct Figures {
    int points = 0;
    int runs = 0;
    int violations = 0;
    int crashesBefore = 0; // crashes after which a restart finds the state before
    int crashesAfter = 0;
    std::map<int, int> errorCodes; // reported StoreError codes and how often
    QStringList examples;
};

class FaultLoop {
public:
    FaultLoop(const Scenario& scenario, const std::string& folder)
        : scenario_(scenario), folder_(folder), path_(DatabaseFile(folder)) {}

    // Runs the operation once without faults: the states before and after and
    // the number of fault points.
    int measure() {
        reset();
        before_ = stateOfACopy();
        SetFaultPlan({FaultMode::Off});
        scenario_.operation(FaultUri(path_));
        const int points = FaultCallsSeen();
        after_ = ReadFileState(path_);
        return points;
    }

    void run(const FaultPlan& plan, Figures& figures) {
        ++figures.runs;
        reset();
        SetFaultPlan(plan);
        bool failed = false;
        QString trouble;
        try {
            scenario_.operation(FaultUri(path_));
        } catch (const StoreError& e) {
            failed = true;
            ++figures.errorCodes[e.code()];
            if (e.code() == 0 || e.text().empty())
                trouble = "an error without number or text";
            else if (plan.mode == FaultMode::DiskFull && e.code() != SQLITE_FULL)
                trouble = QString("a full disk reported as %1").arg(e.code());
            else if (plan.mode == FaultMode::IoError && e.code() != SQLITE_IOERR)
                trouble = QString("an I/O error reported as %1").arg(e.code());
        } catch (const std::exception& e) {
            failed = true;
            trouble = QString("an unexpected exception: ") + e.what();
        }
        SetFaultPlan({FaultMode::Off});

        const FileState state = ReadFileState(path_);
        if (plan.mode == FaultMode::Crash) {
            if (state != before_ && state != after_)
                trouble = "after the crash neither the state before nor after";
            ++(state == after_ ? figures.crashesAfter : figures.crashesBefore);
        } else if (failed && state != before_) {
            trouble = "an error, but not the state before";
        } else if (!failed && state != after_) {
            trouble = "success, but not the state after";
        }
        if (trouble.isEmpty() && !leftoversOk(true))
            trouble = "files left beside the record file";
        if (trouble.isEmpty())
            trouble = indexTrouble(path_, !failed && plan.mode != FaultMode::Crash &&
                                              scenario_.indexUsableAfter);
        if (trouble.isEmpty() && scenario_.verify)
            trouble = scenario_.verify(path_, before_, after_);
        if (trouble.isEmpty() && state == before_) {
            try {
                scenario_.operation(FaultUri(path_));
                if (ReadFileState(path_) != after_)
                    trouble = "the retry did not reach the state after";
                else if (const QString index = indexTrouble(path_, scenario_.indexUsableAfter);
                         !index.isEmpty())
                    trouble = "after the retry " + index;
                else if (!leftoversOk(false))
                    trouble = "files left beside the record file after the retry";
                else if (scenario_.verify)
                    trouble = scenario_.verify(path_, before_, after_);
            } catch (const std::exception& e) {
                trouble = QString("the retry failed: ") + e.what();
            }
        }
        if (!trouble.isEmpty()) {
            ++figures.violations;
            if (figures.examples.size() < 5)
                figures.examples << QString("%1, mode %2 at %3%4 seed %5: %6; file %7")
                                        .arg(QString::fromStdString(scenario_.name))
                                        .arg(int(plan.mode))
                                        .arg(plan.at)
                                        .arg(plan.persistent ? " persistent" : "")
                                        .arg(plan.crashSeed)
                                        .arg(trouble)
                                        .arg(QString::fromStdString(Describe(state)));
        }
    }

private:
    // What a restart would find, read from a copy of the folder so that a
    // prepared interrupted write stays in place for the operation.
    FileState stateOfACopy() const {
        const fs::path copy = fs::path(folder_ + ".copy");
        fs::remove_all(copy);
        fs::copy(folder_, copy);
        const FileState state = ReadFileState(DatabaseFile(copy.string()));
        fs::remove_all(copy);
        return state;
    }

    void reset() {
        for (const auto& entry : fs::directory_iterator(folder_))
            fs::remove_all(entry.path());
        scenario_.prepare(path_);
    }

    // Beside the record file only its journal may stay, where a failing or
    // crashing engine could not delete it (the next write reuses it, the next
    // open rolls it back when it is hot). A half-built new file never stays.
    bool leftoversOk(bool journalAllowed) const {
        for (const std::string& entry : FolderEntries(folder_)) {
            if (entry != kFileName &&
                !(journalAllowed && entry == std::string(kFileName) + "-journal") &&
                std::find(scenario_.alsoBeside.begin(), scenario_.alsoBeside.end(), entry) ==
                    scenario_.alsoBeside.end())
                return false;
        }
        return true;
    }

    const Scenario& scenario_;
    std::string folder_;
    std::string path_;
    FileState before_;
    FileState after_;
};

Figures runEveryFault(const Scenario& scenario, const std::string& folder,
                      const std::vector<unsigned>& crashSeeds) {
    FaultLoop loop(scenario, folder);
    Figures figures;
    figures.points = loop.measure();
    for (int k = 1; k <= figures.points; ++k) {
        for (const FaultMode mode : {FaultMode::IoError, FaultMode::DiskFull}) {
            for (const bool persistent : {false, true})
                loop.run({mode, k, persistent}, figures);
        }
        if (scenario.crashInProcess) {
            const std::size_t seeds =
                scenario.crashSeeds < 0
                    ? crashSeeds.size()
                    : std::min(crashSeeds.size(), static_cast<std::size_t>(scenario.crashSeeds));
            for (std::size_t i = 0; i < seeds; ++i)
                loop.run({FaultMode::Crash, k, false, crashSeeds[i]}, figures);
        }
    }
    QString codes;
    for (const auto& [code, count] : figures.errorCodes)
        codes += QString(" %1×%2").arg(code).arg(count);
    qInfo("%s: %d fault points, %d runs, %d violations; errors reported:%s; crashes restarting "
          "before/after: %d/%d",
          scenario.name.c_str(), figures.points, figures.runs, figures.violations,
          qPrintable(codes), figures.crashesBefore, figures.crashesAfter);
    for (const QString& example : figures.examples)
        qInfo("  %s", qPrintable(example));
    return figures;
}

const std::vector<unsigned> kCrashSeeds = {0, 1, 2, 3, 4, 5, 6, 7};

// A record file with a few records, one of them spanning several pages.
void recordsFile(const std::string& path) {
    CreateRecordFile(path);
    AddRecord(path, kTable, "短", "短文本");
    AddRecord(path, kTable, "长", std::string(30000, 'L'));
    AddRecord(path, kTable, "第三", "第三条\r\n");
}

std::int64_t rowidOf(const std::string& path, const std::string& title) {
    for (const TitleEntry& entry : LoadTitles(path, kTable)) {
        if (entry.title == title)
            return entry.rowid;
    }
    return -1;
}

// The record's text saved over once, so that it has a version.
void savedOver(const std::string& path, const std::string& title) {
    const auto session = OpenSession(path);
    const std::int64_t id = rowidOf(path, title);
    session->update(id, *session->readRecord(id), {title, "改过"});
}

// A JSON export for the command line's import, written once.
const std::string& importSource() {
    static const QTemporaryDir folder;
    static const std::string path = [] {
        const std::string made = folder.filePath("import.json").toStdString();
        WriteImportSource(made);
        return made;
    }();
    return path;
}

// The command line's import, throwing the engine's code that its message
// names ("记录文件出错（13）：…") when it fails.
void importThroughCommandLine(const std::string& name) {
    const FaultVfsByDefault faults;
    std::ostringstream output;
    std::ostringstream errors;
    if (zembrel::transfer::RunImport(PathOfFaultUri(name), importSource(), output, errors) ==
        zembrel::transfer::kExitOk)
        return;
    const std::string said = errors.str();
    const std::string before = "（";
    const std::size_t at = said.find(before);
    throw StoreError(at == std::string::npos ? SQLITE_ERROR
                                             : std::atoi(said.c_str() + at + before.size()),
                     said);
}

// The records file with 12 records imported, one spanning several overflow
// pages; one of them edited since, one deleted.
void importedFile(const std::string& path) {
    recordsFile(path);
    RecordAppender appender(path);
    for (int i = 0; i < 12; ++i)
        appender.add("导入 " + std::to_string(i), std::string(i == 7 ? 20000 : 900, 'I'));
    appender.commit();
    const auto session = OpenSession(path);
    const std::int64_t edited = rowidOf(path, "导入 3");
    session->update(edited, *session->readRecord(edited), {"改过", "改过的文本"});
    session->remove(rowidOf(path, "导入 5"), "导入 5");
}

// A record file with the interrupted delete of the long record: its journal
// is hot, so the next open rolls it back.
void interruptedDeleteFile(const std::string& path) {
    static int lastCall = 0;
    auto deleteLong = [](const std::string& name) {
        OpenSession(name)->remove(rowidOf(name, "长"), "长");
    };
    if (lastCall == 0) {
        recordsFile(path);
        SetFaultPlan({FaultMode::Off});
        deleteLong(FaultUri(path));
        lastCall = FaultCallsSeen();
        fs::remove(path);
    }
    recordsFile(path);
    SetFaultPlan({FaultMode::Crash, lastCall}); // the journal's deletion commits
    try {
        deleteLong(FaultUri(path));
    } catch (const StoreError&) {
    }
    SetFaultPlan({FaultMode::Off});
}

// A record file whose find index is complete but for records another tool
// added and changed since.
void writtenElsewhereFile(const std::string& path) {
    recordsFile(path);
    UpdateFindIndex(path);
    RawExec(path, R"(INSERT INTO "Zembrel" VALUES ('别处', '别处写的记录');
                     UPDATE "Zembrel" SET "附注" = '改过的' WHERE "程序名称" = '短')");
}

// The clock of the backup scenarios: a backup made the day before (or that
// morning), the operation today.
BackupSeams seamsOnDay(int day, int hour = 9) {
    BackupSeams seams;
    seams.now = [day, hour] {
        using namespace std::chrono;
        return LocalTime{local_days{2026y / November / 2}.time_since_epoch() + days(day) +
                         hours(hour)};
    };
    seams.freeBytes = [](const std::string&) { return std::optional<std::uintmax_t>(); };
    return seams;
}

const std::string kBackupFolder = std::string(kFileName) + ".backups";

// The backup made before the operation (at `madeBefore`) is still there
// holding `prior`; every other file under a backup name is whole and holds one
// of `states`; no unfinished copy stays.
QString backupsAreGood(const std::string& path, const std::vector<std::string>& prior,
                       const std::vector<const FileState*>& states,
                       LocalTime madeBefore = seamsOnDay(-1).now()) {
    const std::vector<BackupEntry> backups = ListBackups(path);
    if (backups.empty() || backups.front().time != madeBefore)
        return "the backup made before is gone";
    const FileState first = ReadFileState(backups.front().path);
    if (first.integrity != "ok" || first.rows != prior)
        return QString("the backup made before changed: %1")
            .arg(QString::fromStdString(Describe(first)));
    for (const BackupEntry& backup : std::vector(backups.begin() + 1, backups.end())) {
        const FileState state = ReadFileState(backup.path);
        if (state.integrity != "ok")
            return QString("a damaged backup: %1").arg(QString::fromStdString(state.integrity));
        if (std::none_of(states.begin(), states.end(),
                         [&](const FileState* s) { return s->rows == state.rows; }))
            return QString("a backup of neither state: %1")
                .arg(QString::fromStdString(Describe(state)));
    }
    for (const std::string& entry : FolderEntries(BackupFolder(path))) {
        if (entry.find(".partial-") != std::string::npos)
            return QString("an unfinished copy stayed: %1").arg(entry.c_str());
    }
    return {};
}

// The record file with a backup of it made the day before, and a record added since.
void backedUpFile(const std::string& path) {
    recordsFile(path);
    MakeBackup(path, seamsOnDay(-1));
    AddRecord(path, kTable, "后来", std::string(5000, 'A'));
}

// The record file with the day's first backup made that morning, one made
// after 50 changes since, and a record added after each.
void backedUpThatMorning(const std::string& path) {
    recordsFile(path);
    MakeBackup(path, seamsOnDay(0, 7));
    AddRecord(path, kTable, "上午", std::string(3000, 'M'));
    MakeBackup(path, seamsOnDay(0, 8));
    AddRecord(path, kTable, "后来", std::string(5000, 'A'));
}

// After a backup or a restore on the day of backedUpThatMorning: the day's
// first is there holding what it held, every other backup holds the file as
// it was then or before the operation.
QString theMorningStays(const std::string& path, const FileState& before) {
    FileState atEight = before;
    atEight.rows.pop_back();
    return backupsAreGood(path, std::vector(before.rows.begin(), before.rows.end() - 2),
                          {&before, &atEight}, seamsOnDay(0, 7).now());
}

// An add as careless code would write it: no journal, no sync.
void journalLessAdd(const std::string& dbName) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(dbName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db,
                          "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN; "
                          "INSERT INTO \"Zembrel\" VALUES ('新记录', printf('%.12000c', 'N')); "
                          "COMMIT",
                          nullptr, nullptr, nullptr);
    const std::string text = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw StoreError(rc, text);
}

// A file in the pages of before, with free pages: the backup, the
// copy beside it with its find index built anew, the check, the
// rename; the records are the same before and after.
Scenario compactScenario() {
    return {"compact",
            [](const std::string& path) {
                // Made once, then copied: the loop prepares it for every run.
                static const QTemporaryDir made;
                const std::string model = DatabaseFile(made.path().toStdString());
                if (!fs::exists(model)) {
                    recordsFile(model);
                    RawExec(model, R"(DELETE FROM "Zembrel" WHERE rowid = 2;
                                   PRAGMA page_size = 4096; VACUUM)");
                    UpdateFindIndex(model);
                    MakeBackup(model, seamsOnDay(-1));
                    AddRecord(model, kTable, "后来", std::string(5000, 'A'));
                }
                fs::copy(made.path().toStdString(), fs::path(path).parent_path(),
                         fs::copy_options::recursive);
            },
            [](const std::string& name) { CompactRecordFile(name, seamsOnDay(0)); },
            true,
            {kBackupFolder},
            [](const std::string& path, const FileState& before, const FileState&) {
                return backupsAreGood(path, std::vector(before.rows.begin(), before.rows.end() - 1),
                                      {&before});
            },
            true,
            2};
}

// ZEMBREL_FAULT_SHARD="K/N" runs the scenarios whose index is K modulo N (the
// find index's list counted from the last shard, and the check of the loop
// itself in shard 0); unset, all of them.
struct Shard {
    int index = 0;
    int count = 1;
};

Shard ThisShard() {
    const QByteArray value = qgetenv("ZEMBREL_FAULT_SHARD");
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return {};
    const int index = value.left(slash).toInt();
    const int count = value.mid(slash + 1).toInt();
    return count > 0 && index >= 0 && index < count ? Shard{index, count} : Shard{};
}

// The write operations, as the window runs them: through a session. A new
// write joins the loop with one entry here.
const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        // Linking the built file into place happens outside the engine; a real
        // process crash there is covered by the crash test with real processes.
        {"create", [](const std::string&) {},
         [](const std::string& name) { CreateRecordFile(name); }, false},
        // A file built from an old file's records: it appears complete with
        // its seed record added, or not at all.
        {"build from old records", [](const std::string&) {},
         [](const std::string& name) {
             RecordFileBuilder builder(name);
             builder.append("短", "短文本");
             builder.append("长", std::string(30000, 'L'));
             builder.append(std::string(300, 'T'), "标题超长\r\n");
             builder.commit();
         },
         false},
        {"session add", recordsFile,
         [](const std::string& name) {
             OpenSession(name)->add("新记录", std::string(12000, 'N') + "😀");
         }},
        {"session add into freed pages",
         [](const std::string& path) {
             recordsFile(path);
             DelRecord(path, kTable, rowidOf(path, "长"), "长");
         },
         [](const std::string& name) {
             OpenSession(name)->add("新记录", std::string(12000, 'N') + "😀");
         }},
        {"session update", recordsFile,
         [](const std::string& name) {
             const std::int64_t id = rowidOf(name, "长");
             if (id < 0)
                 return; // already renamed: the retry finds nothing to do
             OpenSession(name)->update(id, {"长", std::string(30000, 'L')},
                                       {"改名", std::string(20000, 'M') + "\r\n"});
         }},
        {"session delete", recordsFile,
         [](const std::string& name) {
             const std::int64_t id = rowidOf(name, "长");
             if (id < 0)
                 return; // already deleted: the retry finds nothing to do
             OpenSession(name)->remove(id, "长");
         }},
        {"session undo delete",
         [](const std::string& path) {
             recordsFile(path);
             savedOver(path, "长");
             OpenSession(path)->remove(rowidOf(path, "长"), "长");
         },
         [](const std::string& name) { OpenSession(name)->undoDelete(); }},
        // The freed last rowid taken by a new record: the record comes back at
        // the end.
        {"session undo delete into a taken rowid",
         [](const std::string& path) {
             recordsFile(path);
             const auto session = OpenSession(path);
             session->remove(rowidOf(path, "第三"), "第三");
             session->add("新记录", "占用");
         },
         [](const std::string& name) { OpenSession(name)->undoDelete(); }},
        {"session purge trash",
         [](const std::string& path) {
             recordsFile(path);
             savedOver(path, "长");
             const auto session = OpenSession(path);
             session->remove(rowidOf(path, "长"), "长");
             session->remove(rowidOf(path, "短"), "短");
         },
         [](const std::string& name) {
             const auto session = OpenSession(name);
             std::vector<std::int64_t> ids;
             for (const TrashEntry& entry : session->trashEntries(0))
                 ids.push_back(entry.id);
             session->purge(ids);
         }},
        // The first write after a compaction rebuilds the title copy in its
        // own transaction.
        {"session add after a compaction",
         [](const std::string& path) {
             recordsFile(path);
             RawExec(path, R"(DELETE FROM "Zembrel" WHERE rowid = 2; VACUUM)");
         },
         [](const std::string& name) { OpenSession(name)->add("新记录", "压缩以后"); }},
        // An import: many records in one transaction, one of them spanning
        // many overflow pages.
        {"import appending in one transaction", recordsFile,
         [](const std::string& name) {
             RecordAppender appender(name);
             for (int i = 0; i < 40; ++i)
                 appender.add("导入 " + std::to_string(i), std::string(i == 7 ? 70000 : 900, 'I'));
             appender.commit();
         }},
        // The command line's import: its transaction, then the find index's
        // fold of what it added in one of its own.
        {"command-line import with its find index", recordsFile, importThroughCommandLine},
        // The import's records, one of them spanning several overflow pages,
        // one edited since and one deleted, all moved into the trash at once.
        {"session undo import", importedFile,
         [](const std::string& name) { OpenSession(name)->undoImport(); }},
        // A new record in the rowid that the import's deleted last record
        // freed: the import's span ends before it.
        {"session add into the freed end of an import",
         [](const std::string& path) {
             importedFile(path);
             OpenSession(path)->remove(rowidOf(path, "导入 11"), "导入 11");
         },
         [](const std::string& name) { OpenSession(name)->add("新记录", "占用"); }},
        // The start after a crash: the roll-back itself must be safe against
        // every fault, and leaves the state before the delete.
        {"open rolling back an interrupted delete", interruptedDeleteFile,
         [](const std::string& name) { OpenSession(name); }},
        {"backup",
         backedUpFile,
         [](const std::string& name) { MakeBackup(name, seamsOnDay(0)); },
         true,
         {kBackupFolder},
         [](const std::string& path, const FileState& before, const FileState&) {
             // The backup before holds every record but the one added since.
             const std::vector<std::string> prior(before.rows.begin(), before.rows.end() - 1);
             return backupsAreGood(path, prior, {&before});
         }},
        {"restore a backup",
         backedUpFile,
         [](const std::string& name) {
             RestoreBackup(name, ListBackups(name).front().path, seamsOnDay(0));
         },
         true,
         {kBackupFolder},
         [](const std::string& path, const FileState& before, const FileState& after) {
             return backupsAreGood(path, after.rows, {&before});
         }},
        compactScenario(),
        // Within one day the first backup stays beside the newest, a restore
        // keeps the file under a name of its own, and neither replaces one.
        {"backup on a day of backups",
         backedUpThatMorning,
         [](const std::string& name) { MakeBackup(name, seamsOnDay(0, 10)); },
         true,
         {kBackupFolder},
         [](const std::string& path, const FileState& before, const FileState&) {
             return theMorningStays(path, before);
         }},
        {"restore the day's first backup",
         backedUpThatMorning,
         [](const std::string& name) {
             RestoreBackup(name, ListBackups(name).front().path, seamsOnDay(0, 11));
         },
         true,
         {kBackupFolder},
         [](const std::string& path, const FileState& before, const FileState&) {
             return theMorningStays(path, before);
         }},
    };
    return all;
}

// The history's writes beside a save in place.
const std::vector<Scenario>& historyScenarios() {
    static const std::vector<Scenario> all = {
        // A save over a record with versions: the one it keeps, and the
        // older ones the thinning drops, in its transaction.
        {"session update keeping a version",
         [](const std::string& path) {
             recordsFile(path);
             std::int64_t now = 1700000000;
             SetClockForTesting([&now] { return now; });
             const auto session = OpenSession(path);
             const std::int64_t id = rowidOf(path, "短");
             for (const char* text : {"一", "二", "三"}) {
                 now += 86400 / 2;
                 session->update(id, *session->readRecord(id), {"短", text});
             }
             SetClockForTesting({});
         },
         [](const std::string& name) {
             const std::int64_t id = rowidOf(name, "短");
             OpenSession(name)->update(id, {"短", "三"}, {"短", std::string(100, 'V')});
         }},
        // A file made before the history: the first save adds its tables.
        {"session update adding the history",
         [](const std::string& path) {
             recordsFile(path);
             RawExec(path, R"(DROP TABLE "ZembrelHistory"; DROP TABLE "ZembrelStamps")");
         },
         [](const std::string& name) {
             const std::int64_t id = rowidOf(name, "长");
             if (id < 0)
                 return;
             OpenSession(name)->update(id, {"长", std::string(30000, 'L')}, {"改名", "新的"});
         }},
    };
    return all;
}

// The find index's own writes: each leaves the index agreeing with the table
// or detectably unusable (then rebuilt), and changes no record.
const std::vector<Scenario>& indexScenarios() {
    static const std::vector<Scenario> all = {
        // The find index of a file made without it: built in several
        // transactions.
        {"find index build in steps",
         [](const std::string& path) {
             recordsFile(path);
             RawExec(path, R"(DROP TABLE "ZembrelFindPostings")");
         },
         [](const std::string& name) {
             detail::IndexOptions steps;
             steps.buildStep = 3;
             detail::UpdateFindIndexWith(name, {}, steps);
         },
         true,
         {},
         {},
         true},
        // A file made before the trash: the first delete adds the table, and
        // the index follows that change of the schema in the same transaction;
        // a fault there only leaves it unusable (the write itself succeeds).
        {"session delete adding the trash beside the find index",
         [](const std::string& path) {
             recordsFile(path);
             RawExec(path, R"(DROP TABLE "ZembrelTrash")");
             UpdateFindIndex(path);
         },
         [](const std::string& name) {
             const std::int64_t id = rowidOf(name, "长");
             if (id < 0)
                 return; // already deleted: the retry finds nothing to do
             OpenSession(name)->remove(id, "长");
         },
         true,
         {},
         {},
         false},
        {"find index fold of records other tools wrote",
         writtenElsewhereFile,
         [](const std::string& name) { UpdateFindIndex(name); },
         true,
         {},
         {},
         true},
        // A save folds its record and makes a step of the index's merges: the
        // one step of a merge it begins, or one in the middle of a longer one.
        {"session save beginning and ending a find index merge",
         [](const std::string& path) { MergingFile(path, MergeStep::Last); },
         [](const std::string& name) { OpenSession(name)->add("合并", "合并时保存的记录"); },
         true,
         {},
         {},
         true},
        {"session save in the middle of a find index merge",
         [](const std::string& path) { MergingFile(path, MergeStep::Middle); },
         [](const std::string& name) { OpenSession(name)->add("合并", "合并时保存的记录"); },
         true,
         {},
         {},
         true},
        // The fold inside a find is a speed-up: its failures are not the
        // find's, and it finds the same either way.
        {"find folding records other tools wrote", writtenElsewhereFile,
         [](const std::string& name) {
             detail::IndexOptions options;
             options.foldAt = 1;
             const auto found = detail::FindRecordIndexed(name, kTable, "改过", SearchFields::Texts,
                                                          0, {}, nullptr, options);
             if (!found || !*found)
                 throw std::runtime_error("the record was not found");
         }},
    };
    return all;
}

} // namespace

class TestFaultLoop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterFaultVfs(); }

    void everyFaultLeavesBeforeOrAfter_data() { addRows(scenarios(), false); }
    void everyFaultLeavesBeforeOrAfter() { runRow(scenarios()); }
    void everyFaultLeavesTheHistoryBeforeOrAfter_data() { addRows(historyScenarios(), false); }
    void everyFaultLeavesTheHistoryBeforeOrAfter() { runRow(historyScenarios()); }
    void everyFaultLeavesTheFindIndexRightOrUnusable_data() { addRows(indexScenarios(), true); }
    void everyFaultLeavesTheFindIndexRightOrUnusable() { runRow(indexScenarios()); }
    void theLoopCatchesAJournalLessWriter();

private:
    static void addRows(const std::vector<Scenario>& list, bool fromTheLast);
    static void runRow(const std::vector<Scenario>& list);
};

// The rows of `list` in this shard: counted from the first shard, or from the
// last (`fromTheLast`), so that two lists share the shards evenly.
void TestFaultLoop::addRows(const std::vector<Scenario>& list, bool fromTheLast) {
    QTest::addColumn<int>("scenario");
    const Shard shard = ThisShard();
    bool any = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int at = static_cast<int>(i) % shard.count;
        if ((fromTheLast ? shard.count - 1 - at : at) != shard.index)
            continue;
        QTest::newRow(list[i].name.c_str()) << static_cast<int>(i);
        any = true;
    }
    if (!any)
        QSKIP("no scenario of this list in this shard");
}

void TestFaultLoop::runRow(const std::vector<Scenario>& list) {
    QFETCH(int, scenario);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Figures figures = runEveryFault(list[static_cast<std::size_t>(scenario)],
                                          dir.path().toStdString(), kCrashSeeds);
    QVERIFY(figures.points > 0);
    QVERIFY2(figures.violations == 0, qPrintable(figures.examples.join("\n")));
}

void TestFaultLoop::theLoopCatchesAJournalLessWriter() {
    if (ThisShard().index != 0)
        QSKIP("run in the first shard");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Scenario scenario;
    scenario.name = "journal-less add";
    scenario.prepare = recordsFile;
    scenario.operation = journalLessAdd;
    const Figures figures = runEveryFault(scenario, dir.path().toStdString(), kCrashSeeds);
    QVERIFY(figures.points > 0);
    QVERIFY2(figures.violations > 0, "the loop let a writer without a journal pass");
}

QTEST_GUILESS_MAIN(TestFaultLoop)
#include "test_fault_loop.moc"
