// Backups of the record file and restoring them, on real files in a temporary
// folder, with the clock and the free space given by the test.
#include "find/index.h"
#include "store/backup.h"
#include "store/compaction.h"
#include "store/database_file.h"
#include "store/record_file_builder.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "tests/support/find_checks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace zembrel::store;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// rows() and the SQL in the compaction tests spell this table's name out, so they have to change
// together with the constant.
const std::string kTable = kTableName;

// One string per record, "rowid|name|note" in rowid order. The rowid is part of it, so a copy that
// numbers its rows anew differs from its source. A file that cannot be opened or has no such table
// leaves stmt null and gives an empty list.
QStringList rows(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, \"程序名称\", \"附注\" FROM \"Zembrel\" ORDER BY rowid",
                       -1, &stmt, nullptr);
    QStringList found;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        found << QString::number(sqlite3_column_int64(stmt, 0)) + "|" +
                     QString::fromUtf8(
                         reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) +
                     "|" +
                     QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

// Compares bytes and not records, so it also serves for files that SQLite can no longer read. A
// file that cannot be opened gives an empty array, unlike the 32 bytes of a real hash.
QByteArray hashOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Hidden files are listed too, because a partial copy has a name that begins with a dot. Folders
// are left out, and a folder that does not exist gives an empty list.
QStringList namesIn(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A clock the test moves by hand; Monday 2 November 2026, 09:00 at day 0.
struct TestClock {
    // A local time without a zone: no clock change falls between two moments, and adding days(1)
    // gives the same hour on the next date.
    LocalTime now = LocalTime{local_days{2026y / November / 2}.time_since_epoch() + hours(9)};
};

// The clock is held by reference, so seams made earlier also see it move, and it has to outlive
// them. The free space is copied. Without a value it is unknown, and backups are made all the
// same.
BackupSeams seamsOf(TestClock& clock, std::optional<std::uintmax_t> freeBytes = std::nullopt) {
    BackupSeams seams;
    seams.now = [&clock] { return clock.now; };
    seams.freeBytes = [freeBytes](const std::string&) { return freeBytes; };
    return seams;
}

// "day hh:mm:ss" from day 0 of TestClock.
LocalTime at(const QString& moment) {
    // A moment without a time means 09:00:00: "7" is 9 November 09:00, "1 08:00:00" is 3 November
    // 08:00. Anything after the time is ignored.
    const QStringList parts = moment.split(' ');
    const QStringList clock = parts.value(1, "09:00:00").split(':');
    return LocalTime{local_days{2026y / November / 2}.time_since_epoch() + days(parts[0].toInt()) +
                     hours(clock[0].toInt()) + minutes(clock[1].toInt()) +
                     seconds(clock[2].toInt())};
}

// Spells the expected file name without help from the code under test: "0 18:30:00" gives
// DuVidazo-2026-11-02-183000.mdb. Cutting the time down to whole days gives the date, and what
// remains is the time of day.
QString nameAt(const QString& moment) {
    const LocalTime time = at(moment);
    const year_month_day date{floor<days>(time)};
    const hh_mm_ss clock{time - floor<days>(time)};
    return QString::asprintf("DuVidazo-%04d-%02u-%02u-%02d%02d%02d.mdb", int(date.year()),
                             unsigned(date.month()), unsigned(date.day()),
                             int(clock.hours().count()), int(clock.minutes().count()),
                             int(clock.seconds().count()));
}

// Keeps the order of ListBackups(), so comparing with a list of names checks the order, oldest
// first, as well as the names.
QStringList backupNames(const std::string& recordFile) {
    QStringList names;
    for (const BackupEntry& entry : ListBackups(recordFile))
        names << QString::fromStdString(fs::path(entry.path).filename().string());
    return names;
}

// Damages the page in the middle of the file, as a bad sector would.
void damageMiddlePage(const std::string& path) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // With more than three pages, pages / 2 is at least 2, counted from 0. The first page, which
    // holds the database header, is thus not hit, and the file still looks like a database until
    // the damaged page is read. A check that fails here ends this helper only, not the test that
    // called it.
    const qint64 pages = file.size() / kPageSize;
    QVERIFY(pages > 3);
    file.seek((pages / 2) * kPageSize);
    file.write(QByteArray(kPageSize, '\x5A'));
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it, and again
// for each row of its _data slot. A test therefore starts from a fresh folder with one record file
// and no backups, and nothing it leaves reaches the next. Most tests move a TestClock, call the
// store's functions with seamsOf() and compare names, rows or hashes.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { dir_.reset(); }

    void rotationOverSimulatedDays_data();
    void rotationOverSimulatedDays();
    void theCopyKeptBeforeARestoreStaysSevenDays_data();
    void theCopyKeptBeforeARestoreStaysSevenDays();
    void aRestoreReplacesNoBackupOfTheDay();
    void aBackupIsACheckedCopyOfTheFile();
    void aDailyBackupIsDueOncePerDay();
    void tooLittleFreeSpaceSkipsTheBackup_data();
    void tooLittleFreeSpaceSkipsTheBackup();
    void aCancelledBackupLeavesNothing();
    void aDamagedFileNeverReplacesAGoodBackup();
    void aLeftOverPartialCopyIsNeverABackupAndGoesAtTheNext();
    void aBackupFailsOnAFullDiskHarmingNothing();
    void aBackupFailsInAFolderItCannotWrite();

    void restorePutsTheBackupInPlaceAndKeepsThePrevious();
    void restoreRefusesADamagedBackupTouchingNothing();
    void restoreReplacesAFileThatNoLongerOpens();
    void restoreMakesAMissingFile();
    void restoreKeepsTheFileUnderTheNameItNamedFirst();

    void compactionRewritesTheFileKeepingEveryRow_data();
    void compactionRewritesTheFileKeepingEveryRow();
    void compactionRefusesAWalFileTouchingNothing();

    void everyFileAndFolderIsTheUsersAlone_data();
    void everyFileAndFolderIsTheUsersAlone();
    void aBackupFolderThatIsNotTheUsersOwnIsNeverUsed_data();
    void aBackupFolderThatIsNotTheUsersOwnIsNeverUsed();

private:
    // Owns the folder; resetting it deletes the folder with everything in it, backups included.
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
};

// CreateRecordFile() leaves one record in the new file, so with the two added here the tests start
// from three. The line break in the first text and the length of the second make a copy that
// changes or cuts a text show up in rows().
void TestBackup::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = DatabaseFile(dir_->path().toStdString());
    CreateRecordFile(path_);
    AddRecord(path_, kTable, "第一", "一\r\n二");
    AddRecord(path_, kTable, "长", std::string(20000, 'L'));
}

void TestBackup::rotationOverSimulatedDays_data() {
    // Day 0 is a Monday, so days 0 to 6 are the first week, 7 to 13 the second, and so on. `kept`
    // is in the order of ListBackups(), oldest first.
    QTest::addColumn<QStringList>("made"); // backups made, "day hh:mm:ss" from a Monday
    QTest::addColumn<QStringList>("kept");

    QStringList tenDays, lastSeven;
    for (int d = 0; d < 10; ++d)
        tenDays << QString::number(d);
    // Days 3 to 9 are the last seven. The newest backups of the two weeks are days 6 and 9, both
    // among them, so the weekly rule adds nothing here.
    for (int d = 3; d < 10; ++d)
        lastSeven << QString::number(d);
    QTest::newRow("ten days, one a day: the last seven days") << tenDays << lastSeven;

    QStringList fortyDays, fortyKept;
    for (int d = 0; d < 40; ++d)
        fortyDays << QString::number(d);
    // Day 39 is a Friday: the newest of the three weeks before it are days 34,
    // 27 and 20 (Sundays); 34 is among the last seven days.
    fortyKept << "20"
              << "27";
    // Days 33 to 39 are the seven daily ones. The four weekly ones are 39, 34, 27 and 20, of which
    // two are daily ones already, so nine files stay.
    for (int d = 33; d < 40; ++d)
        fortyKept << QString::number(d);
    QTest::newRow("forty days: seven daily and four weekly") << fortyDays << fortyKept;

    QTest::newRow("several a day: the first and the newest of each day")
        << QStringList{"0 09:00:00", "0 12:00:00", "0 18:30:00", "1 08:00:00", "1 23:59:59"}
        << QStringList{"0 09:00:00", "0 18:30:00", "1 08:00:00", "1 23:59:59"};
    // The first start's backup and one every 50 changes: the day's first stays
    // beside its newest.
    QTest::newRow("every 50 changes through a day")
        << QStringList{"0 08:00:00", "0 10:00:00", "0 12:00:00", "0 14:00:00", "0 16:00:00"}
        << QStringList{"0 08:00:00", "0 16:00:00"};
    // Days 0 and 1 fall out of the last seven. Day 6 has three backups and loses the one at 12:00.
    // Day 7 has a single one, which is both its first and its newest. Of 18 backups 13 stay.
    QTest::newRow("several a day over nine days: first and newest of the last seven")
        << QStringList{"0 08:00:00", "0 20:00:00", "1 08:00:00", "1 20:00:00", "2 08:00:00",
                       "2 20:00:00", "3 08:00:00", "3 20:00:00", "4 08:00:00", "4 20:00:00",
                       "5 08:00:00", "5 20:00:00", "6 08:00:00", "6 12:00:00", "6 20:00:00",
                       "7 08:00:00", "8 08:00:00", "8 20:00:00"}
        << QStringList{"2 08:00:00", "2 20:00:00", "3 08:00:00", "3 20:00:00", "4 08:00:00",
                       "4 20:00:00", "5 08:00:00", "5 20:00:00", "6 08:00:00", "6 20:00:00",
                       "7 08:00:00", "8 08:00:00", "8 20:00:00"};
    // Four days have a backup, fewer than seven, so none goes even though the oldest is ninety
    // days old.
    QTest::newRow("long gaps: days with backups count, not calendar days")
        << QStringList{"0", "30", "31", "90"} << QStringList{"0", "30", "31", "90"};
    // "#2" stands for the number the second file gets in its name, as two backups cannot share
    // one.
    QTest::newRow("twice in one second: both names, both kept")
        << QStringList{"0 09:00:00", "0 09:00:00"} << QStringList{"0 09:00:00", "0 09:00:00#2"};
}

void TestBackup::rotationOverSimulatedDays() {
    QFETCH(QStringList, made);
    QFETCH(QStringList, kept);
    // Files that are not backups stay whatever happens.
    const std::string folder = BackupFolder(path_);
    fs::create_directories(folder);
    // Each name comes close to a backup's but is none: words after the time, another ending, a
    // month 13, and a kept copy whose last part is not a number. ListBackups() has to pass over
    // them and the rotation must not delete them.
    const QStringList others{"notes.txt", "DuVidazo-2026-01-01-000000-before-upgrade.mdb",
                             "DuVidazo-2026-01-01-000000.txt", "DuVidazo-2026-13-01-000000.mdb",
                             "DuVidazo-2026-01-01-000000-before-restore-x.mdb"};
    for (const QString& other : others) {
        QFile file(QString::fromStdString(folder) + "/" + other);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    TestClock clock;
    // Rotation happens inside MakeBackup(), so the rules are applied after every single backup and
    // not once at the end. A backup dropped too early on the way would be missing from the final
    // list.
    for (const QString& moment : made) {
        clock.now = at(moment);
        const BackupResult result = MakeBackup(path_, seamsOf(clock));
        QCOMPARE(int(result.outcome), int(BackupOutcome::Made));
        QCOMPARE(result.records, 3);
    }
    QStringList expected;
    for (const QString& moment : kept) {
        // "0 09:00:00#2" is split at the '#': the first part gives DuVidazo-2026-11-02-090000.mdb,
        // the second turns it into DuVidazo-2026-11-02-090000-2.mdb.
        QString name = nameAt(moment.section('#', 0, 0));
        if (moment.contains('#'))
            name.replace(".mdb", "-" + moment.section('#', 1) + ".mdb");
        expected << name;
    }
    // The whole list is compared, so this also fails when one of the files in `others` is taken
    // for a backup.
    QCOMPARE(backupNames(path_), expected);
    for (const QString& other : others)
        QVERIFY2(namesIn(folder).contains(other), qPrintable(other));
}

void TestBackup::theCopyKeptBeforeARestoreStaysSevenDays_data() {
    QTest::addColumn<QStringList>("made"); // "day hh:mm:ss", "R" after it for a kept copy
    QTest::addColumn<QString>("now");
    QTest::addColumn<QStringList>("kept");
    QStringList daily;
    // daily holds days 1 to 13, so mid(0, 6) is days 1 to 6 and mid(1, 6) is days 2 to 7.
    for (int d = 1; d <= 13; ++d)
        daily << QString::number(d) + " 09:00:00";
    // At "6 23:00:00" the copy of "0 12:00:00" is 6 days and 11 hours old, still under the limit.
    QTest::newRow("six days old: kept beside every daily backup")
        << (QStringList{"0 12:00:00 R"} + daily.mid(0, 6)) << "6 23:00:00"
        << (QStringList{"0 12:00:00 R"} + daily.mid(0, 6));
    // Older, it counts as a backup of its day and week: the week's newest is
    // another one, so it goes.
    QTest::newRow("seven days old: rotated as any backup")
        << (QStringList{"0 12:00:00 R"} + daily.mid(0, 7)) << "7 12:00:00"
        << (QStringList{"1 09:00:00"} + daily.mid(1, 6));
    // The two kept copies stay, and the other three are judged as if the copies were not there:
    // first 08:00 and newest 18:00 stay, 16:00 goes.
    QTest::newRow("counts in no day while young")
        << QStringList{"0 08:00:00", "0 12:00:00 R", "0 13:00:00 R", "0 16:00:00", "0 18:00:00"}
        << "0 19:00:00" << QStringList{"0 08:00:00", "0 12:00:00 R", "0 13:00:00 R", "0 18:00:00"};
    // The copy of day 3 is almost eleven days old and no longer among the last seven days, 8 to
    // 14. It is the newest of days 0 to 6, so the weekly rule keeps it, while day 0 and day 7 go.
    QTest::newRow("old and the newest of its week: kept weekly")
        << QStringList{"0 09:00:00", "3 12:00:00 R", "7", "8", "9", "10", "11", "12", "13", "14"}
        << "14 10:00:00" << QStringList{"3 12:00:00 R", "8", "9", "10", "11", "12", "13", "14"};
}

// The rule alone, on names that stand for backups.
void TestBackup::theCopyKeptBeforeARestoreStaysSevenDays() {
    QFETCH(QStringList, made);
    QFETCH(QString, now);
    QFETCH(QStringList, kept);
    std::vector<BackupEntry> backups;
    // The moment's own text is used as the path, so what is left can be compared with `kept` as it
    // stands. The last field marks the kept copies. section() cuts the "R" off before at() reads
    // the time.
    for (const QString& moment : made)
        backups.push_back(
            {moment.toStdString(), at(moment.section(' ', 0, 1)), 1, moment.endsWith(" R")});
    // BackupsToRemove() gets the entries oldest first, the order in which ListBackups() gives
    // them.
    std::sort(backups.begin(), backups.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.time < b.time; });
    const std::vector<BackupEntry> removed = BackupsToRemove(backups, at(now));
    QStringList left;
    // Going through `backups` and not through the result keeps the order by time that `kept` is
    // written in.
    for (const BackupEntry& entry : backups) {
        if (std::find(removed.begin(), removed.end(), entry) == removed.end())
            left << QString::fromStdString(entry.path);
    }
    QCOMPARE(left, kept);
}

// The day the report told of: the first start's backup, a restore, and
// backups every 50 changes after it, all on one day.
void TestBackup::aRestoreReplacesNoBackupOfTheDay() {
    TestClock clock;
    clock.now = at("0 08:00:00");
    const BackupResult morning = MakeBackup(path_, seamsOf(clock));
    const QByteArray morningBytes = hashOf(morning.path);
    // This record is in the file but not in the morning's backup, so it can be found afterwards
    // only in the copy kept before the restore.
    AddRecord(path_, kTable, "上午", "x");
    const QStringList beforeRestore = rows(path_);
    clock.now = at("0 11:00:00");
    const RestoreResult restored = RestoreBackup(path_, morning.path, seamsOf(clock));
    for (const QString moment : {"0 12:00:00", "0 13:00:00", "0 14:00:00"}) {
        AddRecord(path_, kTable, moment.toStdString(), "x");
        clock.now = at(moment);
        MakeBackup(path_, seamsOf(clock));
    }
    // The backups of 12:00 and 13:00 are gone: 08:00 is still the day's first and 14:00 its
    // newest. The copy of 11:00 is younger than seven days and takes neither place.
    QCOMPARE(backupNames(path_),
             (QStringList{nameAt("0 08:00:00"), "DuVidazo-2026-11-02-110000-before-restore.mdb",
                          nameAt("0 14:00:00")}));
    // Restoring reads the backup and leaves its bytes as they were.
    QCOMPARE(hashOf(morning.path), morningBytes);
    QCOMPARE(rows(restored.previous), beforeRestore);
}

void TestBackup::aBackupIsACheckedCopyOfTheFile() {
    TestClock clock;
    const BackupResult result = MakeBackup(path_, seamsOf(clock));
    QCOMPARE(int(result.outcome), int(BackupOutcome::Made));
    QCOMPARE(QString::fromStdString(fs::path(result.path).filename().string()),
             QString("DuVidazo-2026-11-02-090000.mdb"));
    QCOMPARE(rows(result.path), rows(path_));
    QCOMPARE(CountRecords(result.path), 3);
    // Only the backup is in the folder: its temporary copy is gone.
    QCOMPARE(namesIn(BackupFolder(path_)), QStringList{"DuVidazo-2026-11-02-090000.mdb"});
    // The copy opens as a record file of its own.
    CheckRecordFile(result.path);
}

// Gives 0 when the file cannot be read, which is no valid page size and so makes the comparison
// fail.
int pageSizeOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
    const int size = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return size;
}

// Works on a connection of its own, as another program would, and creates the file when it is
// missing. The connection is closed before the check, because a failed QCOMPARE returns at once
// and would leave the file open.
void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

void TestBackup::compactionRewritesTheFileKeepingEveryRow_data() {
    QTest::addColumn<bool>("ours");
    // The page size the file must have after compaction, which for the other tool's file is also
    // the one it is made with.
    QTest::addColumn<int>("pageSize");
    // A file of this program in the pages of before: the pages of new files,
    // the find index built anew.
    QTest::newRow("made by this program") << true << kPageSize;
    // Another tool's file keeps its pages and everything in it.
    QTest::newRow("made by another tool") << false << 8192;
}

void TestBackup::compactionRewritesTheFileKeepingEveryRow() {
    QFETCH(bool, ours);
    QFETCH(int, pageSize);
    if (ours) {
        exec(path_, "PRAGMA page_size = 4096; VACUUM");
    } else {
        fs::remove(path_);
        // In a new file the page size takes effect directly, as long as it is set before the first
        // table. The second table has no rowid and holds a blob and an integer, so a copy that
        // assumes rowids or text would not carry it over intact.
        exec(path_,
             R"(PRAGMA page_size = 8192; CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);
                       CREATE TABLE other (k TEXT PRIMARY KEY, v) WITHOUT ROWID;
                       INSERT INTO other VALUES ('b', 2), ('a', x'00ff');
                       INSERT INTO "Zembrel" VALUES ('第一', '一'), ('长', ''))");
        exec(path_, "INSERT INTO \"Zembrel\" VALUES ('长', printf('%.20000c', 'L'))");
    }
    // Forty notes of 3000 bytes fill enough pages for the deletion below to free some.
    for (int i = 0; i < 40; ++i)
        AddRecord(path_, kTable, "记录" + std::to_string(i), std::string(3000, 'x'));
    // Free pages, and a gap in the rowids the copy must keep.
    exec(path_, R"(DELETE FROM "Zembrel" WHERE rowid % 3 = 0 OR rowid = 2)");
    if (ours)
        zembrel::find::UpdateFindIndex(path_);
    const QStringList before = rows(path_);
    const auto size = fs::file_size(path_);
    // Set outright, because the mode of a file made through exec() depends on the umask of whoever
    // runs the test.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
    // What a compaction that was killed left.
    const std::string leftover = path_ + kCompactMark + "abcdef";
    exec(leftover, "CREATE TABLE t (x)");

    TestClock clock;
    // Starts below 0 so that a first report of 0 passes. Progress may stand still but not go back,
    // and the last report has to be 1000.
    std::int64_t lastDone = -1;
    const CompactionResult result =
        CompactRecordFile(path_, seamsOf(clock), [&](std::int64_t done, std::int64_t total) {
            QVERIFY(done >= lastDone && done <= total);
            lastDone = done;
        });
    QCOMPARE(lastDone, 1000);
    QCOMPARE(rows(path_), before);
    QCOMPARE(pageSizeOf(path_), pageSize);
    QCOMPARE(result.pageSize, pageSize);
    QCOMPARE(result.before, size);
    QCOMPARE(result.after, fs::file_size(path_));
    QCOMPARE(result.records, before.size());
    CheckRecordFile(path_);
    // Only a file of this program has a usable find index afterwards; another tool's file is not
    // given one.
    QCOMPARE(zembrel::find::InspectFindIndex(path_).usable, ours);
    QCOMPARE(QString::fromStdString(zembrel::testing::FindIndexDisagreement(path_)), QString());
    // The backup holds the file as it was; the file stays the user's alone.
    QCOMPARE(rows(result.backup), before);
    QCOMPARE(int(fs::status(path_).permissions() & fs::perms::all),
             int(fs::perms::owner_read | fs::perms::owner_write));
    QCOMPARE(namesIn(dir_->path().toStdString()), QStringList{"DuVidazo.mdb"});
    if (!ours) {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        // A table without rowid is read in the order of its key, so 'a' comes first although 'b'
        // was inserted first. 'a' with a blob and 'b' with an integer give "ablob,binteger", which
        // shows that the types survived too.
        sqlite3_prepare_v2(db, "SELECT group_concat(k || typeof(v), ',') FROM other", -1, &stmt,
                           nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(QString(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))),
                 QString("ablob,binteger"));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}

void TestBackup::compactionRefusesAWalFileTouchingNothing() {
    // WAL mode is written into the file itself, so it still holds after exec() has closed its
    // connection.
    exec(path_, "PRAGMA journal_mode = WAL");
    const QStringList before = rows(path_);
    const int pageSize = pageSizeOf(path_);
    TestClock clock;
    QVERIFY_THROWS_EXCEPTION(Refused, CompactRecordFile(path_, seamsOf(clock)));
    QCOMPARE(rows(path_), before);
    QCOMPARE(pageSizeOf(path_), pageSize);
    // A compaction that goes through makes a backup first. No folder here means that the refusal
    // came before that step.
    QVERIFY(!fs::exists(BackupFolder(path_)));
}

void TestBackup::aDailyBackupIsDueOncePerDay() {
    TestClock clock;
    QVERIFY(DailyBackupDue(path_, seamsOf(clock)));
    MakeBackup(path_, seamsOf(clock));
    // From 09:00 this is still day 0. One minute later the date changes and a backup is due again
    // after only 15 hours: the date counts, not 24 hours since the last one.
    clock.now += hours(14) + minutes(59); // 23:59
    QVERIFY(!DailyBackupDue(path_, seamsOf(clock)));
    clock.now += minutes(1);
    QVERIFY(DailyBackupDue(path_, seamsOf(clock)));
}

void TestBackup::tooLittleFreeSpaceSkipsTheBackup_data() {
    QTest::addColumn<int>("freeInSizes"); // free space: this many times the file's size ...
    QTest::addColumn<int>("extra");       // ... plus this many bytes
    QTest::addColumn<bool>("made");
    QTest::newRow("less than the file") << 0 << 100 << false;
    // The copy takes one size, so three sizes free leave two. The limit lies exactly there: 3 *
    // size is enough, 3 * size - 1 is not.
    QTest::newRow("one byte short of leaving twice the file") << 3 << -1 << false;
    QTest::newRow("leaves exactly twice the file") << 3 << 0 << true;
    QTest::newRow("plenty") << 100 << 0 << true;
}

void TestBackup::tooLittleFreeSpaceSkipsTheBackup() {
    QFETCH(int, freeInSizes);
    QFETCH(int, extra);
    QFETCH(bool, made);
    const std::uintmax_t size = fs::file_size(path_);
    TestClock clock;
    // extra is converted to the unsigned type, where -1 becomes the largest value; the sum wraps
    // around and gives size * 3 - 1 as meant.
    const BackupResult result =
        MakeBackup(path_, seamsOf(clock, size * std::uintmax_t(freeInSizes) + extra));
    QCOMPARE(result.outcome == BackupOutcome::Made, made);
    // When the backup is skipped, an empty folder and a missing one both count as no files.
    QCOMPARE(namesIn(BackupFolder(path_)).size(), made ? 1 : 0);
}

void TestBackup::aCancelledBackupLeavesNothing() {
    // Set before the backup starts, so the outcome does not depend on timing. The control holds
    // only a pointer, so the flag has to live until MakeBackup() returns.
    std::atomic<bool> cancel{true};
    BackupControl control;
    control.cancel = &cancel;
    TestClock clock;
    QCOMPARE(int(MakeBackup(path_, seamsOf(clock), control).outcome),
             int(BackupOutcome::Cancelled));
    QVERIFY(namesIn(BackupFolder(path_)).isEmpty());
}

void TestBackup::aDamagedFileNeverReplacesAGoodBackup() {
    AddRecord(path_, kTable, "更多", std::string(60000, 'M'));
    TestClock clock;
    // One backup a day until the daily places are full, days 0 to 6. One more good backup on day 7
    // would push out day 0, which is why the oldest is the one to watch.
    for (int d = 0; d < kDailyBackups; ++d) {
        clock.now = at(QString::number(d));
        MakeBackup(path_, seamsOf(clock));
    }
    const QStringList good = backupNames(path_);
    QCOMPARE(good.size(), kDailyBackups);
    QByteArray oldest = hashOf(ListBackups(path_).front().path);

    damageMiddlePage(path_);
    clock.now = at("7");
    // The copy has to be checked before the rotation runs. If the old backups were thinned out
    // first, a failure here would already have cost the oldest one.
    try {
        MakeBackup(path_, seamsOf(clock));
        QFAIL("a copy of a damaged file was kept");
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), SQLITE_CORRUPT);
    }
    // Every good backup stays, the oldest too, and nothing else is there.
    QCOMPARE(backupNames(path_), good);
    QCOMPARE(namesIn(BackupFolder(path_)), good);
    QCOMPARE(hashOf(ListBackups(path_).front().path), oldest);
}

void TestBackup::aLeftOverPartialCopyIsNeverABackupAndGoesAtTheNext() {
    const std::string folder = BackupFolder(path_);
    fs::create_directories(folder);
    const QString partial = ".DuVidazo-2026-11-01-090000.partial-abcdef.mdb";
    {
        // The block closes the file, so its bytes are on disk before the backup looks at the
        // folder.
        QFile file(QString::fromStdString(folder) + "/" + partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half a copy");
    }
    QVERIFY(ListBackups(path_).empty());
    TestClock clock;
    MakeBackup(path_, seamsOf(clock));
    QCOMPARE(namesIn(folder), QStringList{"DuVidazo-2026-11-02-090000.mdb"});
}

void TestBackup::aBackupFailsOnAFullDiskHarmingNothing() {
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QString where = mountPoint.path();
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", where}) != 0)
        QSKIP("this system does not let a test mount a tmpfs");
    // Declared after mountPoint and so destroyed before it: the file system is unmounted before
    // the temporary folder is deleted. It also runs when a failed check or a skip returns early.
    struct Unmount {
        QString where;
        ~Unmount() { QProcess::execute("umount", {where}); }
    } unmount{where};

    const std::string path = DatabaseFile(where.toStdString());
    CreateRecordFile(path);
    AddRecord(path, kTable, "大", std::string(150000, 'B'));
    const QByteArray before = hashOf(path);
    // Fill the disk but for a little, as another program might meanwhile.
    {
        QFile filler(where + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        // QFile buffers its writes, so a full disk may show only at flush(); both results are
        // needed to end the loop.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    // Frees about 40000 bytes, far less than a copy of a file with a text of 150000 bytes needs,
    // yet enough for the copy to begin.
    QFile::resize(where + "/filler", QFileInfo(where + "/filler").size() - 40000);

    // Asked first, the disk's free space says skip.
    TestClock clock;
    // Only the clock is replaced; the free space is what the system reports for the small disk.
    BackupSeams real = SystemBackupSeams();
    real.now = [&clock] { return clock.now; };
    QCOMPARE(int(MakeBackup(path, real).outcome), int(BackupOutcome::Skipped));

    // When the disk fills only during the copy, the copy fails and goes.
    try {
        // The seam claims 2^40 bytes free, so the check beforehand passes and the copy itself runs
        // into the full disk.
        MakeBackup(path, seamsOf(clock, std::uintmax_t(1) << 40));
        QFAIL("a backup onto a full disk succeeded");
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), SQLITE_FULL);
    }
    QCOMPARE(hashOf(path), before);
    QVERIFY(namesIn(BackupFolder(path)).isEmpty());
    QCOMPARE(rows(path).size(), 2);
}

void TestBackup::aBackupFailsInAFolderItCannotWrite() {
    // A file where the backup folder belongs: the folder cannot be made.
    QFile blocker(QString::fromStdString(BackupFolder(path_)));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray before = hashOf(path_);
    TestClock clock;
    try {
        MakeBackup(path_, seamsOf(clock));
        QFAIL("a backup without a folder succeeded");
    } catch (const StoreError& e) {
        // No particular code is asked for, only that the error carries one and has a text to show.
        QVERIFY(e.code() != 0);
        QVERIFY(!e.text().empty());
    }
    QCOMPARE(hashOf(path_), before);
}

void TestBackup::restorePutsTheBackupInPlaceAndKeepsThePrevious() {
    TestClock clock;
    const BackupResult backup = MakeBackup(path_, seamsOf(clock));
    const QStringList backedUp = rows(path_);
    AddRecord(path_, kTable, "后来", "后来的文本");
    const QStringList later = rows(path_);

    // Moves on so that the copy kept before the restore gets a time of its own in its name, 090500
    // beside 090000.
    clock.now += minutes(5);
    const RestoreResult restored = RestoreBackup(path_, backup.path, seamsOf(clock));
    QCOMPARE(rows(path_), backedUp);
    QCOMPARE(restored.records, 3);
    // What the file held is a file of its own, listed beside the restored one.
    QCOMPARE(rows(restored.previous), later);
    QCOMPARE(backupNames(path_), (QStringList{"DuVidazo-2026-11-02-090000.mdb",
                                              "DuVidazo-2026-11-02-090500-before-restore.mdb"}));
    QVERIFY(ListBackups(path_).back().beforeRestore);
    // Nothing else beside the record file.
    QCOMPARE(namesIn(dir_->path().toStdString()), QStringList{"DuVidazo.mdb"});
    CheckRecordFile(path_);
    // The restored file takes writes as before.
    AddRecord(path_, kTable, "再加", "x");
    QCOMPARE(rows(path_).size(), 4);
}

void TestBackup::restoreRefusesADamagedBackupTouchingNothing() {
    AddRecord(path_, kTable, "更多", std::string(60000, 'M'));
    TestClock clock;
    const BackupResult backup = MakeBackup(path_, seamsOf(clock));
    damageMiddlePage(backup.path);
    const QByteArray before = hashOf(path_);
    try {
        RestoreBackup(path_, backup.path, seamsOf(clock));
        QFAIL("a damaged backup was restored");
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), SQLITE_CORRUPT);
    }
    QCOMPARE(hashOf(path_), before);
    // The damaged backup is still listed, and no copy of the record file was put beside it: the
    // backup is checked before anything is kept or replaced.
    QCOMPARE(backupNames(path_).size(), 1);
    QCOMPARE(namesIn(dir_->path().toStdString()), QStringList{"DuVidazo.mdb"});
}

void TestBackup::restoreReplacesAFileThatNoLongerOpens() {
    TestClock clock;
    const BackupResult backup = MakeBackup(path_, seamsOf(clock));
    const QStringList backedUp = rows(path_);
    {
        // Plain 'x' bytes have no database header, so SQLite cannot open this file, and the
        // restore has to manage without reading it.
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, 'x'));
    }
    {
        // SQLite looks for a rollback journal under exactly this name. One left from the old file
        // would belong to other pages than the restored file's and could be played back into it.
        QFile journal(QString::fromStdString(path_ + "-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(QByteArray(512, 'j'));
    }
    const QByteArray damaged = hashOf(path_);
    clock.now += minutes(1);
    const RestoreResult restored = RestoreBackup(path_, backup.path, seamsOf(clock));
    QCOMPARE(rows(path_), backedUp);
    QCOMPARE(QString::fromStdString(fs::path(restored.previous).filename().string()),
             QString("DuVidazo-2026-11-02-090100-before-restore.mdb"));
    // A file that does not open cannot be copied as a database, so its bytes are kept as they are,
    // damage included.
    QCOMPARE(hashOf(restored.previous), damaged);
    // No journal of the old file stays beside the restored one.
    QCOMPARE(namesIn(dir_->path().toStdString()), QStringList{"DuVidazo.mdb"});
    // Listed beside the backups, as what the file held before a restore.
    QCOMPARE(backupNames(path_).size(), 2);
    QVERIFY(ListBackups(path_).back().beforeRestore);
}

void TestBackup::restoreMakesAMissingFile() {
    TestClock clock;
    const BackupResult backup = MakeBackup(path_, seamsOf(clock));
    const QStringList backedUp = rows(path_);
    fs::remove(path_);
    const RestoreResult restored = RestoreBackup(path_, backup.path, seamsOf(clock));
    // With no file to replace there is nothing to keep, and the empty path says so.
    QVERIFY(restored.previous.empty());
    QCOMPARE(rows(path_), backedUp);
}

// The plan names the kept copy before anything is written; the restore keeps
// it under exactly that name, or the next free one when it was taken meanwhile.
void TestBackup::restoreKeepsTheFileUnderTheNameItNamedFirst() {
    TestClock clock;
    const BackupResult backup = MakeBackup(path_, seamsOf(clock));
    clock.now += minutes(5);
    const RestorePlan plan = PlanRestore(path_, backup.path, seamsOf(clock));
    QCOMPARE(plan.backup, backup.path);
    QCOMPARE(QString::fromStdString(fs::path(plan.keptAs).filename().string()),
             QString("DuVidazo-2026-11-02-090500-before-restore.mdb"));
    // Planning has only chosen a name; neither the kept copy nor a placeholder for it is in the
    // folder yet.
    QCOMPARE(namesIn(BackupFolder(path_)), QStringList{"DuVidazo-2026-11-02-090000.mdb"});
    // The user takes a while to answer.
    clock.now += minutes(3);
    // The restore runs at 09:08, but the copy still gets the name with 090500 that the plan gave
    // at 09:05.
    QCOMPARE(RestoreBackup(path_, plan, seamsOf(clock)).previous, plan.keptAs);

    const RestorePlan again = PlanRestore(path_, backup.path, seamsOf(clock));
    QCOMPARE(again.keptAs, BackupFolder(path_) + "/DuVidazo-2026-11-02-090800-before-restore.mdb");
    // Takes the planned name between plan and restore. The restore has to move on to "-2", and the
    // size of 0 checked at the end shows that it did not write over this file.
    QFile taken(QString::fromStdString(again.keptAs));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    QCOMPARE(RestoreBackup(path_, again, seamsOf(clock)).previous,
             BackupFolder(path_) + "/DuVidazo-2026-11-02-090800-before-restore-2.mdb");
    QCOMPARE(QFileInfo(taken).size(), 0);
}

void TestBackup::everyFileAndFolderIsTheUsersAlone_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("folderBefore"); // the backup folder's mode before, 0 for none
    // The masks and modes are octal, and in these rows 0 means that the folder is not made
    // beforehand.
    QTest::newRow("umask 022") << 022 << 0;
    QTest::newRow("umask 000") << 0 << 0;
    QTest::newRow("umask 000, a folder open to all made before") << 0 << 0777;
}

// The record file, the backup folder, a backup, the copy kept before a
// restore and the restored file.
void TestBackup::everyFileAndFolderIsTheUsersAlone() {
    QFETCH(int, umask);
    QFETCH(int, folderBefore);
    // The umask belongs to the whole process. The guard below sets it back even when a failed
    // comparison returns early, or the following tests would run under it. The local variable
    // hides the function, hence the "::".
    const mode_t previous = ::umask(mode_t(umask));
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{previous};
    // init() made path_ before the umask was changed, so the test needs a record file of its own,
    // made under the mask in question.
    const std::string path = DatabaseFile(dir_->filePath("modes").toStdString());
    fs::create_directories(fs::path(path).parent_path());
    CreateRecordFile(path);
    AddRecord(path, kTable, "甲", "x");
    if (folderBefore != 0) {
        fs::create_directories(BackupFolder(path));
        // Sets the mode outright, whatever the umask. Afterwards the folder has to be 0700, so
        // making a backup must also narrow a folder that already exists.
        fs::permissions(BackupFolder(path), fs::perms(folderBefore));
    }
    TestClock clock;
    const BackupResult backup = MakeBackup(path, seamsOf(clock));
    clock.now += minutes(1);
    const RestoreResult restored = RestoreBackup(path, backup.path, seamsOf(clock));
    // Does not follow links, so it gives the mode of what stands at the path itself.
    const auto mode = [](const std::string& file) {
        return int(fs::symlink_status(file).permissions() & fs::perms::mask);
    };
    QCOMPARE(mode(BackupFolder(path)), 0700);
    QCOMPARE(mode(backup.path), 0600);
    QCOMPARE(mode(restored.previous), 0600);
    QCOMPARE(mode(path), 0600);
    // A record file made anew, and one built from an old file's records.
    fs::remove(path);
    CreateRecordFile(path);
    QCOMPARE(mode(path), 0600);
    const std::string built = path + ".upgraded";
    RecordFileBuilder builder(built);
    builder.append("旧", "旧的记录");
    builder.commit();
    QCOMPARE(mode(built), 0600);
}

void TestBackup::aBackupFolderThatIsNotTheUsersOwnIsNeverUsed_data() {
    QTest::addColumn<QString>("stands"); // what stands where the backup folder belongs
    // A part of the message that must tell the user what is wrong with the folder.
    QTest::addColumn<QString>("said");
    QTest::newRow("a link to a folder of somebody else") << "link"
                                                         << "是符号链接";
    QTest::newRow("a link that leads nowhere") << "dangling"
                                               << "是符号链接";
    QTest::newRow("a folder of another user") << "other"
                                              << "不属于你";
    QTest::newRow("a file") << "file"
                            << "不是文件夹";
}

// Nothing is read or written through it: no backup made, none listed, none
// restored, no copy of the record file given to it.
void TestBackup::aBackupFolderThatIsNotTheUsersOwnIsNeverUsed() {
    QFETCH(QString, stands);
    QFETCH(QString, said);
    if (stands == "other" && geteuid() != 0)
        QSKIP("handing a folder to another user needs root");
    TestClock clock;
    // Made while the folder is still a proper one, so a sound backup exists for the restore below.
    // The folder is then moved away and something else put in its place.
    const std::string good = MakeBackup(path_, seamsOf(clock)).path;
    const std::string folder = BackupFolder(path_);
    const std::string elsewhere = dir_->filePath("elsewhere").toStdString();
    fs::rename(folder, elsewhere);
    if (stands == "link")
        fs::create_directory_symlink(elsewhere, folder);
    else if (stands == "dangling")
        fs::create_directory_symlink(elsewhere + "-gone", folder);
    else if (stands == "other") {
        // Moved back and given to another user id. The test runs as root here, which may write
        // there anyway, so the refusal has to come from checking the owner and not from a failed
        // write.
        fs::rename(elsewhere, folder);
        QCOMPARE(::chown(folder.c_str(), 65534, 65534), 0);
    } else {
        QFile file(QString::fromStdString(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QStringList inside = namesIn(stands == "other" ? folder : elsewhere);
    const QByteArray before = hashOf(path_);
    // Refused for a link or another user's folder; a file there is no
    // folder to write in.
    const auto refused = [&](const std::function<void()>& run) {
        try {
            run();
        } catch (const StoreError& e) {
            if (stands != "file" && !dynamic_cast<const Refused*>(&e))
                return QString("not refused: ") + QString::fromStdString(e.text());
            return QString::fromStdString(e.text());
        }
        return QString();
    };
    const QString made = refused([&] { MakeBackup(path_, seamsOf(clock)); });
    QVERIFY2(made.startsWith(QString::fromStdString("备份文件夹“" + folder + "”")) &&
                 made.contains(said),
             qPrintable(made));
    QVERIFY(!refused([&] { ListBackups(path_); }).isEmpty());
    QVERIFY(!refused([&] { DailyBackupDue(path_, seamsOf(clock)); }).isEmpty());
    // The path leads to a sound backup that exists, so the restore is not turned down merely for a
    // missing or damaged file.
    const std::string planted =
        stands == "other" ? good : elsewhere + "/" + fs::path(good).filename().string();
    QVERIFY(!refused([&] { RestoreBackup(path_, planted, seamsOf(clock)); }).isEmpty());
    QCOMPARE(hashOf(path_), before);
    // Nothing was added to the folder or rotated out of it, also where a link leads to it.
    QCOMPARE(namesIn(stands == "other" ? folder : elsewhere), inside);
    QCOMPARE(namesIn(dir_->path().toStdString()).contains("DuVidazo.mdb"), true);
}

// Runs without a graphical session. The class is declared in this source file, so the output of
// moc has to be included here for its slots to be found.
QTEST_GUILESS_MAIN(TestBackup)
#include "test_backup.moc"
