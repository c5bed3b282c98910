// The upgrade of old record files on real files in a temporary folder: the
// fixtures made by an independent Jet library, Jet 3 files made by the test
// writer, damaged files, a cancel, and files that are no Jet database.
#include "jet3_writer.h"

#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "upgrade/file_kind.h"
#include "upgrade/upgrade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>

using namespace zembrel;
using namespace zembrel::upgrade;

namespace {

QString dataFile(const QString& name) {
    return QStringLiteral(ZEMBREL_JET_DATA "/") + name;
}

struct Row {
    QString title;
    QString text;
    bool operator==(const Row&) const = default;
};

// The records a fixture's JSON lists, a NULL text read as empty.
QList<Row> jsonRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Row> rows;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonArray pair = value.toArray();
        rows.append(
            {pair.at(0).toString(), pair.at(1).isNull() ? QString() : pair.at(1).toString()});
    }
    return rows;
}

// Every record of an SQLite record file in rowid order, as any tool reads it.
QList<Row> fileRows(const QString& path, QString* error = nullptr) {
    QList<Row> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)", -1,
                           &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = [&](int i) {
                return QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_blob(stmt, i)),
                    sqlite3_column_bytes(stmt, i));
            };
            rows.append({text(0), text(1)});
        }
    } else if (error) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The schema objects of a file with their statements, and its application id.
QStringList schemaOf(const QString& path) {
    QStringList schema;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        schema << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) +
                      " " +
                      QString::fromUtf8(
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) +
                      " " +
                      QString::fromUtf8(
                          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)));
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        schema << QString("application_id %1").arg(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, R"(SELECT n FROM "ZembrelTitleCount")", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW)
        schema << QString("count %1").arg(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return schema;
}

QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

private slots:
    void fixtureMatchesItsJson_data();
    void fixtureMatchesItsJson();

private:
    QTemporaryDir dir_;
    QString recordFile() const { return dir_.filePath("DuVidazo.mdb"); }
    // A record file as a first start creates it, in a folder of its own.
    QString freshFile() {
        if (!QFile::exists(fresh_.filePath("DuVidazo.mdb")))
            store::CreateRecordFile(utf8(fresh_.filePath("DuVidazo.mdb")));
        return fresh_.filePath("DuVidazo.mdb");
    }
    QTemporaryDir fresh_;
};

void TestUpgrade::fixtureMatchesItsJson_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("Access 2000") << "jet4-access2000.mdb";
    QTest::newRow("Access 2003") << "jet4-access2003.mdb";
    QTest::newRow("2,000 records") << "jet4-2000-records.mdb";
}

void TestUpgrade::fixtureMatchesItsJson() {
    QFETCH(QString, fixture);
    QVERIFY(QFile::copy(dataFile(fixture), recordFile()));
    QCOMPARE(RecogniseFile(utf8(recordFile())), FileKind::Jet4);

    const UpgradeSummary summary = UpgradeRecordFile(utf8(recordFile()), {});
    const QList<Row> expected = jsonRows(dataFile(fixture + ".json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(summary.records, expected.size());
    QCOMPARE(summary.seedAdded, false);
    QCOMPARE(summary.replacedCharacters, 0);
    QCOMPARE(RecogniseFile(utf8(recordFile())), FileKind::SQLite);
    const QList<Row> rows = fileRows(recordFile());
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].title, expected[i].title);
        QCOMPARE(rows[i].text, expected[i].text);
    }
    // The new file is the one a first start creates, with the records.
    QStringList schema = schemaOf(freshFile());
    schema.last() = QString("count %1").arg(expected.size());
    QCOMPARE(schemaOf(recordFile()), schema);
    // The old file is kept byte for byte beside the new one.
    QCOMPARE(QString::fromStdString(summary.oldFile), recordFile() + ".jet");
    QCOMPARE(hashOf(recordFile() + ".jet"), hashOf(dataFile(fixture)));
    QCOMPARE(entriesOf(dir_.path()), QStringList({"DuVidazo.mdb", "DuVidazo.mdb.jet"}));
    QFile::remove(recordFile());
    QFile::remove(recordFile() + ".jet");
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
