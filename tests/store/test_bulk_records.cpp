// Reading every record and appending many in one transaction, on real files.
#include "store/bulk_records.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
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

void rawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

std::vector<std::pair<std::string, std::string>> readAll(const std::string& path) {
    RecordReader reader(path);
    std::vector<std::pair<std::string, std::string>> records;
    BulkRecord record;
    while (reader.next(record))
        records.emplace_back(record.title, record.text);
    return records;
}

QByteArray fileHash(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestBulkRecords : public QObject {
    Q_OBJECT

private slots:
    void init() {
        QVERIFY(dir_.isValid());
        path_ = DatabaseFile(dir_.path().toStdString() + "/" + std::to_string(++tests_));
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        CreateRecordFile(path_);
    }

    void readsEveryRecordInTableOrderAsStored() {
        AddRecord(path_, kTable, "二", "a\r\nb\tc");
        AddRecord(path_, kTable, "一", "😀𝄞");
        // Rows written by another tool: no value at all, and an earlier rowid
        // freed and reused never moves a record.
        rawExec(path_, R"(INSERT INTO "Zembrel" VALUES (NULL, NULL))");
        RecordReader reader(path_);
        QCOMPARE(reader.count(), 4);
        const auto records = readAll(path_);
        QCOMPARE(records.size(), 4u);
        QCOMPARE(records[0].first, std::string(kSeedTitle));
        QCOMPARE(records[0].second, SeedMemo());
        QCOMPARE(records[1], std::make_pair(std::string("二"), std::string("a\r\nb\tc")));
        QCOMPARE(records[2], std::make_pair(std::string("一"), std::string("😀𝄞")));
        QCOMPARE(records[3], std::make_pair(std::string(), std::string()));
    }

    void readerRefusesAFileWithoutTheRecordTable() {
        const std::string other = path_ + ".other";
        rawExec(other, "CREATE TABLE t (a)");
        QVERIFY_THROWS_EXCEPTION(StoreError, RecordReader{other});
        QVERIFY_THROWS_EXCEPTION(StoreError, RecordReader{path_ + ".missing"});
        QVERIFY(!std::filesystem::exists(path_ + ".missing"));
    }

    void appendsEveryRecordAtTheEndInOneCommit() {
        AddRecord(path_, kTable, "旧", "旧文本");
        {
            RecordAppender appender(path_);
            appender.add("新一", "x\r\n");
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
    void anAppendWithoutCommitLeavesTheFileByteIdentical() {
        QFETCH(QString, ending);
        AddRecord(path_, kTable, "旧", std::string(9000, 'o'));
        const QByteArray before = fileHash(path_);
        std::atomic<bool> cancel = false;
        try {
            RecordAppender appender(path_, &cancel);
            // More than the page cache holds, so that pages reach the file before
            // the end.
            for (int i = 0; i < 1200; ++i)
                appender.add("记录" + std::to_string(i), std::string(3000, 'z'));
            if (ending == "long title")
                appender.add(std::string(101, 'T'), "x");
            if (ending == "cancel add") {
                cancel = true;
                appender.add("once more", "x");
            }
            if (ending == "cancel commit") {
                cancel = true;
                appender.commit();
            }
        } catch (const InvalidRecord&) {
            QCOMPARE(ending, QString("long title"));
        } catch (const OperationCancelled&) {
            QVERIFY(ending.startsWith("cancel"));
        }
        QCOMPARE(fileHash(path_), before);
        QVERIFY(!std::filesystem::exists(path_ + "-journal"));
        QCOMPARE(readAll(path_).size(), 2u);
    }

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
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_BUSY);
        appender.commit();
    }

private:
    QTemporaryDir dir_;
    std::string path_;
    int tests_ = 0;
};

QTEST_GUILESS_MAIN(TestBulkRecords)
#include "test_bulk_records.moc"
