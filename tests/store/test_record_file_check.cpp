// The check of an existing record file that runs beside start-up: writes wait
// for it, and a file it found damaged is never written to.
#include "store/database_file.h"
#include "store/record_file_check.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace zembrel::store;

namespace {

QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRecordFileCheck : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        path_ = DatabaseFile(dir_->path().toStdString());
        CreateRecordFile(path_);
        for (int i = 0; i < 40; ++i)
            AddRecord(path_, kTableName, "t", std::string(2000, 'x'));
    }
    void cleanup() { ForgetRecordFileCheck(); }

    void writesGoOnAfterASoundFileIsChecked() {
        StartRecordFileCheck(path_);
        const std::int64_t id = AddRecord(path_, kTableName, "after", "check");
        QVERIFY(RecordFileCheckFinished());
        QVERIFY(!RecordFileCheckFailure().has_value());
        QVERIFY(DelRecord(path_, kTableName, id, "after").deleted);
    }

    void aDamagedFileIsNeverWritten() {
        {
            QFile file(QString::fromStdString(path_));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(4096)); // the table's root page
            file.write(QByteArray(64, '\x7f'));
        }
        const QByteArray before = bytesOf(path_);
        StartRecordFileCheck(path_);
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
        const auto failure = RecordFileCheckFailure();
        QVERIFY(failure.has_value());
        QCOMPARE(failure->code(), SQLITE_CORRUPT);
        QCOMPARE(bytesOf(path_), before);

        // Forgotten, the check stands in no write's way any more (the engine
        // may still refuse the file itself).
        ForgetRecordFileCheck();
        QVERIFY(!RecordFileCheckFailure().has_value());
        QVERIFY(RecordFileCheckFinished());
    }
};

QTEST_GUILESS_MAIN(TestRecordFileCheck)
#include "test_record_file_check.moc"
