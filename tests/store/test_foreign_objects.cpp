// Record files and backups that another tool added to: every write of the
// program either changes exactly the records it names or changes nothing and
// names what it found; a backup holding what the program does not make is
// never put in place.
#include "find/index.h"
#include "store/backup.h"
#include "store/bulk_records.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/command_line.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <sstream>

using namespace zembrel::store;
using namespace zembrel::find;
namespace fs = std::filesystem;

namespace {

// The SQL in this file spells the table name out by hand, while calls into the store pass this
// constant, so the two have to agree.
const std::string kTable = kTableName;

// Changes the file through SQLite directly, past every check the store makes, which is how the
// tests play the other tool. One call may hold several statements, and a file that does not exist
// yet is created by the open. A failed check here returns from this function only, so the caller
// still runs on, though the test is marked as failed.
void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text belongs to SQLite and has to be copied before it is freed; it is needed after the
    // close for the failure message.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Every table's rows, so that a write that changed anything shows.
QStringList everything(const std::string& path) {
    sqlite3* db = nullptr;
    // Read only, so that looking at the file can neither create nor change it.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList tables;
    sqlite3_stmt* list = nullptr;
    // sqlite_master lists the tables of every tool, not just the program's, and the order by name
    // keeps two snapshots comparable.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &list, nullptr);
    while (sqlite3_step(list) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
    sqlite3_finalize(list);
    QStringList rows;
    for (const QString& table : tables) {
        sqlite3_stmt* stmt = nullptr;
        const QByteArray sql = "SELECT * FROM \"" + table.toUtf8() + "\"";
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        // A failed prepare leaves stmt null, and that table then adds no rows.
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
            QString row = table + ":";
            // A row comes out as table name, colon, then each value followed by a bar, such as
            // "notes:a|b|". A NULL gives the same as empty text.
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row +=
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))) +
                    "|";
            rows << row;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

// Compares files byte for byte, so a changed schema or index shows as well as a changed row. A
// file that cannot be opened gives an empty array.
QByteArray hashOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// The rowid of the first entry with this title, or -1 when none has it.
std::int64_t rowidOf(const std::string& path, const std::string& title) {
    for (const TitleEntry& entry : LoadTitles(path, kTable)) {
        if (entry.title == title)
            return entry.rowid;
    }
    return -1;
}

// A file of the program's own with something of every kind to write: records,
// one in the trash, an import that can be undone and a find index.
void richFile(const std::string& path) {
    // The new file already holds one record of its own, at rowid 1. 甲, 乙 and 丙 therefore get 2, 3
    // and 4, and the writes below rely on 甲 being 2.
    CreateRecordFile(path);
    AddRecord(path, kTable, "甲", "甲的内容");
    AddRecord(path, kTable, "乙", "乙的内容");
    AddRecord(path, kTable, "丙", "丙的内容");
    // Leaves one entry in the trash, which undo delete, restore and purge each need to have
    // something to do.
    DelRecord(path, kTable, rowidOf(path, "丙"), "丙");
    RecordAppender appender(path);
    appender.add("导入一", "一");
    appender.add("导入二", "二");
    appender.commit();
    // Comes last so that the index is built over the records as the tests will find them.
    UpdateFindIndex(path);
}

// What another tool did to the file, and a part of the message that names it
// (as a write says it, and as a restore does when it says it otherwise).
struct Crafted {
    // Becomes the tag of the data row, so it should be unique within a list.
    const char* name;
    // Run by rawExec on a file that is already filled; may hold several statements.
    const char* sql;
    // Has to appear somewhere in the text of the refusal; it need not be the whole message.
    const char* named;
    // Null means a restore is expected to say the same as a write. It is set where a view has
    // taken the table's place and carries a trigger: a write names the trigger, a restore names
    // the view.
    const char* namedInBackup = nullptr;
};

const std::vector<Crafted>& craftedFiles() {
    // Each entry would make a write do more than asked, or store something else. With the first
    // trigger, importing 一 and then 二 would leave 二 alone, since each insert deletes all other
    // rows. SQLite ignores case in table names, so a trigger on zembrel fires for Zembrel too. ON
    // CONFLICT REPLACE drops the older record when a title is repeated, and a NUMERIC column turns
    // the text 007 into the number 7.
    static const std::vector<Crafted> all = {
        {"trigger on insert deleting the others",
         R"(CREATE TRIGGER t AFTER INSERT ON Zembrel BEGIN DELETE FROM Zembrel WHERE rowid <> new.rowid; END)",
         "触发器“t”（在“Zembrel”上）"},
        {"trigger on delete, the table named in other letters",
         R"(CREATE TRIGGER gone BEFORE DELETE ON zembrel BEGIN DELETE FROM Zembrel; END)",
         "触发器“gone”（在“zembrel”上）"},
        {"trigger on update",
         R"(CREATE TRIGGER "改" AFTER UPDATE ON "Zembrel" BEGIN UPDATE "Zembrel" SET "附注" = ''; END)",
         "触发器“改”"},
        {"trigger on the trash table",
         R"(CREATE TRIGGER bin AFTER INSERT ON ZembrelTrash BEGIN DELETE FROM ZembrelTrash; END)",
         "触发器“bin”（在“ZembrelTrash”上）"},
        {"trigger on the title copy",
         R"(CREATE TRIGGER copy AFTER INSERT ON ZembrelTitles BEGIN DELETE FROM Zembrel WHERE rowid = 1; END)",
         "触发器“copy”（在“ZembrelTitles”上）"},
        {"trigger on the find index",
         R"(CREATE TRIGGER seen AFTER INSERT ON ZembrelFindDirty BEGIN DELETE FROM Zembrel WHERE rowid = 1; END)",
         "触发器“seen”（在“ZembrelFindDirty”上）"},
        {"the program's trigger changed",
         R"(DROP TRIGGER "ZembrelTitlesDelete"; CREATE TRIGGER "ZembrelTitlesDelete" AFTER DELETE ON "Zembrel" BEGIN DELETE FROM "Zembrel"; END)",
         "触发器“ZembrelTitlesDelete”"},
        {"a view named like the table",
         R"(ALTER TABLE "Zembrel" RENAME TO "Real"; CREATE VIEW "Zembrel" AS SELECT rowid, * FROM "Real")",
         "“Zembrel”是视图"},
        {"a view with a trigger in the table's place",
         R"(ALTER TABLE "Zembrel" RENAME TO "Real"; CREATE VIEW "Zembrel" AS SELECT rowid, * FROM "Real";
            CREATE TRIGGER instead INSTEAD OF INSERT ON "Zembrel" BEGIN DELETE FROM "Real"; END)",
         "触发器“instead”", "“Zembrel”是视图"},
        {"another shape: a unique title replacing the other record",
         R"(CREATE TABLE "New" ("程序名称" TEXT UNIQUE ON CONFLICT REPLACE, "附注" TEXT);
            INSERT INTO "New" SELECT "程序名称", "附注" FROM "Zembrel"; DROP TABLE "Zembrel";
            ALTER TABLE "New" RENAME TO "Zembrel")",
         "表“Zembrel”有唯一约束"},
        {"another shape: a unique index", R"(CREATE UNIQUE INDEX one ON "Zembrel" ("程序名称"))",
         "唯一索引“one”"},
        {"another shape: a column that makes numbers",
         R"(CREATE TABLE "New" ("程序名称" TEXT, "附注" NUMERIC);
            INSERT INTO "New" SELECT "程序名称", "附注" FROM "Zembrel"; DROP TABLE "Zembrel";
            ALTER TABLE "New" RENAME TO "Zembrel")",
         "列“附注”是 NUMERIC 类型"},
        {"another shape: a third column",
         R"(ALTER TABLE "Zembrel" ADD COLUMN "标签" TEXT DEFAULT 'x')", "多了一列“标签”"},
    };
    return all;
}

// Things another tool may add that no write of the program sets off.
const std::vector<Crafted>& harmlessAdditions() {
    // The trigger fires on inserts into notes, a table the program does not write, and the plain
    // index, not being unique, can neither reject nor replace a row. The expected message is empty
    // because writes must go ahead here.
    static const std::vector<Crafted> all = {
        {"a table of another tool with its own trigger",
         R"(CREATE TABLE notes (a TEXT); CREATE TABLE log (a TEXT);
            CREATE TRIGGER logged AFTER INSERT ON notes BEGIN INSERT INTO log VALUES (new.a); END)",
         ""},
        {"a plain index on the titles", R"(CREATE INDEX titles ON "Zembrel" ("程序名称"))", ""},
        {"a view of another name", R"(CREATE VIEW mine AS SELECT "程序名称" FROM "Zembrel")", ""},
    };
    return all;
}

// The writes of the program, each as the window or the command line runs it.
struct Write {
    const char* name;
    // Gets nothing but the path and opens the file itself, so every write starts from what the
    // file holds and not from an earlier session. The undo entries thus also show that undoing
    // works after a reopen.
    std::function<void(const std::string& path)> run;
};

const std::vector<Write>& writes() {
    // These run on copies of a richFile and depend on its contents: 甲 at rowid 2, one trash entry
    // with id 1, and an import not yet undone. A change to richFile has to be carried over here.
    static const std::vector<Write> all = {
        {"add", [](const std::string& path) { OpenSession(path)->add("新", "新的内容"); }},
        {"update",
         [](const std::string& path) {
             // Takes the old title and text along with the new ones, so both have to match what
             // richFile wrote.
             OpenSession(path)->update(2, {"甲", "甲的内容"}, {"改", "改过的内容"});
         }},
        {"remove", [](const std::string& path) { OpenSession(path)->remove(2, "甲"); }},
        {"undo delete", [](const std::string& path) { OpenSession(path)->undoDelete(); }},
        {"restore from the trash",
         [](const std::string& path) {
             const auto session = OpenSession(path);
             // front() needs a trash that is not empty; richFile sees to that.
             session->restore(session->trashEntries(0).front().id);
         }},
        {"empty the trash", [](const std::string& path) { OpenSession(path)->purge({1}); }},
        {"undo the import", [](const std::string& path) { OpenSession(path)->undoImport(); }},
        {"import",
         [](const std::string& path) {
             // The import goes through the appender without a session, so it covers a separate way
             // into the file.
             RecordAppender appender(path);
             appender.add("再导入", "x");
             appender.commit();
         }},
    };
    return all;
}

// The records and the trash, each row with its identity; the trash without
// the deletion times.
QStringList recordsAndTrash(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    QStringList rows;
    // Both lists are ordered by a key, so equal contents give equal output. The "--" after each
    // list keeps them apart: when 甲 is removed, its line "2|甲|甲的内容" moves from before the first
    // mark to after it, and the result differs.
    for (const char* sql :
         {R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)",
          R"(SELECT oldRowid, "程序名称", "附注" FROM "ZembrelTrash" ORDER BY id)"}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (stmt && sqlite3_step(stmt) == SQLITE_ROW)
            rows << QString("%1|%2|%3")
                        .arg(sqlite3_column_int64(stmt, 0))
                        .arg(QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))))
                        .arg(QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))));
        sqlite3_finalize(stmt);
        rows << "--";
    }
    sqlite3_close(db);
    return rows;
}

} // namespace

// Qt Test calls init and cleanup around every test function and every data row, so each row works
// in an empty folder of its own. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class TestForeignObjects : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Destroying the QTemporaryDir deletes the folder with all files and copies in it.
    void cleanup() { dir_.reset(); }

    void everyWriteRefusesWhatWouldChangeMore_data();
    void everyWriteRefusesWhatWouldChangeMore();
    void whatNoWriteSetsOffLeavesWritesAsTheyAre_data();
    void whatNoWriteSetsOffLeavesWritesAsTheyAre();
    void aTriggerAddedWhileTheSessionIsOpenIsSeenByTheNextWrite();
    void theFindIndexIsNotWrittenBesideAForeignTrigger();
    void anImportFromTheCommandLineChangesNothingAndSaysWhy();
    void aBackupHoldingWhatTheProgramDoesNotMakeIsNotRestored_data();
    void aBackupHoldingWhatTheProgramDoesNotMakeIsNotRestored();
    void aBackupOfAFileMadeElsewhereIsRestored();

private:
    std::string copyOf(const std::string& file, const std::string& name);

    std::unique_ptr<QTemporaryDir> dir_;
    // Lies inside dir_, so it is good only until cleanup.
    std::string path_;
};

void TestForeignObjects::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Only the path is set; each test creates the file itself.
    path_ = DatabaseFile(dir_->path().toStdString());
}

std::string TestForeignObjects::copyOf(const std::string& file, const std::string& name) {
    const std::string copy = dir_->filePath(QString::fromStdString(name)).toStdString();
    // The loops reuse the same copy name for every write, and without overwriting the second round
    // would throw.
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy;
}

void TestForeignObjects::everyWriteRefusesWhatWouldChangeMore_data() {
    // The rows carry an index into craftedFiles(), as a Crafted is not a type Qt Test can hold in
    // a column without being registered.
    QTest::addColumn<int>("crafted");
    for (std::size_t i = 0; i < craftedFiles().size(); ++i)
        QTest::newRow(craftedFiles()[i].name) << int(i);
}

void TestForeignObjects::everyWriteRefusesWhatWouldChangeMore() {
    QFETCH(int, crafted);
    const Crafted& file = craftedFiles()[std::size_t(crafted)];
    richFile(path_);
    // Comes after richFile, since the program's own writes would already be refused on the altered
    // file.
    rawExec(path_, file.sql);
    for (const Write& write : writes()) {
        // A fresh copy for each write, so that no write sees what an earlier one left behind.
        const std::string copy = copyOf(path_, "copy.mdb");
        const QByteArray before = hashOf(copy);
        try {
            write.run(copy);
            // QFAIL records the failure and returns; it throws nothing that the handler below
            // could catch. An exception of another type than Refused is not caught here and fails
            // the test too.
            QFAIL(qPrintable(QString("%1 went ahead").arg(write.name)));
        } catch (const Refused& e) {
            const QString text = QString::fromStdString(e.text());
            QVERIFY2(text.contains(QString::fromUtf8(file.named)),
                     qPrintable(QString("%1: %2").arg(write.name, text)));
            // The message has to end by saying that the program does not write this file, whatever
            // it named before that.
            QVERIFY2(text.endsWith("所以 Zembrel 不写这个文件。"), qPrintable(text));
        }
        // Refusing is not enough: the bytes must be the same, so a write that began and was then
        // given up may leave no trace.
        QVERIFY2(hashOf(copy) == before, write.name);
    }
}

void TestForeignObjects::whatNoWriteSetsOffLeavesWritesAsTheyAre_data() {
    QTest::addColumn<int>("addition");
    for (std::size_t i = 0; i < harmlessAdditions().size(); ++i)
        QTest::newRow(harmlessAdditions()[i].name) << int(i);
}

// Each write does to the records and the trash exactly what it does in the
// file without the addition.
void TestForeignObjects::whatNoWriteSetsOffLeavesWritesAsTheyAre() {
    QFETCH(int, addition);
    richFile(path_);
    // Taken before the addition goes in; it serves as the source of the unaltered copies and as
    // the state before any write.
    const std::string plain = copyOf(path_, "plain.mdb");
    rawExec(path_, harmlessAdditions()[std::size_t(addition)].sql);
    for (const Write& write : writes()) {
        const std::string withIt = copyOf(path_, "with.mdb");
        const std::string without = copyOf(plain, "without.mdb");
        write.run(withIt);
        write.run(without);
        const QStringList done = recordsAndTrash(without);
        // Guards the comparison below: a write that did nothing in either file would otherwise
        // pass as equal.
        QVERIFY2(done != recordsAndTrash(plain), write.name);
        QCOMPARE(recordsAndTrash(withIt), done);
    }
}

void TestForeignObjects::aTriggerAddedWhileTheSessionIsOpenIsSeenByTheNextWrite() {
    richFile(path_);
    const auto session = OpenSession(path_);
    // Succeeds before the trigger exists, so the later refusals come from the trigger and not from
    // the session or the file.
    session->add("之前", "x");
    rawExec(path_,
            R"(CREATE TRIGGER later AFTER INSERT ON "Zembrel" BEGIN DELETE FROM "Zembrel"; END)");
    // Taken after the first add and the new trigger, so only the two refused writes lie between
    // the snapshots.
    const QStringList before = everything(path_);
    QVERIFY_THROWS_EXCEPTION(Refused, session->add("之后", "x"));
    // The trigger fires on inserts into the record table, yet removing a record has to be refused
    // as well.
    QVERIFY_THROWS_EXCEPTION(Refused, session->remove(2, "甲"));
    QCOMPARE(everything(path_), before);
    rawExec(path_, "DROP TRIGGER later");
    // The same session must write again once the trigger is gone, so a refusal may not be
    // remembered.
    session->add("去掉以后", "x");
    // Seven: the file's own record, 甲, 乙, the two imported ones, 之前 and 去掉以后. 丙 is in the trash,
    // and 之后 was refused.
    QCOMPARE(LoadTitles(path_, kTable).size(), std::size_t(7));
}

void TestForeignObjects::theFindIndexIsNotWrittenBesideAForeignTrigger() {
    richFile(path_);
    // The trigger sits on a table of the index, not on the records. The row inserted along with it
    // is one the index has not taken in yet, so the update has work to do.
    rawExec(
        path_,
        R"(CREATE TRIGGER seen AFTER INSERT ON "ZembrelFindPostings" BEGIN DELETE FROM "Zembrel"; END;
                      INSERT INTO "Zembrel" VALUES ('别处', '别处写的'))");
    // Taken after the raw insert, so the hash covers only what the two index calls do.
    const QByteArray before = hashOf(path_);
    QVERIFY_THROWS_EXCEPTION(Refused, UpdateFindIndex(path_));
    QVERIFY_THROWS_EXCEPTION(Refused, detail::FoldFindIndex(path_, 100));
    QCOMPARE(hashOf(path_), before);
}

// The command line's import, as the report that found the trigger ran it.
void TestForeignObjects::anImportFromTheCommandLineChangesNothingAndSaysWhy() {
    // The file's own record plus 原有 make the two records counted at the end.
    CreateRecordFile(path_);
    AddRecord(path_, kTable, "原有", "x");
    rawExec(
        path_,
        R"(CREATE TRIGGER t AFTER INSERT ON Zembrel BEGIN DELETE FROM Zembrel WHERE rowid <> new.rowid; END)");
    const QString json = dir_->filePath("two.json");
    {
        // The inner block closes the file, and so flushes it, before the import reads it.
        QFile file(json);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "zembrel-library", "version": 1, "records": [
            {"title": "一", "text": "一"}, {"title": "二", "text": "二"}]})");
    }
    const QByteArray before = hashOf(path_);
    std::ostringstream output, errors;
    // Here the refusal is expected as an exit code and a text in errors, not as an exception. The
    // empty output shows that no success is reported first.
    const int code = zembrel::transfer::RunImport(path_, json.toStdString(), output, errors);
    QVERIFY(code != zembrel::transfer::kExitOk);
    QVERIFY(output.str().empty());
    QVERIFY2(QString::fromStdString(errors.str()).contains("触发器“t”"), errors.str().c_str());
    QCOMPARE(hashOf(path_), before);
    QCOMPARE(LoadTitles(path_, kTable).size(), std::size_t(2));
}

void TestForeignObjects::aBackupHoldingWhatTheProgramDoesNotMakeIsNotRestored_data() {
    // Text columns rather than an index, because the rows come from two lists and one more written
    // out below.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("named");
    // A restore is held to namedInBackup where it is given and to named otherwise, so the view
    // with a trigger expects the view here.
    for (const Crafted& crafted : craftedFiles())
        QTest::newRow(crafted.name)
            << QString::fromUtf8(crafted.sql)
            << QString::fromUtf8(crafted.namedInBackup ? crafted.namedInBackup : crafted.named);
    // Harmless beside a write, but nothing the program makes.
    for (const Crafted& crafted : harmlessAdditions())
        QTest::newRow(crafted.name) << QString::fromUtf8(crafted.sql) << QString("备份里有");
    QTest::newRow("the trash of another shape")
        << R"(DROP TABLE "ZembrelTrash"; CREATE TABLE "ZembrelTrash" (a))"
        << "备份里的表“ZembrelTrash”与 Zembrel 建立的不同";
}

// A backup of a crafted file (a backup copies whatever the file holds) is
// refused before anything is written: the record file and the backups stay.
void TestForeignObjects::aBackupHoldingWhatTheProgramDoesNotMakeIsNotRestored() {
    QFETCH(QString, sql);
    QFETCH(QString, named);
    richFile(path_);
    // Kept in a subfolder, so the crafted file stays out of the listing of the top folder at the
    // end.
    const std::string crafted = dir_->filePath("crafted/DuVidazo.mdb").toStdString();
    fs::create_directories(fs::path(crafted).parent_path());
    fs::copy_file(path_, crafted);
    rawExec(crafted, sql.toStdString());
    const BackupResult backup = MakeBackup(crafted, SystemBackupSeams());
    // Making the backup must succeed; the refusal belongs to the restore alone.
    QCOMPARE(int(backup.outcome), int(BackupOutcome::Made));
    // Puts the backup among those of path_ under the name it was given, so that it is listed as
    // one of them.
    const std::string planted =
        BackupFolder(path_) + "/" + fs::path(backup.path).filename().string();
    // No backup of path_ has been made yet, so its folder may not exist.
    fs::create_directories(BackupFolder(path_));
    fs::copy_file(backup.path, planted);

    const QByteArray before = hashOf(path_);
    try {
        RestoreBackup(path_, planted, SystemBackupSeams());
        QFAIL("the backup was restored");
    } catch (const Refused& e) {
        const QString text = QString::fromStdString(e.text());
        QVERIFY2(text.contains(named), qPrintable(text));
        // The message has to speak of the backup from its first words, so that nobody takes the
        // record file for the one at fault.
        QVERIFY2(text.startsWith("备份里"), qPrintable(text));
    }
    QCOMPARE(hashOf(path_), before);
    // Still only the planted one: the refusal comes before any further backup is made.
    QCOMPARE(ListBackups(path_).size(), std::size_t(1));
    // No temporary or journal file may remain beside the record file. Folders are not listed, so
    // the crafted one does not count.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DuVidazo.mdb"});
}

// What the engine itself adds, and a record table made by another tool, are
// no reason to refuse.
void TestForeignObjects::aBackupOfAFileMadeElsewhereIsRestored() {
    CreateRecordFile(path_);
    const std::string other = dir_->filePath("other/DuVidazo.mdb").toStdString();
    fs::create_directories(fs::path(other).parent_path());
    // The open creates this file, so it holds none of the program's other tables or triggers. Both
    // varchar(100) and longtext have text affinity in SQLite, so the '1' stays text, unlike in the
    // NUMERIC case above. ANALYZE adds the engine's own statistics table.
    rawExec(other, R"(CREATE TABLE Zembrel (程序名称 varchar(100), 附注 longtext);
                      INSERT INTO Zembrel VALUES ('关于本软件', '别的工具写的'), ('甲', '1');
                      ANALYZE)");
    const BackupResult backup = MakeBackup(other, SystemBackupSeams());
    const RestoreResult restored = RestoreBackup(path_, backup.path, SystemBackupSeams());
    // The two records of the other file replace the one path_ held; merging them would leave
    // three.
    QCOMPARE(restored.records, 2);
    QCOMPARE(LoadTitles(path_, kTable).size(), std::size_t(2));
}

// Runs the tests without a GUI, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestForeignObjects)
#include "test_foreign_objects.moc"
