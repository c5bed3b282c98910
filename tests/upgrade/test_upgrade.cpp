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
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <random>
#include <vector>

using namespace zembrel;
using namespace zembrel::upgrade;

namespace {

// ZEMBREL_JET_DATA must be a string literal, since it is joined to "/" by literal concatenation at
// compile time.
QString dataFile(const QString& name) {
    return QStringLiteral(ZEMBREL_JET_DATA "/") + name;
}

// The defaulted comparison lets QCOMPARE compare whole lists of rows. A null QString equals an
// empty one, so a NULL text and an empty text count as the same here.
struct Row {
    QString title;
    QString text;
    bool operator==(const Row&) const = default;
};

// The records a fixture's JSON lists, a NULL text read as empty.
QList<Row> jsonRows(const QString& path) {
    QFile file(path);
    // A fixture list that can't be opened gives no rows, which is why the caller checks that the
    // list isn't empty before it compares.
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
        // SQLite hands out a connection even when opening fails, so it is closed on this path too.
        // The error string is left alone here; it is filled only when the query can't be prepared.
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, R"(SELECT "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)", -1,
                           &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            // Reads the bytes with their length instead of up to a terminator, so a zero byte
            // inside a text would not cut it short. A NULL column gives a null pointer and length
            // 0, thus an empty text.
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
    // The order of the entries matters to callers: first the schema objects by name, then the
    // application id, and last the "count N" line from ZembrelTitleCount. fixtureMatchesItsJson
    // replaces the last entry, so anything new has to go in before it.
    QStringList schema;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name", -1, &stmt,
                       nullptr);
    // An index SQLite makes by itself has a NULL statement, which becomes an empty string, so its
    // entry ends after the name.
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

// An unreadable file gives an empty array, which can't equal the 32-byte digest of a file that was
// read.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Hidden files are listed too, so a temporary or journal file left behind under a dotted name
// would make a comparison fail. Sorting by name gives the fixed order the expected lists rely on.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

struct Jet3Record {
    std::string title;
    std::optional<std::string> text;
};

// Numbers the lines from 0. With the four-character piece "长文本第" and 400 lines, each line takes 12
// bytes in GBK plus its digits: 4800 + 10 + 180 + 900 = 5890 bytes, more than two Jet 3 pages of
// 2048 can hold.
std::string lines(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece + std::to_string(i) + "行\r\n";
    return text;
}

// Ten characters repeated 80 times make 800 characters or 1600 bytes in GBK: too long for a row of
// 255 bytes, but short enough for one LVAL row in a page of 2048.
std::string repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Records of the kinds the program on Windows kept, each memo form included:
// inline, in one LVAL row and across LVAL pages; no seed record.
std::vector<Jet3Record> jet3Records() {
    // Tests count on this order and number: the inline memo is record 1, the one-row memo record
    // 2, the two records without text are 4 and 5, and there are ten records in all. The last
    // title has 101 characters, one over the field's 100, yet at 202 bytes it still fits the
    // writer's row limit. The two records titled "重复" check that equal titles stay separate
    // records in their order.
    return {
        {"快速排序 (C++)", "void qsort(int* a, int n);\r\n// 注释：分治\r\n"},
        {"中等长度的备注", repeat("中文备注，一页之内。", 80)},
        {"长备注（跨页）", lines("长文本第", 400)},
        {"空备注", std::nullopt},
        {"空字符串备注", std::string()},
        {"重复", "第一个"},
        {"重复", "第二个"},
        {"引号 ' \" % _ 与反斜杠 \\", "SQL 里的特殊字符 ' \" ; -- /* */"},
        {"全角ＡＢＣ１２３", "第一行\r\n\r\n第三行\t制表符"},
        {repeat("字", 101), "标题比字段允许的长"},
    };
}

// The file isn't a readable database until finish() has written the catalog, the table definition
// and the maps, so that call has to come after the last add().
void writeJet3(const QString& path, const std::vector<Jet3Record>& records) {
    testing::Jet3Writer writer(utf8(path));
    for (const Jet3Record& record : records)
        writer.add(record.title, record.text);
    writer.finish();
}

// Turns the NULL memo into an empty text, as fileRows does when it reads the upgraded file, so
// that both lists can be compared directly.
QList<Row> rowsOf(const std::vector<Jet3Record>& records) {
    QList<Row> rows;
    for (const Jet3Record& record : records)
        rows.append({QString::fromStdString(record.title),
                     QString::fromStdString(record.text.value_or(std::string()))});
    return rows;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check returns from this helper only: the failure is recorded, but the calling test goes
// on. The file is closed when the function ends, so a read that follows sees all the bytes.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The first page of `pageSize` bytes that holds `needle`, from page 1 on.
int pageHolding(const QByteArray& file, const QByteArray& needle, int pageSize) {
    // The search starts one page in, so a match in the header page doesn't count. The offset of
    // the first byte decides the page: with pages of 2048, a match at 12500 is on page 6.
    const qsizetype at = file.indexOf(needle, pageSize);
    return at < 0 ? -1 : static_cast<int>(at / pageSize);
}

// Two bytes for each UTF-16 unit in the byte order of the machine, without a terminator. On a
// little-endian machine this is how Jet 4 stores uncompressed text, so the result can be searched
// for in the raw file.
QByteArray utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

} // namespace

// The tests work on one file name in dir_, and several compare the complete list of files there,
// so each has to begin with an empty folder. cleanup() provides that, since Qt Test calls it after
// each test function and after each data row, failed ones included.
class TestUpgrade : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs a slot named X_data first and then calls X once for each row it added, where
    // QFETCH takes the values by column name.
    void fixtureMatchesItsJson_data();
    void fixtureMatchesItsJson();
    void jet3WriterIsReadByMdbtools();
    void jet3TextsAreReadAsGbk();
    void damagedFileIsRefusedUnchanged_data();
    void damagedFileIsRefusedUnchanged();
    void aFileThatDoesNotAddUpGoesOnOnlyWhenTold_data();
    void aFileThatDoesNotAddUpGoesOnOnlyWhenTold();
    void cancelLeavesTheOldFile_data();
    void cancelLeavesTheOldFile();
    void takenOldNameGetsANumber();
    void notAJetFileIsUntouched_data();
    void notAJetFileIsUntouched();
    void cleanup();

private:
    QTemporaryDir dir_;
    QString recordFile() const { return dir_.filePath("DuVidazo.mdb"); }
    // A record file as a first start creates it, in a folder of its own.
    QString freshFile() {
        // Created at the first call and reused afterwards. It lies outside dir_, so cleanup()
        // doesn't delete it and entriesOf(dir_.path()) doesn't list it.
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
    // The upgrade puts the new file in the place of the old, so it works on a copy and the fixture
    // stays as it was.
    QVERIFY(QFile::copy(dataFile(fixture), recordFile()));
    QCOMPARE(RecogniseFile(utf8(recordFile())), FileKind::Jet4);

    // Empty options: no progress callback, no cancel flag and nobody to ask, so a file with doubts
    // would be refused here and not upgraded.
    const UpgradeSummary summary = UpgradeRecordFile(utf8(recordFile()), {});
    const QList<Row> expected = jsonRows(dataFile(fixture + ".json"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(summary.records, expected.size());
    QCOMPARE(summary.seedAdded, false);
    QCOMPARE(summary.replacedCharacters, 0);
    QCOMPARE(RecogniseFile(utf8(recordFile())), FileKind::SQLite);
    const QList<Row> rows = fileRows(recordFile());
    // The sizes are compared first, so the loop can index both lists. Comparing field by field
    // makes a failure show the text that differs.
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].title, expected[i].title);
        QCOMPARE(rows[i].text, expected[i].text);
    }
    // The new file is the one a first start creates, with the records.
    QStringList schema = schemaOf(freshFile());
    // The fresh file differs from the upgraded one in its number of records, so its count line is
    // replaced by the fixture's number. Every other entry has to match exactly.
    schema.last() = QString("count %1").arg(expected.size());
    QCOMPARE(schemaOf(recordFile()), schema);
    // The old file is kept byte for byte beside the new one.
    QCOMPARE(QString::fromStdString(summary.oldFile), recordFile() + ".jet");
    QCOMPARE(hashOf(recordFile() + ".jet"), hashOf(dataFile(fixture)));
    QCOMPARE(entriesOf(dir_.path()), QStringList({"DuVidazo.mdb", "DuVidazo.mdb.jet"}));
    QFile::remove(recordFile());
    QFile::remove(recordFile() + ".jet");
}

void TestUpgrade::cleanup() {
    for (const QString& entry : entriesOf(dir_.path()))
        QFile::remove(dir_.filePath(entry));
}

void TestUpgrade::jet3WriterIsReadByMdbtools() {
    // The writer is checked by mdbtools' own tools, not only by the reader
    // under test.
    const std::vector<Jet3Record> records = jet3Records();
    writeJet3(recordFile(), records);
    QProcess ver;
    ver.start("mdb-ver", {recordFile()});
    // This also fails when the tool can't be started, so the test needs mdb-ver and mdb-export on
    // the path.
    QVERIFY(ver.waitForFinished());
    QCOMPARE(QString::fromUtf8(ver.readAllStandardOutput()).trimmed(), QString("JET3"));

    QProcess exporter;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The file's header declares code page 1252 although its texts are GBK, so the exporter has to
    // be told the real encoding.
    env.insert("MDB_JET3_CHARSET", "GBK");
    exporter.setProcessEnvironment(env);
    // The texts contain quotes, tabs and line breaks, so quoting is turned off and the control
    // characters 0x1F and 0x1E separate fields and records. Neither occurs in the test records.
    exporter.start("mdb-export", {"-Q", "-d", "\x1f", "-R", "\x1e", recordFile(), "Zembrel"});
    QVERIFY(exporter.waitForFinished());
    QCOMPARE(exporter.exitCode(), 0);
    // Each exported row, the heading included, ends with the separator, so ten records split into
    // twelve pieces: the heading, the records and an empty piece at the end. Both ends have to be
    // taken off before the rest is read as records.
    QStringList exported = QString::fromUtf8(exporter.readAllStandardOutput()).split("\x1e");
    QCOMPARE(exported.takeFirst(), QString("程序名称\x1f附注"));
    QCOMPARE(exported.takeLast(), QString());
    QList<Row> rows;
    for (const QString& line : exported)
        rows.append({line.section("\x1f", 0, 0), line.section("\x1f", 1)});
    QCOMPARE(rows, rowsOf(records));
}

void TestUpgrade::jet3TextsAreReadAsGbk() {
    const std::vector<Jet3Record> records = jet3Records();
    writeJet3(recordFile(), records);
    // Taken before the upgrade, because afterwards this name belongs to the new SQLite file.
    const QByteArray old = hashOf(recordFile());
    QCOMPARE(RecogniseFile(utf8(recordFile())), FileKind::Jet3);

    const UpgradeSummary summary = UpgradeRecordFile(utf8(recordFile()), {});
    QCOMPARE(summary.kind, FileKind::Jet3);
    // Counts the records read from the old file, without the seed: the summary says 10 while the
    // new file holds 11 rows.
    QCOMPARE(summary.records, static_cast<std::int64_t>(records.size()));
    // The title of 101 characters is reported as too long but not shortened: the expected rows
    // below contain it whole.
    QCOMPARE(summary.longTitles, 1);
    QCOMPARE(summary.replacedCharacters, 0);
    // No record was titled as the seed, so the seed joins the end as at a start.
    QCOMPARE(summary.seedAdded, true);
    QList<Row> expected = rowsOf(records);
    expected.append(
        {QString::fromUtf8(store::kSeedTitle), QString::fromStdString(store::SeedMemo())});
    QCOMPARE(fileRows(recordFile()), expected);
    QCOMPARE(hashOf(QString::fromStdString(summary.oldFile)), old);
}

void TestUpgrade::damagedFileIsRefusedUnchanged_data() {
    QTest::addColumn<QString>("source"); // a fixture, or "jet3" for the writer's file
    // "cut N" takes N bytes off the end, "page N" overwrites that page, "data" and "text"
    // overwrite the page where a known text is found, and "map" edits the usage map. The boundary
    // cuts are whole pages: 409600 bytes are 100 pages of 4096, and 4096 bytes are two pages of
    // 2048.
    QTest::addColumn<QString>("damage");
    QTest::newRow("Jet 4 cut within a page") << "jet4-2000-records.mdb"
                                             << "cut 1000";
    QTest::newRow("Jet 4 cut at a page boundary") << "jet4-2000-records.mdb"
                                                  << "cut 409600";
    QTest::newRow("Jet 4 data page overwritten") << "jet4-access2000.mdb"
                                                 << "data";
    QTest::newRow("Jet 4 text page overwritten") << "jet4-access2000.mdb"
                                                 << "text";
    QTest::newRow("Jet 3 cut at a page boundary") << "jet3"
                                                  << "cut 4096";
    QTest::newRow("Jet 3 data page overwritten") << "jet3"
                                                 << "page 6";
    QTest::newRow("Jet 3 table definition overwritten") << "jet3"
                                                        << "page 4";
    QTest::newRow("Jet 3 text page overwritten") << "jet3"
                                                 << "text";
    QTest::newRow("Jet 3 usage map pointing past the end") << "jet3"
                                                           << "map";
}

void TestUpgrade::damagedFileIsRefusedUnchanged() {
    QFETCH(QString, source);
    QFETCH(QString, damage);
    const bool jet3 = source == "jet3";
    const int pageSize = jet3 ? 2048 : 4096;
    if (jet3)
        writeJet3(recordFile(), jet3Records());
    else
        QVERIFY(QFile::copy(dataFile(source), recordFile()));
    QByteArray bytes = readAll(recordFile());

    int page = -1;
    if (damage.startsWith("cut ")) {
        bytes.chop(damage.section(' ', 1).toInt());
    } else if (damage == "map") {
        // The writer keeps the table's usage map in row 2 of page 5: made a
        // list of map pages, the first one far past the end.
        const int mapPage = 5 * pageSize;
        // Row offsets are two bytes each, low byte first, from byte 10 of the page on, so the
        // offset of row 2 is at 10 + 2 * 2 = 14.
        const auto rowAt = static_cast<unsigned char>(bytes[mapPage + 10 + 4]) |
                           static_cast<unsigned char>(bytes[mapPage + 10 + 5]) << 8;
        // The first byte sets the kind of map, and the next four are a page number, low byte
        // first: 00 00 01 00 is page 65536, which would begin 128 MiB into the file.
        bytes[mapPage + rowAt] = 0x01;
        bytes[mapPage + rowAt + 1] = 0x00;
        bytes[mapPage + rowAt + 2] = 0x00;
        bytes[mapPage + rowAt + 3] = 0x01;
        bytes[mapPage + rowAt + 4] = 0x00;
    } else if (damage.startsWith("page ")) {
        page = damage.section(' ', 1).toInt();
    } else if (damage == "data") {
        page = pageHolding(bytes, utf16("引号"), pageSize);
    } else {
        // The long memo's first line: "长文本第0行" in GBK, or in UTF-16.
        const QByteArray gbk("\xb3\xa4\xce\xc4\xb1\xbe\xb5\xda"
                             "1");
        page = pageHolding(bytes, jet3 ? gbk : utf16("长文本第1"), pageSize);
    }
    if (page >= 0) {
        // Page 0 is kept intact so that the file is still recognised as a Jet database, and the
        // whole page has to lie inside the file because the loop writes all of its bytes.
        QVERIFY(page > 0 && static_cast<qsizetype>(page + 1) * pageSize <= bytes.size());
        // A fixed seed makes the same garbage in each run, so a failure can be repeated.
        std::mt19937 random(7);
        for (int i = 0; i < pageSize; ++i)
            bytes[page * pageSize + i] = static_cast<char>(random() & 0xFF);
    } else {
        // A page of -1 is right for the cuts and the map. For other damage it means the text
        // wasn't found, and the test would go on with an undamaged file.
        QVERIFY2(damage.startsWith("cut ") || damage == "map", "no page to overwrite was found");
    }
    writeAll(recordFile(), bytes);
    // The hash is of the damaged file, since that is what has to be left in place.
    const QByteArray before = hashOf(recordFile());

    try {
        UpgradeRecordFile(utf8(recordFile()), {});
        QFAIL("a damaged file was upgraded");
    } catch (const UpgradeError& e) {
        qInfo("refused: %s", e.what());
        // Which failure is reported depends on the structure the damage hits, so any of these
        // three is accepted. Another failure, or another type of exception, fails the test.
        QVERIFY2(e.failure() == Failure::Damaged || e.failure() == Failure::Unreadable ||
                     e.failure() == Failure::NoTable,
                 e.what());
    }
    QCOMPARE(hashOf(recordFile()), before);
    QCOMPARE(entriesOf(dir_.path()), QStringList{"DuVidazo.mdb"});
}

// A file libmdb reads whole, but whose record count or text lengths do not
// add up with what it holds: the upgrade asks, after reading and before
// anything is put in place. Without anybody to ask it refuses; No keeps the
// old file as it was; Yes upgrades the records as read and says what did not
// add up. The texts that came back empty are named.
void TestUpgrade::aFileThatDoesNotAddUpGoesOnOnlyWhenTold_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("answer"); // "nobody to ask", "no", "yes"
    // Four kinds of damage with three answers each make twelve rows, so each damage is tried with
    // each answer.
    for (const char* damage :
         {"count one more", "count one less", "inline text longer", "one-row text longer"}) {
        for (const char* answer : {"nobody to ask", "no", "yes"})
            QTest::addRow("%s, %s", damage, answer) << damage << answer;
    }
}

void TestUpgrade::aFileThatDoesNotAddUpGoesOnOnlyWhenTold() {
    QFETCH(QString, damage);
    QFETCH(QString, answer);
    const std::vector<Jet3Record> records = jet3Records();
    writeJet3(recordFile(), records);
    QByteArray bytes = readAll(recordFile());
    // Jet stores numbers low byte first; writing and reading byte by byte gives the same result on
    // any machine and needs no alignment.
    const auto put32 = [&bytes](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    const auto get32 = [&bytes](qsizetype at) {
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    // The table definition (page 4) keeps the record count at 12; a memo's
    // head, its length and kind, right before an inline text, or before the
    // pointer to a text's one LVAL row.
    constexpr qsizetype kCount = 4 * 2048 + 12;
    std::int64_t given = 0;
    std::int64_t found = 0;
    int position = 0;
    if (damage == "count one more" || damage == "count one less") {
        // The -1 is converted to unsigned and the sum wraps, so a count of 10 becomes 9 as
        // intended, or 11 with +1.
        put32(kCount, get32(kCount) + (damage == "count one more" ? 1 : -1));
    } else if (damage == "inline text longer") {
        // The memo's head begins 12 bytes before an inline text. The top two bits of its first
        // four bytes give the kind, and the mask leaves the length: here 43 bytes, which the
        // damage turns into 48 without adding any text. The check also covers a search that found
        // nothing, which returns -1.
        const qsizetype text = bytes.indexOf("void qsort");
        QVERIFY(text > 12);
        found = get32(text - 12) & 0x3FFFFFFF;
        given = found + 5;
        put32(text - 12, 0x80000000u | static_cast<quint32>(given));
        position = 1;
    } else {
        found = 1600; // 80 times ten characters of two bytes each
        // The head is found by its value: 1600 is 0x640, stored as 40 06 00, and the top byte 0x40
        // marks a text in one LVAL row. The size is passed because the bytes contain a zero. The
        // search begins at page 6, after the table definition and the maps.
        const qsizetype head =
            bytes.indexOf(QByteArray("\x40\x06\x00\x40", 4), qsizetype{6} * 2048);
        QVERIFY(head > 0);
        given = found + 1;
        put32(head, 0x40000000u | static_cast<quint32>(given));
        position = 2;
    }
    writeAll(recordFile(), bytes);
    const QByteArray before = hashOf(recordFile());

    int asked = 0;
    UpgradeOptions options;
    // Without this callback the upgrade has nobody to ask and has to refuse by itself, which is
    // reported as Damaged, while a "no" is reported as Cancelled.
    if (answer != "nobody to ask")
        options.goOn = [&](const ReadDoubts& doubts) {
            ++asked;
            if (damage.startsWith("count")) {
                const std::int64_t said = damage == "count one more" ? 11 : 9;
                // On failure the check macros execute a plain return, which doesn't compile in a
                // function that returns bool, so they sit in a lambda of their own. A failed check
                // is recorded, and the answer is still given.
                [&] {
                    QCOMPARE(doubts.countGiven, std::optional<std::int64_t>(said));
                    QCOMPARE(doubts.recordsRead, 10);
                    QCOMPARE(doubts.textCount, 0);
                }();
            } else {
                [&] {
                    QVERIFY(!doubts.countGiven);
                    QCOMPARE(doubts.textCount, 1);
                    // Positions count from 1, so the record is at position - 1 in the list.
                    QCOMPARE(doubts.texts.front().position, position);
                    QCOMPARE(doubts.texts.front().title,
                             records[static_cast<std::size_t>(position - 1)].title);
                    QCOMPARE(doubts.texts.front().lengthGiven, given);
                    QCOMPARE(doubts.texts.front().bytesFound, found);
                }();
            }
            return answer == "yes";
        };
    if (answer != "yes") {
        try {
            UpgradeRecordFile(utf8(recordFile()), options);
            QFAIL("upgraded");
        } catch (const UpgradeError& e) {
            QCOMPARE(e.failure(), answer == "no" ? Failure::Cancelled : Failure::Damaged);
        }
        // "No" has to come from a single question, and without a callback nothing may have been
        // asked.
        QCOMPARE(asked, answer == "no" ? 1 : 0);
        QCOMPARE(hashOf(recordFile()), before);
        QCOMPARE(entriesOf(dir_.path()), QStringList{"DuVidazo.mdb"});
        return;
    }
    const UpgradeSummary summary = UpgradeRecordFile(utf8(recordFile()), options);
    QCOMPARE(asked, 1);
    QCOMPARE(summary.records, 10);
    QVERIFY(summary.doubts.any());
    // Read as found: every record, each text as long as what was found.
    QList<Row> expected = rowsOf(records);
    expected.append(
        {QString::fromUtf8(store::kSeedTitle), QString::fromStdString(store::SeedMemo())});
    QCOMPARE(fileRows(recordFile()), expected);
    // The two records without text are named.
    QCOMPARE(summary.emptyTextCount, 2);
    // The NULL memo and the empty one are both reported, in file order, as the fourth and fifth
    // records.
    QCOMPARE(summary.emptyTexts[0].position, 4);
    QCOMPARE(summary.emptyTexts[0].title, std::string("空备注"));
    QCOMPARE(summary.emptyTexts[1].title, std::string("空字符串备注"));
    QCOMPARE(hashOf(recordFile() + ".jet"), before);
}

void TestUpgrade::cancelLeavesTheOldFile_data() {
    QTest::addColumn<int>("stage");
    // The progress value from which the cancel is raised: 0 means the first report of the stage,
    // and 1024 lies about halfway through the 2,000 records.
    QTest::addColumn<int>("at");
    QTest::newRow("at the start") << int(Stage::Copying) << 0;
    QTest::newRow("while copying") << int(Stage::Copying) << 1024;
    QTest::newRow("while verifying") << int(Stage::Verifying) << 1024;
}

void TestUpgrade::cancelLeavesTheOldFile() {
    QFETCH(int, stage);
    QFETCH(int, at);
    QVERIFY(QFile::copy(dataFile("jet4-2000-records.mdb"), recordFile()));
    const QByteArray before = hashOf(recordFile());
    // The options hold a pointer to this flag and the callback a reference, so it has to live
    // until the upgrade returns.
    std::atomic<bool> cancel{false};
    UpgradeOptions options;
    options.cancel = &cancel;
    options.progress = [&](Stage s, std::int64_t done, std::int64_t) {
        // Comparing with >= catches the first report at or past the mark, whatever step the
        // progress is reported in.
        if (int(s) == stage && done >= at)
            cancel = true;
    };
    try {
        UpgradeRecordFile(utf8(recordFile()), options);
        QFAIL("a cancelled upgrade went on");
    } catch (const UpgradeError& e) {
        QCOMPARE(e.failure(), Failure::Cancelled);
    }
    QCOMPARE(hashOf(recordFile()), before);
    QCOMPARE(entriesOf(dir_.path()), QStringList{"DuVidazo.mdb"});
}

void TestUpgrade::takenOldNameGetsANumber() {
    QVERIFY(QFile::copy(dataFile("jet4-access2000.mdb"), recordFile()));
    // With ".jet" and ".2.jet" both taken, the next free name is ".3.jet": numbering starts at 2,
    // as the plain name counts as the first. The contents of both files are checked below, so
    // overwriting either would be noticed.
    writeAll(recordFile() + ".jet", "an older copy");
    writeAll(recordFile() + ".2.jet", "another");
    const UpgradeSummary summary = UpgradeRecordFile(utf8(recordFile()), {});
    QCOMPARE(QString::fromStdString(summary.oldFile), recordFile() + ".3.jet");
    QCOMPARE(readAll(recordFile() + ".jet"), QByteArray("an older copy"));
    QCOMPARE(readAll(recordFile() + ".2.jet"), QByteArray("another"));
    QCOMPARE(hashOf(recordFile() + ".3.jet"), hashOf(dataFile("jet4-access2000.mdb")));
    QCOMPARE(fileRows(recordFile()).size(), 11);
}

void TestUpgrade::notAJetFileIsUntouched_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("SQLite record file") << "sqlite";
    QTest::newRow("text file") << "text";
    QTest::newRow("Access 2007 file") << "ace";
}

void TestUpgrade::notAJetFileIsUntouched() {
    QFETCH(QString, kind);
    FileKind expected = FileKind::Other;
    if (kind == "sqlite") {
        store::CreateRecordFile(utf8(recordFile()));
        expected = FileKind::SQLite;
    } else if (kind == "text") {
        // Contains the words of the Jet signature, but from the first byte on, while a Jet file
        // has them at offset 4.
        writeAll(recordFile(), "Standard Jet DB, but only in words\r\n");
    } else {
        QByteArray ace = readAll(dataFile("jet4-access2000.mdb"));
        // Byte 0x14 of the header holds the format version: 1 for Jet 4 and 2 for Access 2007. The
        // rest stays a valid Jet 4 file, so this byte alone has to lead to the refusal.
        ace[0x14] = 0x02;
        writeAll(recordFile(), ace);
    }
    const QByteArray before = hashOf(recordFile());
    QCOMPARE(RecogniseFile(utf8(recordFile())), expected);
    try {
        UpgradeRecordFile(utf8(recordFile()), {});
        QFAIL("a file that is no Jet 3 or Jet 4 database was upgraded");
    } catch (const UpgradeError& e) {
        // Even a proper SQLite record file is refused with NotJet, so a second upgrade of an
        // already upgraded file changes nothing.
        QCOMPARE(e.failure(), Failure::NotJet);
    }
    QCOMPARE(hashOf(recordFile()), before);
    QCOMPARE(entriesOf(dir_.path()), QStringList{"DuVidazo.mdb"});
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
