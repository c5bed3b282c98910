// Real processes killed with SIGKILL while they create the record file, add a
// record, update one or delete one through the session, back the file up,
// restore a backup, import many records in one transaction, undo such an
// import or build the find index, at every call that changes the disk (before
// the call, halfway through each write and after the call): the next open
// finds an intact file with the state before or after the operation, every
// file under a backup name is a whole copy, and a find index agrees with the
// table or is unusable (and is then rebuilt).
#include "file_state.h"
#include "find_merges.h"
#include "probe.h"

#include "find/index.h"
#include "store/backup.h"
#include "store/bulk_records.h"
#include "store/compaction.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "tests/support/find_checks.h"
#include "upgrade/file_kind.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <filesystem>

using namespace zembrel;
using namespace zembrel::store;
using namespace zembrel::find;
using namespace zembrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kTable = kTableName;

void recordsFile(const std::string& path) {
    CreateRecordFile(path);
    AddRecord(path, kTable, "短", "短文本");
    AddRecord(path, kTable, "长", std::string(30000, 'L'));
    AddRecord(path, kTable, "第三", "第三条\r\n");
}

// What is wrong with the find index: a usable one must agree with the table.
QString indexTrouble(const std::string& path) {
    if (!fs::exists(path))
        return {};
    const std::string disagreement = zembrel::testing::FindIndexDisagreement(path);
    return disagreement.empty() ? QString() : QString::fromStdString(disagreement);
}

// A record file with an older backup of it: the records file, backed up (on
// a day long past, or today as the probe's operation), then one record more.
void backedUpFile(const std::string& path, bool today) {
    recordsFile(path);
    BackupSeams seams = SystemBackupSeams();
    if (!today)
        seams.now = [] {
            using namespace std::chrono;
            return LocalTime{local_days{2026y / November / 1}.time_since_epoch() + hours(9)};
        };
    MakeBackup(path, seams);
    AddRecord(path, kTable, "后来", std::string(5000, 'A'));
}

// What is wrong with the backups after a kill: a file under a backup name that
// is not whole or holds neither state, or the older backup gone or changed.
QString backupTrouble(const std::string& path, const FileState& older,
                      const std::vector<const FileState*>& states) {
    const std::vector<BackupEntry> backups = ListBackups(path);
    if (backups.empty() || ReadFileState(backups.front().path) != older)
        return "the older backup is gone or changed";
    for (const BackupEntry& backup : backups) {
        const FileState state = ReadFileState(backup.path);
        if (state.integrity != "ok")
            return QString("a damaged backup: %1").arg(QString::fromStdString(state.integrity));
        if (state != older && std::none_of(states.begin(), states.end(),
                                           [&](const FileState* s) { return *s == state; }))
            return QString("a backup of neither state: %1")
                .arg(QString::fromStdString(Describe(state)));
    }
    return {};
}

QByteArray hashOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs the upgrade probe to its end; its one-line answer.
QString upgradeToTheEnd(const std::string& path) {
    QProcess probe;
    probe.start(QStringLiteral(UPGRADE_PROBE_PATH), {QString::fromStdString(path)});
    probe.waitForFinished(120000);
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

// ZEMBREL_KILL_SHARD="K/N" kills at the points whose number is K modulo N;
// unset, at all of them.
struct KillShard {
    int index = 0;
    int count = 1;
};

KillShard thisKillShard() {
    const QByteArray value = qgetenv("ZEMBREL_KILL_SHARD");
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return {};
    const int index = value.left(slash).toInt();
    const int count = value.mid(slash + 1).toInt();
    return count > 0 && index >= 0 && index < count ? KillShard{index, count} : KillShard{};
}

} // namespace

class TestCrashProcesses : public QObject {
    Q_OBJECT

private slots:
    void killedAnywhereLeavesBeforeOrAfter_data();
    void killedAnywhereLeavesBeforeOrAfter() { killAtEveryPoint(); }
    // Backups and imports, and the find index's writes, apart (see
    // CMakeLists.txt).
    void killedCopyingOrImportingLeavesBeforeOrAfter_data();
    void killedCopyingOrImportingLeavesBeforeOrAfter() { killAtEveryPoint(); }
    void killedKeepingTheFindIndexLeavesBeforeOrAfter_data();
    void killedKeepingTheFindIndexLeavesBeforeOrAfter() { killAtEveryPoint(); }
    void killedDuringAnUpgradeLeavesOldOrNew();

private:
    static void addColumns();
    static void killAtEveryPoint();
};

void TestCrashProcesses::addColumns() {
    QTest::addColumn<QStringList>("command");  // the probe's command; "%1" is the path
    QTest::addColumn<QString>("deletedFirst"); // a record moved into the trash beforehand
    QTest::addColumn<int>("importedFirst");    // records imported beforehand
    QTest::addColumn<QString>("index");        // how the find index stands before
    QTest::addColumn<bool>("backedUpToday");   // the older backup made the same day
}

void TestCrashProcesses::killedAnywhereLeavesBeforeOrAfter_data() {
    addColumns();
    QTest::newRow("create the file")
        << QStringList{"create", "%1"} << QString() << 0 << QString() << false;
    QTest::newRow("add a record") << QStringList{"add", "%1", "新记录", "12000"} << QString() << 0
                                  << QString() << false;
    QTest::newRow("delete a record")
        << QStringList{"del", "%1", "长"} << QString() << 0 << QString() << false;
    QTest::newRow("update a record")
        << QStringList{"update", "%1", "长", "改名"} << QString() << 0 << QString() << false;
    QTest::newRow("undo a delete")
        << QStringList{"undo", "%1"} << QStringLiteral("长") << 0 << QString() << false;
}

void TestCrashProcesses::killedCopyingOrImportingLeavesBeforeOrAfter_data() {
    addColumns();
    QTest::newRow("back up") << QStringList{"backup", "%1"} << QString() << 0 << QString() << false;
    // The day's first backup stays beside the new one.
    QTest::newRow("back up the same day")
        << QStringList{"backup", "%1"} << QString() << 0 << QString() << true;
    QTest::newRow("restore a backup")
        << QStringList{"restore", "%1"} << QString() << 0 << QString() << false;
    // The pre-restore copy and the rotation on the day of the older backup,
    // which stays.
    QTest::newRow("restore a backup of the same day")
        << QStringList{"restore", "%1"} << QString() << 0 << QString() << true;
    // The backup, the new file beside the old, the check, the rename.
    QTest::newRow("compact the record file")
        << QStringList{"compact", "%1"} << QString() << 0 << QString() << false;
    QTest::newRow("import records in one transaction")
        << QStringList{"append", "%1", "30", "3000"} << QString() << 0 << QString() << false;
    QTest::newRow("undo an import")
        << QStringList{"undoimport", "%1"} << QString() << 30 << QString() << false;
    // "%2": a JSON export; the import folds it into the find index after
    // its own transaction.
    QTest::newRow("import through the command line with its find index")
        << QStringList{"import", "%1", "%2"} << QString() << 0 << QString() << false;
}

void TestCrashProcesses::killedKeepingTheFindIndexLeavesBeforeOrAfter_data() {
    addColumns();
    QTest::newRow("build the find index")
        << QStringList{"index", "%1"} << QString() << 0 << QStringLiteral("missing") << false;
    QTest::newRow("fold records into the find index")
        << QStringList{"index", "%1"} << QString() << 0 << QStringLiteral("behind") << false;
    QTest::newRow("add a record beginning and ending a find index merge")
        << QStringList{"add", "%1", "新记录", "12000"} << QString() << 0 << QStringLiteral("last")
        << false;
    QTest::newRow("add a record in the middle of a find index merge")
        << QStringList{"add", "%1", "新记录", "12000"} << QString() << 0 << QStringLiteral("middle")
        << false;
}

void TestCrashProcesses::killAtEveryPoint() {
    QFETCH(QStringList, command);
    QFETCH(QString, deletedFirst);
    QFETCH(int, importedFirst);
    QFETCH(QString, index);
    QFETCH(bool, backedUpToday);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = DatabaseFile(folder);
    const bool creating = command.front() == "create";
    const bool compacting = command.front() == "compact";
    const bool backups = command.front() == "backup" || command.front() == "restore" || compacting;
    QTemporaryDir sources;
    QVERIFY(sources.isValid());
    const std::string source = (fs::path(sources.path().toStdString()) / "import.json").string();
    WriteImportSource(source);
    QStringList args = command;
    args.replaceInStrings("%1", QString::fromStdString(path));
    args.replaceInStrings("%2", QString::fromStdString(source));

    auto reset = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        if (backups)
            backedUpFile(path, backedUpToday);
        else if (index == "last")
            MergingFile(path, MergeStep::Last);
        else if (index == "middle")
            MergingFile(path, MergeStep::Middle);
        else if (!creating)
            recordsFile(path);
        if (!deletedFirst.isEmpty()) {
            const std::string title = deletedFirst.toStdString();
            for (const TitleEntry& entry : LoadTitles(path, kTable))
                if (entry.title == title)
                    OpenSession(path)->remove(entry.rowid, title);
        }
        if (importedFirst > 0) {
            RecordAppender appender(path);
            for (int i = 0; i < importedFirst; ++i)
                appender.add("导入 " + std::to_string(i), std::string(i == 7 ? 70000 : 3000, 'I'));
            appender.commit();
        }
        if (index == "missing")
            RawExec(path, R"(DROP TABLE "ZembrelFindPostings")");
        if (index == "behind") {
            UpdateFindIndex(path);
            RawExec(path, R"(INSERT INTO "Zembrel" VALUES ('别处', '别处写的记录'))");
        }
    };

    reset();
    const FileState before = ReadFileState(path);
    const FileState older = backups ? ReadFileState(ListBackups(path).front().path) : FileState{};
    const ProbeAnswer counted = runProbe(QStringList{"--count"} + args);
    QVERIFY2(counted.ok(), qPrintable(counted.line));
    const int points = counted.line.section(' ', 2).toInt();
    QVERIFY(points > 0);
    const FileState after = ReadFileState(path);
    // A backup leaves the record file as it was, and so do the index's writes.
    const bool indexOnly = index == "missing" || index == "behind";
    // A compaction keeps every record (in pages of another size).
    QVERIFY(after != before || command.front() == "backup" || indexOnly || compacting);
    QVERIFY(!indexOnly || after == before);
    QVERIFY(index.isEmpty() || InspectFindIndex(path).usable);
    // The command line's import leaves nothing for the next start to index.
    QVERIFY(command.front() != "import" || InspectFindIndex(path).dirty == 0);

    int kills = 0, restartsBefore = 0, restartsAfter = 0, leftTemporaries = 0;
    QStringList violations;
    const KillShard shard = thisKillShard();
    for (int k = 1; k <= points; ++k) {
        if (k % shard.count != shard.index)
            continue;
        for (const QString& where : {QString(), QString("--mid"), QString("--after")}) {
            reset();
            QProcess child;
            child.start(probePath(), QStringList{"--pause-at", QString::number(k)} +
                                         (where.isEmpty() ? QStringList{} : QStringList{where}) +
                                         args);
            QVERIFY(child.waitForStarted());
            QVERIFY2(child.waitForReadyRead(30000), "the helper neither paused nor answered");
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            QCOMPARE(line, QString("paused"));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            ++kills;

            const FileState state = ReadFileState(path);
            if (const QString trouble = indexTrouble(path); !trouble.isEmpty())
                violations << QString("killed at %1 %2: the find index disagrees: %3")
                                  .arg(k)
                                  .arg(where)
                                  .arg(trouble);
            if (!index.isEmpty()) {
                // An unusable index is rebuilt, and then agrees.
                UpdateFindIndex(path);
                if (!InspectFindIndex(path).usable || !indexTrouble(path).isEmpty())
                    violations << QString("killed at %1 %2: not rebuilt").arg(k).arg(where);
            }
            if (state == before)
                ++restartsBefore;
            else if (state == after)
                ++restartsAfter;
            else
                violations << QString("killed at %1 %2: %3")
                                  .arg(k)
                                  .arg(where)
                                  .arg(QString::fromStdString(Describe(state)));
            for (const std::string& entry : FolderEntries(folder)) {
                if (entry == kFileName || entry == std::string(kFileName) + "-journal")
                    continue;
                if (backups && entry == std::string(kFileName) + ".backups")
                    continue;
                // A process killed while it builds a new file leaves that
                // unfinished file under its temporary name; it is never the
                // record file.
                if ((creating && entry.starts_with(std::string(kFileName) + ".new-")) ||
                    (backups && entry.starts_with(std::string(kFileName) + ".restore-")) ||
                    (compacting && entry.starts_with(std::string(kFileName) + kCompactMark)))
                    ++leftTemporaries;
                else
                    violations << QString("killed at %1: left %2").arg(k).arg(entry.c_str());
            }
            if (backups) {
                const QString trouble = backupTrouble(path, older, {&before, &after});
                if (!trouble.isEmpty())
                    violations << QString("killed at %1 %2: %3").arg(k).arg(where, trouble);
            }
        }
    }
    qInfo("%s: %d fault points, %d kills, restarts before/after %d/%d, temporaries left %d, "
          "%lld violations",
          QTest::currentDataTag(), points, kills, restartsBefore, restartsAfter, leftTemporaries,
          static_cast<long long>(violations.size()));
    QVERIFY2(violations.isEmpty(), qPrintable(violations.mid(0, 5).join("\n")));
}

// The upgrade of an old record file killed at every step it reports: while it
// copies, while it verifies, and around the moment the files change names. A
// restart then finds the old file intact under the record file's name (and
// upgrades it) or the new file complete (and leaves it).
void TestCrashProcesses::killedDuringAnUpgradeLeavesOldOrNew() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = DatabaseFile(folder);
    const std::string fixture = ZEMBREL_JET_DATA "/jet4-2000-records.mdb";
    const QByteArray old = hashOf(fixture);
    constexpr int kRecords = 2000;

    // The new file is complete: every record, the title copy counting them.
    auto complete = [&](const std::string& file) {
        return upgrade::RecogniseFile(file) == upgrade::FileKind::SQLite &&
               LoadTitles(file, kTable).size() == kRecords;
    };
    // The old file kept under one of its second names.
    auto oldKept = [&] {
        for (const std::string& entry : FolderEntries(folder))
            if (entry.ends_with(".jet") && hashOf(folder + "/" + entry) == old)
                return true;
        return false;
    };

    const QList<QPair<QString, int>> points = {
        {"copying", 0},   {"copying", 256},    {"copying", 1024},       {"copying", kRecords},
        {"verifying", 0}, {"verifying", 1024}, {"verifying", kRecords}, {"placing", 0},
        {"placing", 1},   {"placing", 2},
    };
    int restartsOld = 0, restartsNew = 0;
    QStringList violations;
    for (const auto& [stage, done] : points) {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        fs::copy_file(fixture, path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);

        QProcess child;
        child.start(QStringLiteral(UPGRADE_PROBE_PATH),
                    {"--pause-at", stage, QString::number(done), QString::fromStdString(path)});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(60000), "the upgrade neither paused nor answered");
        QCOMPARE(QString::fromUtf8(child.readLine()).trimmed(), QString("paused"));
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        const QString where = QString("%1 %2").arg(stage).arg(done);
        if (hashOf(path) == old) {
            ++restartsOld;
            const QString answer = upgradeToTheEnd(path);
            if (answer != QString("ok %1").arg(kRecords) || !complete(path) || !oldKept())
                violations << where +
                                  ": the restart did not upgrade the intact old file: " + answer;
        } else if (complete(path) && oldKept()) {
            ++restartsNew;
            if (!upgradeToTheEnd(path).startsWith("error") || !complete(path))
                violations << where + ": the restart changed the complete new file";
        } else {
            violations << where + ": neither the old file intact nor the new one complete";
        }
        for (const std::string& entry : FolderEntries(folder)) {
            // Only the files named here may stand beside the record file: a
            // half-made new file under its temporary name, the old file's
            // second names.
            if (entry != kFileName && !entry.ends_with(".jet") &&
                !entry.starts_with(std::string(kFileName) + ".upgrade-"))
                violations << where + ": left " + QString::fromStdString(entry);
        }
    }
    qInfo("upgrade: %d kills, restarts on the old file/on the new file %d/%d", int(points.size()),
          restartsOld, restartsNew);
    QVERIFY2(violations.isEmpty(), qPrintable(violations.join("\n")));
    QVERIFY(restartsOld > 0 && restartsNew > 0);
}

QTEST_GUILESS_MAIN(TestCrashProcesses)
#include "test_crash_processes.moc"
