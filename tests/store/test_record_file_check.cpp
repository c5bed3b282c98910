// What opening a record file checks, and what it leaves to the whole-file
// check: a file that is no record file fails at once with the engine's error;
// a damaged page is reported by whatever meets it, and a write that meets it
// changes nothing.
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace zembrel::store;

namespace {

// Gives an empty array when the file can't be opened. Taken before and after an operation, it
// shows whether a single byte changed.
QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses the engine directly, so files can be built that the store itself would not make.
// sqlite3_open creates a missing file.
void rawExec(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

class TestRecordFileCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;

private slots:
    // Qt Test runs this before each test function and each data row. Replacing dir_ deletes the
    // previous folder, and path_ is only a name until a test puts a file there.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = DatabaseFile(dir_->path().toStdString());
    }

    void openingRefusesWhatIsNoRecordFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // The text is a fragment the error must contain, not the whole message.
        QTest::newRow("not a database") << "text" << SQLITE_NOTADB << "file is not a database";
        QTest::newRow("no record table") << "other table" << SQLITE_ERROR << "no such table";
        QTest::newRow("no text column") << "no text" << SQLITE_ERROR << "no such column: 附注";
        QTest::newRow("no title column")
            << "no title" << SQLITE_ERROR << "no such column: 程序名称";
    }

    void openingRefusesWhatIsNoRecordFile() {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, text);
        if (kind == "text") {
            QFile file(QString::fromStdString(path_));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A database starts with a fixed header string; 8192 letters x have none, hence
            // SQLITE_NOTADB.
            file.write(QByteArray(8192, 'x'));
        } else if (kind == "other table") {
            rawExec(path_, "CREATE TABLE other (a)");
        } else if (kind == "no text") {
            rawExec(path_, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT))");
        } else {
            rawExec(path_, R"(CREATE TABLE "Zembrel" ("附注" TEXT))");
        }
        const QByteArray before = bytesOf(path_);
        try {
            OpenSession(path_);
            QFAIL("the session opened");
        } catch (const StoreError& e) {
            QCOMPARE(e.code(), code);
            QVERIFY2(QString::fromStdString(e.text()).contains(text), e.what());
        }
        // A refused file keeps its bytes: opening must not add tables or repair anything before it
        // fails.
        QCOMPARE(bytesOf(path_), before);
    }

    void aDamagedPageFailsWhatMeetsItAndIsNeverWritten() {
        CreateRecordFile(path_);
        for (int i = 0; i < 40; ++i)
            AddRecord(path_, kTableName, "t", std::string(2000, 'x'));
        {
            QFile file(QString::fromStdString(path_));
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Pages are numbered from 1, so page 2 starts at offset kPageSize.
            QVERIFY(file.seek(kPageSize)); // the table's root page
            // The first byte of a b-tree page tells its kind, and 0x7f is none of the valid ones,
            // so whatever walks the table from its root gets SQLITE_CORRUPT. The enclosing block
            // closes the file, which flushes these bytes before the copy below is read.
            file.write(QByteArray(64, '\x7f'));
        }
        const QByteArray before = bytesOf(path_);
        // Adding and deleting both have to go through the root page, so each must fail. They run
        // on the same file one after the other, and the comparison after the loop covers both.
        for (const auto& write :
             std::vector<std::function<void()>>{[&] { AddRecord(path_, kTableName, "t", "x"); },
                                                [&] { DelRecord(path_, kTableName, 2, "t"); }}) {
            try {
                write();
                QFAIL("a write went into a damaged file");
            } catch (const StoreError& e) {
                QCOMPARE(e.code(), SQLITE_CORRUPT);
            }
        }
        QCOMPARE(bytesOf(path_), before);
        // The whole-file check names the damage.
        try {
            // The check has to find the damage by reading alone: the bytes are compared once more
            // after it.
            CheckRecordFile(path_);
            QFAIL("the check passed a damaged file");
        } catch (const StoreError& e) {
            QCOMPARE(e.code(), SQLITE_CORRUPT);
        }
        QCOMPARE(bytesOf(path_), before);
    }
};

QTEST_GUILESS_MAIN(TestRecordFileCheck)
#include "test_record_file_check.moc"
