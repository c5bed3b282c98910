// Reading every record and appending many in one transaction, and undoing
// such an import as a whole, on real files.
#include "store/bulk_records.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/session.h"
#include "store/store_error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>

using namespace zembrel::store;

namespace {

const std::string kTable = kTableName;

// Goes through a connection of its own and past the store's code, so its writes stand for those of
// another tool. The QtTest macros return from this helper only: after a failure the calling test
// is marked failed but runs on.
void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it, and the result is checked last,
    // because QVERIFY2 returns on failure and would otherwise leave the connection open.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// One BulkRecord serves the whole loop. Each title and text is put into strings of the vector
// before next() fills the record again. The order is the reader's own; nothing is sorted here, so
// the tests can check it.
std::vector<std::pair<std::string, std::string>> readAll(const std::string& path) {
    RecordReader reader(path);
    std::vector<std::pair<std::string, std::string>> records;
    BulkRecord record;
    while (reader.next(record))
        records.emplace_back(record.title, record.text);
    return records;
}

// Appends all titles in one transaction, each with a text made from its title, and checks after
// the commit whether the file can take the import back. Pass false for a file that gets no import
// mark.
void import(const std::string& path, const QStringList& titles, bool undoable = true) {
    RecordAppender appender(path);
    for (const QString& title : titles)
        appender.add(title.toStdString(), "导入的 " + title.toStdString());
    appender.commit();
    QCOMPARE(appender.undoable(), undoable);
}

// For a file made by CreateRecordFile the list begins with the seed record's title, so callers put
// kSeedTitle in front of what they expect or count one more.
QStringList titlesOf(const std::string& path) {
    QStringList titles;
    for (const TitleEntry& entry : LoadTitles(path, kTable))
        titles << QString::fromStdString(entry.title);
    return titles;
}

QStringList trashOf(Session& session) {
    QStringList titles;
    for (const TrashEntry& entry : session.trashEntries(0))
        titles.prepend(QString::fromStdString(entry.title)); // oldest first
    return titles;
}

// Runs one step on the library: "del T", "add T", "edit T U" (a new title),
// "restore T" (from the trash), "import A B ...", or "sql STATEMENTS".
void runStep(const std::string& path, const QString& step) {
    // "edit 入二 改二" gives the verb "edit" and the words 入二 and 改二. For "sql" the rest of the step
    // is passed on unsplit, so that the spaces inside the statements survive.
    const QString verb = step.section(' ', 0, 0);
    const QStringList words = step.section(' ', 1).split(' ', Qt::SkipEmptyParts);
    if (verb == "sql")
        return rawExec(path, step.section(' ', 1).toStdString());
    if (verb == "import")
        return import(path, words);
    // Opened after the sql and import steps have returned, and closed at the end of the step, so
    // no session stays open from one step to the next.
    const auto session = OpenSession(path);
    const std::string title = words.value(0).toStdString();
    if (verb == "add") {
        session->add(title, "后来");
        return;
    }
    if (verb == "restore") {
        // With several entries of the same title, the first one listed is restored, and the loop
        // ends there because the list no longer fits the trash.
        for (const TrashEntry& entry : session->trashEntries(0))
            if (entry.title == title) {
                QVERIFY(session->restore(entry.id));
                return;
            }
        QFAIL("not in the trash");
    }
    // Acts on the first record with this title and returns, so a second record of the same title
    // stays untouched.
    for (const TitleEntry& entry : LoadTitles(path, kTable)) {
        if (entry.title != title)
            continue;
        if (verb == "del") {
            // Any verb that is not handled above or here falls to the else branch and is run as an
            // edit.
            QVERIFY(session->remove(entry.rowid, title).result.deleted);
        } else {
            // The update is handed the record as just read beside the new values. An edit changes
            // both fields: the title becomes the second word and the text gets 改 at its end.
            const StoredRecord record = *session->readRecord(entry.rowid);
            QVERIFY(session
                        ->update(entry.rowid, record,
                                 {words.value(1).toStdString(), record.text + "改"})
                        .stored);
        }
        return;
    }
    QFAIL("no such record");
}

// A file that cannot be opened gives an empty array, which differs from the 32 bytes of any real
// SHA-256.
QByteArray fileHash(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// QtTest calls init() before each test function and before each data row, so every one of them
// starts from a new record file that holds the seed record alone. The counts in the tests include
// that seed.
class TestBulkRecords : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        // The temporary directory is shared by all tests of the run; the counter keeps their files
        // apart, with 1 in the path of the first, 2 in the next. The directory around the file
        // must exist before CreateRecordFile.
        path_ = DatabaseFile(dir_.path().toStdString() + "/" + std::to_string(++tests_));
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        CreateRecordFile(path_);
    }

    // 二 is added before 一, although it sorts after it by code point, so a reader that sorted by
    // title would fail here.
    void readsEveryRecordInTableOrderAsStored() {
        AddRecord(path_, kTable, "二", "a\r\nb\tc");
        AddRecord(path_, kTable, "一", "😀𝄞");
        // Rows written by another tool: no value at all, and an earlier rowid
        // freed and reused never moves a record.
        rawExec(path_, R"(INSERT INTO "Zembrel" VALUES (NULL, NULL))");
        RecordReader reader(path_);
        // Four are the seed, the two added records and the row of NULLs. The count comes from a
        // reader that has not read a record yet.
        QCOMPARE(reader.count(), 4);
        const auto records = readAll(path_);
        QCOMPARE(records.size(), 4u);
        QCOMPARE(records[0].first, std::string(kSeedTitle));
        QCOMPARE(records[0].second, SeedMemo());
        QCOMPARE(records[1], std::make_pair(std::string("二"), std::string("a\r\nb\tc")));
        QCOMPARE(records[2], std::make_pair(std::string("一"), std::string("😀𝄞")));
        // NULL in either column comes back as an empty string, and the row still counts as a
        // record.
        QCOMPARE(records[3], std::make_pair(std::string(), std::string()));
    }

    // Covers a database with some other table and a path with no file at all. Both must fail in
    // the constructor, before any read.
    void readerRefusesAFileWithoutTheRecordTable() {
        const std::string other = path_ + ".other";
        rawExec(other, "CREATE TABLE t (a)");
        // The braces matter: written as a statement, RecordReader(other) would declare a variable
        // named other instead of opening that file.
        QVERIFY_THROWS_EXCEPTION(StoreError, RecordReader{other});
        QVERIFY_THROWS_EXCEPTION(StoreError, RecordReader{path_ + ".missing"});
        // A plain sqlite3_open creates a file that is missing, so a reader that opened its path
        // that way could leave an empty database behind.
        QVERIFY(!std::filesystem::exists(path_ + ".missing"));
    }

    void appendsEveryRecordAtTheEndInOneCommit() {
        AddRecord(path_, kTable, "旧", "旧文本");
        {
            // The inner block destroys the appender before the file is read back.
            RecordAppender appender(path_);
            appender.add("新一", "x\r\n");
            // 20000 bytes do not fit one page of SQLite's default 4096 bytes, so this text has to
            // come back whole from several pages.
            appender.add("新二", std::string(20000, 'y'));
            QCOMPARE(appender.added(), 2);
            // Nothing is visible to others before the commit.
            QCOMPARE(LoadTitles(path_, kTable).size(), 2u);
            appender.commit();
        }
        const auto records = readAll(path_);
        QCOMPARE(records.size(), 4u);
        QCOMPARE(records[1].first, std::string("旧"));
        QCOMPARE(records[2], std::make_pair(std::string("新一"), std::string("x\r\n")));
        QCOMPARE(records[3].second.size(), 20000u);
    }

    // Every way an append ends without its commit leaves the file byte for
    // byte as it was, its journal gone.
    void anAppendWithoutCommitLeavesTheFileByteIdentical_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("destroyed") << "destroyed";
        QTest::newRow("title over 100 characters") << "long title";
        QTest::newRow("cancelled while adding") << "cancel add";
        QTest::newRow("cancelled right before the commit") << "cancel commit";
    }
    // The same checks follow each ending. The row "destroyed" matches none of the conditions below
    // and simply leaves the block without a commit.
    void anAppendWithoutCommitLeavesTheFileByteIdentical() {
        QFETCH(QString, ending);
        AddRecord(path_, kTable, "旧", std::string(9000, 'o'));
        const QByteArray before = fileHash(path_);
        // Declared outside the try block because the appender is given its address, so the flag
        // has to outlive it.
        std::atomic<bool> cancel = false;
        try {
            // Lives inside the try block, so that it is destroyed, and its transaction rolled
            // back, before a handler runs and before the file is hashed. The loop adds 1200 texts
            // of 3000 bytes, about 3.6 MB, against SQLite's default page cache of about 2 MB.
            RecordAppender appender(path_, &cancel);
            // More than the page cache holds, so that pages reach the file before
            // the end.
            for (int i = 0; i < 1200; ++i)
                appender.add("记录" + std::to_string(i), std::string(3000, 'z'));
            // 101 characters are one more than a title may have. The add throws InvalidRecord, and
            // the 1200 records already added must go with it.
            if (ending == "long title")
                appender.add(std::string(101, 'T'), "x");
            if (ending == "cancel add") {
                cancel = true;
                appender.add("once more", "x");
            }
            if (ending == "cancel commit") {
                // The flag is set after the last add, so it is the commit itself that has to look
                // at it.
                cancel = true;
                appender.commit();
            }
        } catch (const InvalidRecord&) {
            QCOMPARE(ending, QString("long title"));
        } catch (const OperationCancelled&) {
            QVERIFY(ending.startsWith("cancel"));
        }
        // The hash covers the length too, so pages that had been added at the end of the file must
        // be cut off again.
        QCOMPARE(fileHash(path_), before);
        // A journal left behind would be played back by the next connection to open the file; its
        // absence shows that the rollback is complete.
        QVERIFY(!std::filesystem::exists(path_ + "-journal"));
        QCOMPARE(readAll(path_).size(), 2u);
    }

    // 字 takes three bytes in UTF-8, so this title has 100 characters but 300 bytes: the limit
    // counts characters.
    void aTitleOfExactly100CharactersIsTaken() {
        std::string title;
        for (int i = 0; i < 100; ++i)
            title += "字";
        RecordAppender appender(path_);
        appender.add(title, "x");
        appender.commit();
        QCOMPARE(readAll(path_).back().first, title);
    }

    void aSecondWriterWaitsForTheAppend() {
        RecordAppender appender(path_);
        appender.add("a", "b");
        // The immediate transaction holds the write lock from the start.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // A new connection has no busy timeout, so this returns SQLITE_BUSY at once instead of
        // waiting for the lock. The code is kept and compared after the connection is closed.
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_BUSY);
        appender.commit();
    }

    // An import into 旧一 旧二 of 入一 入二 入三, with writes before and after
    // it; then the undo. Only the import's records, as they are now, go to
    // the trash; whatever else took or got back a rowid among them stays.
    void undoImportMovesOnlyTheImportsRecords_data() {
        // Each row gives the steps around the import and the state expected after the undo. The
        // number moved can be smaller than the three imported, and -1 stands for an undo that
        // returns nothing.
        QTest::addColumn<QStringList>("before"); // steps before the import
        QTest::addColumn<QStringList>("after");  // steps between the import and its undo
        QTest::addColumn<int>("moved");          // -1: nothing to undo
        QTest::addColumn<QStringList>("left");   // the titles after the undo, seed left out
        QTest::addColumn<QStringList>("trash");  // the trash after the undo, oldest first
        QTest::newRow("just the import")
            << QStringList{} << QStringList{} << 3 << QStringList{"旧一", "旧二"}
            << QStringList{"入一", "入二", "入三"};
        // An edit keeps the rowid, so 入二 is still the import's record when it is called 改二, and it
        // reaches the trash under the new title.
        QTest::newRow("edited ones go too, later ones stay")
            << QStringList{} << QStringList{"edit 入二 改二", "add 新"} << 3
            << QStringList{"旧一", "旧二", "新"} << QStringList{"入一", "改二", "入三"};
        // 入三 has the highest rowid; once it is deleted, SQLite hands the same rowid to 新. A rowid
        // in the import's range is therefore not enough to tell an imported record. The trash
        // starts with 入三, which was deleted before the undo.
        QTest::newRow("a new record in the freed last rowid stays")
            << QStringList{} << QStringList{"del 入三", "add 新"} << 2
            << QStringList{"旧一", "旧二", "新"} << QStringList{"入三", "入一", "入二"};
        // Deleting 旧二 first frees the highest rowid, which the import's 入一 then takes. When 入一 is
        // deleted and 旧二 restored, 旧二 lies among the import's rowids without being part of it.
        QTest::newRow("a record deleted before and restored since stays")
            << QStringList{"del 旧二"} << QStringList{"del 入一", "restore 旧二"} << 2
            << QStringList{"旧一", "旧二"} << QStringList{"入一", "入二", "入三"};
        QTest::newRow("a record titled as the seed stays")
            << QStringList{} << QStringList{QStringLiteral("edit 入二 ") + kSeedTitle} << 2
            << QStringList{"旧一", "旧二", kSeedTitle} << QStringList{"入一", "入三"};
        // The second import takes the place of the first as the one to undo, so the first three
        // records can no longer be taken back this way.
        QTest::newRow("only the last import is undone")
            << QStringList{} << QStringList{"import 再一"} << 1
            << QStringList{"旧一", "旧二", "入一", "入二", "入三"} << QStringList{"再一"};
        QTest::newRow("a file of ours that has no trash yet gets it")
            << QStringList{R"(sql DROP TABLE "ZembrelTrash")"} << QStringList{} << 3
            << QStringList{"旧一", "旧二"} << QStringList{"入一", "入二", "入三"};
        // A compaction may renumber the rowids.
        QTest::newRow("a compaction forgets the import")
            << QStringList{}
            << QStringList{R"(sql DELETE FROM "Zembrel" WHERE "程序名称" = '旧一'; VACUUM)"} << -1
            << QStringList{"旧二", "入一", "入二", "入三"} << QStringList{};
        // The mark may still be there, but none of its records is left: that counts as nothing to
        // undo, not as an undo of 0 records.
        QTest::newRow("every record deleted one by one")
            << QStringList{} << QStringList{"del 入一", "del 入二", "del 入三"} << -1
            << QStringList{"旧一", "旧二"} << QStringList{"入一", "入二", "入三"};
    }
    void undoImportMovesOnlyTheImportsRecords() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, moved);
        QFETCH(QStringList, left);
        QFETCH(QStringList, trash);
        for (const char* title : {"旧一", "旧二"})
            AddRecord(path_, kTable, title, "旧");
        for (const QString& step : before)
            runStep(path_, step);
        import(path_, {"入一", "入二", "入三"});
        for (const QString& step : after)
            runStep(path_, step);
        const auto session = OpenSession(path_);
        const std::optional<LastImportInfo> last = session->lastImport();
        // A row with -1 expects no import on offer; the others expect one with at least one record
        // left.
        QCOMPARE(last.has_value(), moved > 0);
        if (last) {
            QCOMPARE(last->records, std::int64_t(moved));
            // The import ran moments ago in this test; a minute of slack allows for a slow
            // machine.
            QVERIFY(std::abs(last->importedAt - std::time(nullptr)) < 60);
        }
        const std::optional<std::int64_t> undone = session->undoImport();
        // The number moved must equal the number that lastImport() announced, so what is offered
        // to the user is what happens.
        QCOMPARE(undone.value_or(-1), std::int64_t(moved));
        QCOMPARE(titlesOf(path_), QStringList{kSeedTitle} + left);
        QCOMPARE(trashOf(*session), trash);
        // Once only.
        QVERIFY(!session->lastImport());
        QVERIFY(!session->undoImport());
        // Each comes back to its old place.
        if (moved > 0) {
            // undoDelete() brings back the latest entry of the trash, which is the last in an
            // oldest-first list. The titles are then those left, the seed and the one restored:
            // with two left, 2 + 2 = 4.
            const auto restored = session->undoDelete();
            QVERIFY(restored);
            QCOMPARE(QString::fromStdString(restored->title), trash.back());
            QCOMPARE(titlesOf(path_).size(), left.size() + 2);
        }
    }

    // A file made by another tool never gets the mark: its import is final.
    void anotherToolsFileKeepsNoImportToUndo() {
        // The table has the name and columns of ours but was made with plain SQL. There is no seed
        // record in it, so the titles expected below are the imported ones alone.
        const std::string other = path_ + ".other";
        rawExec(other, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))");
        import(other, {"入一", "入二"}, false);
        const auto session = OpenSession(other);
        QVERIFY(!session->lastImport());
        QVERIFY(!session->undoImport());
        QCOMPARE(titlesOf(other), (QStringList{"入一", "入二"}));
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* names = nullptr;
        // Joins the names of all tables, indexes and triggers in the file. The result must be the
        // single name Zembrel, so neither a trash nor a table for the mark was added.
        sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &names, nullptr);
        QCOMPARE(sqlite3_step(names), SQLITE_ROW);
        const QString objects =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
        sqlite3_finalize(names);
        sqlite3_close(db);
        QCOMPARE(objects, QString("Zembrel"));
    }

private:
    // Removed with its files when the test object is destroyed, after the last test.
    QTemporaryDir dir_;
    std::string path_;
    int tests_ = 0;
};

QTEST_GUILESS_MAIN(TestBulkRecords)
#include "test_bulk_records.moc"
