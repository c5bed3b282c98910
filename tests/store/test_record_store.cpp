// The record store on real files in a temporary folder.
#include "store/database_file.h"
#include "store/database_name.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/session.h"
#include "store/store_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <chrono>

using namespace zembrel::store;

namespace {

const std::string kTable = kTableName;

// Runs SQL straight on the file, as another tool would.
void rawExec(const std::string& path, const std::string& sql) {
    // Opens its own connection for one call, so changes arrive from outside any session the test
    // holds open. The SQL may hold several statements separated by semicolons, which some tests
    // below use.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it.
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    // Checked last, so the connection is closed even when the SQL failed. QVERIFY returns from
    // this helper only, not from the test that called it.
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Every row of the table, rowid order, as "title|text".
QStringList rawRows(const std::string& path) {
    // A NULL text gives a null pointer here, which fromUtf8 turns into an empty string. NULL and
    // an empty text therefore look the same in the result, and a test that must tell them apart
    // has to ask for typeof.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT \"程序名称\", \"附注\" FROM \"Zembrel\" ORDER BY rowid", -1,
                       &stmt, nullptr);
    QStringList rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) +
                    "|" +
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Gives an empty array for a file that can't be opened, which includes a missing file and a
// folder. Two such results are equal, so tests with those cases check separately what is at the
// path.
QByteArray fileHash(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Every rowid of the table, in order.
QList<qint64> rawRowids(const std::string& path) {
    // Uses the same order as rawRows, so one index picks the same record in both lists.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM \"Zembrel\" ORDER BY rowid", -1, &stmt, nullptr);
    QList<qint64> rowids;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rowids << sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rowids;
}

std::vector<std::string> titlesOf(const std::vector<TitleEntry>& entries) {
    std::vector<std::string> titles;
    for (const auto& e : entries)
        titles.push_back(e.title);
    return titles;
}

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

// Each test works on real files and often looks at them twice: through the store and through a
// separate connection or the raw bytes. Functions ending in _data fill the rows with which Qt Test
// runs the function of the same name.
class TestRecordStore : public QObject {
    Q_OBJECT

private slots:
    void init();

    void databaseFileRule_data();
    void databaseFileRule();
    void fileExists();
    void engineUriNamesAreSplitLikeTheEngine_data();
    void engineUriNamesAreSplitLikeTheEngine();

    void newFileHoldsTheSeedRecordAlone();
    void creationAcceptsPathsAndEngineUris_data();
    void creationAcceptsPathsAndEngineUris();
    void creationRefusesATakenName_data();
    void creationRefusesATakenName();
    void existingFileIsUsedUnchanged();

    void addedRecordsJoinTheEndInRowidOrder();
    void textsRoundTripExactly_data();
    void textsRoundTripExactly();
    void titleLengthCountsCharacters_data();
    void titleLengthCountsCharacters();

    void deleteRemovesTheChosenRecord_data();
    void deleteRemovesTheChosenRecord();
    void deleteShowsFollowingOrNewLastText();
    void deleteOfAChangedRecordDeletesNothing();

    void undoBringsTheRecordBackIntoItsPlace_data();
    void undoBringsTheRecordBackIntoItsPlace();
    void undoWalksBackThroughTheTrash();
    void undoPutsARecordWhoseRowidWasTakenAtTheEnd();
    void trashListsNewestFirstWithTimeAndTextStart();
    void restoreAndPurgeChosenEntries();
    void ownFileWithoutTrashGetsItOnFirstDelete();
    void otherToolsFileGetsNoTrash_data();
    void otherToolsFileGetsNoTrash();

    void seedLookups();
    void viewMemoOfAMissingRecordGivesNothing();
    void textsOtherToolsStored_data();
    void textsOtherToolsStored();

    void engineFailuresCarryNumberAndText_data();
    void engineFailuresCarryNumberAndText();
    void aMissingColumnIsAnErrorNotItsName();

    void checkPassesAnIntactFileUnchanged();
    void checkRefusesADamagedFileUnchanged_data();
    void checkRefusesADamagedFileUnchanged();

private:
    std::string emptyFile(); // a valid file whose table is empty
    std::string ownFile();

    // Owns the folder; the files in it go when the pointer is replaced or the test object ends.
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
};

// Runs before each function and each data row, so no row sees the files of another. No record file
// exists yet; path_ is just the name it would have.
void TestRecordStore::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = DatabaseFile(dir_->path().toStdString());
}

// Built with plain SQL and not by the store, so the file has the record table alone and no trash
// table, like a file of another tool.
std::string TestRecordStore::emptyFile() {
    rawExec(path_, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))");
    return path_;
}

void TestRecordStore::databaseFileRule_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("expected");
    // The folder already ends in the separator, so no second one is put in; the folder in the next
    // row gets one.
    QTest::newRow("drive root") << "C:\\" << '\\' << "C:\\DuVidazo.mdb";
    QTest::newRow("windows folder") << "C:\\Zembrel" << '\\' << "C:\\Zembrel\\DuVidazo.mdb";
    QTest::newRow("folder ending in separator") << "D:\\书库\\" << '\\' << "D:\\书库\\DuVidazo.mdb";
    QTest::newRow("posix root") << "/" << '/' << "/DuVidazo.mdb";
    QTest::newRow("posix folder") << "/opt/zembrel" << '/' << "/opt/zembrel/DuVidazo.mdb";
    // With '/' as separator a backslash is an ordinary character of the name, so a '/' is still
    // added after it.
    QTest::newRow("other separator is no separator")
        << "/opt/z\\" << '/' << "/opt/z\\/DuVidazo.mdb";
}

void TestRecordStore::databaseFileRule() {
    QFETCH(QString, folder);
    QFETCH(char, separator);
    QFETCH(QString, expected);
    // The separator is passed in, so the Windows rows run on any system.
    QCOMPARE(QString::fromStdString(DatabaseFile(folder.toStdString(), separator)), expected);
}

// Only a visible regular file counts. An empty file and one without write permission do; a name
// with a leading dot, a folder and a missing name don't.
void TestRecordStore::fileExists() {
    const QString base = dir_->path();
    QFile plain(base + "/plain.mdb");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile readOnly(base + "/readonly.mdb");
    QVERIFY(readOnly.open(QIODevice::WriteOnly));
    readOnly.close();
    readOnly.setPermissions(QFileDevice::ReadOwner);
    QFile hidden(base + "/.hidden.mdb");
    QVERIFY(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    QVERIFY(QDir(base).mkdir("folder.mdb"));

    QVERIFY(FileExists((base + "/plain.mdb").toStdString()));
    QVERIFY(FileExists((base + "/readonly.mdb").toStdString()));
    QVERIFY(!FileExists((base + "/.hidden.mdb").toStdString()));
    QVERIFY(!FileExists((base + "/folder.mdb").toStdString()));
    QVERIFY(!FileExists((base + "/missing.mdb").toStdString()));
}

// For each name given to the engine, the rows list the file it means on disk and the name of a
// sibling file, made by putting .x after the path.
void TestRecordStore::engineUriNamesAreSplitLikeTheEngine_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sibling");
    QTest::newRow("plain path") << "/a/DuVidazo.mdb"
                                << "/a/DuVidazo.mdb"
                                << "/a/DuVidazo.mdb.x";
    // Without the file: prefix a question mark is part of the path, so nothing is cut off and the
    // suffix goes to the very end.
    QTest::newRow("plain path with ?") << "/a?b/D.mdb"
                                       << "/a?b/D.mdb"
                                       << "/a?b/D.mdb.x";
    // The suffix goes in before the question mark. At the end it would become part of the
    // parameter's value, and the sibling would be opened through another VFS.
    QTest::newRow("uri with vfs") << "file:/a/D.mdb?vfs=zembrel-fault"
                                  << "/a/D.mdb"
                                  << "file:/a/D.mdb.x?vfs=zembrel-fault";
    // An empty authority, like localhost in the next row, is no part of the file on disk, but the
    // sibling's name keeps it.
    QTest::newRow("uri, empty authority") << "file:///a/D.mdb"
                                          << "/a/D.mdb"
                                          << "file:///a/D.mdb.x";
    QTest::newRow("uri, localhost") << "file://localhost/a/D.mdb?mode=rw"
                                    << "/a/D.mdb"
                                    << "file://localhost/a/D.mdb.x?mode=rw";
    // The file is decoded: %20 is a space, %E4%B9%A6 the three UTF-8 bytes of 书, and %3F a
    // question mark. The sibling keeps the escapes, since a bare question mark would start the
    // parameters.
    QTest::newRow("uri, escapes") << "file:/a%20b/%E4%B9%A6%3F.mdb?vfs=x#frag"
                                  << "/a b/书?.mdb"
                                  << "file:/a%20b/%E4%B9%A6%3F.mdb.x?vfs=x#frag";
    // An escape needs two hex digits; neither %2/ nor %zz has them, so these characters stay as
    // they are.
    QTest::newRow("uri, broken escape") << "file:/a%2/b%zz"
                                        << "/a%2/b%zz"
                                        << "file:/a%2/b%zz.x";
    QTest::newRow("uri, fragment only") << "file:/a/D.mdb#f"
                                        << "/a/D.mdb"
                                        << "file:/a/D.mdb.x#f";
}

void TestRecordStore::engineUriNamesAreSplitLikeTheEngine() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, sibling);
    const DatabaseName split = SplitDatabaseName(name.toStdString());
    QCOMPARE(QString::fromStdString(split.file), file);
    QCOMPARE(QString::fromStdString(split.withSuffix(".x")), sibling);
}

void TestRecordStore::newFileHoldsTheSeedRecordAlone() {
    QVERIFY(!FileExists(path_));
    CreateRecordFile(path_);
    QVERIFY(FileExists(path_));

    const auto titles = LoadTitles(path_, kTable);
    QCOMPARE(titles.size(), std::size_t(1));
    QCOMPARE(titles[0].title, std::string(kSeedTitle));
    const auto memo = ViewMemo(path_, kTable, titles[0].rowid);
    QVERIFY(memo.has_value());
    // The stored memo must match the built-in one exactly; the checks after it pin down details of
    // the layout, so a change to SeedMemo itself is noticed too.
    QCOMPARE(*memo, SeedMemo());
    QVERIFY(memo->starts_with("     您是否"));
    QVERIFY(!memo->starts_with("      "));
    QVERIFY(memo->ends_with("最后修改于99年11月\r\n"));
    // A blank line between paragraphs still carries the five spaces of indentation.
    QVERIFY(memo->find("\r\n     \r\n") != std::string::npos);

    // Two text columns in order, no key, no index, a rollback journal; nothing
    // is left beside the file.
    rawExec(path_, "SELECT 1"); // opens fine as a plain SQLite file
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    // A pk of 0 means that the column is no part of a primary key. Each row is flattened to name,
    // type and pk, such as "附注 TEXT 0".
    sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info('Zembrel')", -1, &stmt,
                       nullptr);
    QStringList columns;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) +
                       " " + reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + " " +
                       QString::number(sqlite3_column_int(stmt, 2));
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                       "'Zembrel'",
                       -1, &stmt, nullptr);
    // count(*) gives exactly one row, so a single step is enough.
    sqlite3_step(stmt);
    const int indexes = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QCOMPARE(columns, QStringList({"程序名称 TEXT 0", "附注 TEXT 0"}));
    QCOMPARE(indexes, 0);
    // Hidden files are listed as well, so a leftover journal or temporary file of any name would
    // show here.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DuVidazo.mdb"});
}

void TestRecordStore::creationAcceptsPathsAndEngineUris_data() {
    QTest::addColumn<QString>("folder"); // below the temporary folder
    QTest::addColumn<bool>("uri");
    // As a plain path this must be taken literally. Read as a URI, it would end at the question
    // mark, and %41 would turn into the letter A.
    QTest::newRow("a plain path with ? # and %") << "a?b#c%41" << false;
    QTest::newRow("an engine URI choosing the VFS") << "书库" << true;
    QTest::newRow("an engine URI with escapes") << "a b?%" << true;
}

// path is the real place on disk, name what the store is given. They differ only in the URI rows,
// and reading back through path proves that the URI led to the right file.
void TestRecordStore::creationAcceptsPathsAndEngineUris() {
    QFETCH(QString, folder);
    QFETCH(bool, uri);
    QVERIFY(QDir(dir_->path()).mkdir(folder));
    const std::string path = DatabaseFile((dir_->path() + "/" + folder).toStdString());
    std::string name = path;
    if (uri) {
        name = "file:";
        // Escapes only what the folders in these rows need: "a b?%" becomes "a%20b%3F%25". The
        // percent sign has to be escaped too, or it could be read as the start of an escape.
        for (const char c : path)
            name += c == ' '   ? std::string("%20")
                    : c == '?' ? std::string("%3F")
                    : c == '%' ? std::string("%25")
                               : std::string(1, c);
        // unix is the engine's standard VFS on Unix systems, so naming it changes the form of the
        // name and not how the file is stored.
        name += "?vfs=unix";
    }
    CreateRecordFile(name);
    QCOMPARE(rawRows(path),
             QStringList{QString(kSeedTitle) + "|" + QString::fromStdString(SeedMemo())});
    QCOMPARE(LoadTitles(name, kTable).size(), std::size_t(1));
    QCOMPARE(QDir(dir_->path() + "/" + folder).entryList(QDir::Files | QDir::Hidden),
             QStringList{"DuVidazo.mdb"});
    // A second creation under the same name must fail, also when the name is a URI.
    QVERIFY_THROWS_EXCEPTION(StoreError, CreateRecordFile(name));
}

void TestRecordStore::creationRefusesATakenName_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder of that name") << true;
    QTest::newRow("a file of that name") << false;
}

void TestRecordStore::creationRefusesATakenName() {
    QFETCH(bool, folder);
    if (folder) {
        QVERIFY(QDir(dir_->path()).mkdir(kFileName));
    } else {
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content is no database, so it would be lost if creation wrote over it. The file
        // object ends with this block, so the bytes are on disk before the hash is taken.
        file.write("precious");
    }
    const QByteArray before = fileHash(path_);
    try {
        CreateRecordFile(path_);
        QFAIL("creation over a taken name succeeded");
    } catch (const StoreError& e) {
        // A folder and an existing file give the same error number, so callers see one kind of
        // failure for a taken name.
        QCOMPARE(e.code(), SQLITE_CANTOPEN);
        QVERIFY(!e.text().empty());
    }
    QCOMPARE(fileHash(path_), before);
    // The hash of a folder is empty before and after, so this check shows that the folder is still
    // there.
    QCOMPARE(QFileInfo(QString::fromStdString(path_)).isDir(), folder);
    // Failed creation must clean up after itself: folders and hidden files are listed too, and
    // just the taken name may remain.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"DuVidazo.mdb"});
}

void TestRecordStore::existingFileIsUsedUnchanged() {
    emptyFile();
    const QByteArray before = fileHash(path_);
    // Loading titles and looking for the seed only read. An empty table gives an empty list and no
    // rowid, not an error, and nothing is added to the file.
    QVERIFY(LoadTitles(path_, kTable).empty());
    QVERIFY(!ViewGY(path_, kTable).has_value());
    QCOMPARE(fileHash(path_), before);
}

void TestRecordStore::addedRecordsJoinTheEndInRowidOrder() {
    emptyFile();
    // Another tool chose its own rowids, out of insertion order.
    rawExec(path_, R"(INSERT INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (10, '十', 'x'))");
    rawExec(path_, R"(INSERT INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (5, '五', 'y'))");
    const std::int64_t added = AddRecord(path_, kTable, "新的", "z");
    // The engine gives a new record the highest rowid plus one, here 10 + 1, and doesn't fill the
    // gaps below. This is what puts new records at the end of a list sorted by rowid.
    QCOMPARE(added, std::int64_t(11));
    const auto titles = LoadTitles(path_, kTable);
    QCOMPARE(titlesOf(titles), (std::vector<std::string>{"五", "十", "新的"}));
    QCOMPARE(titles[0].rowid, std::int64_t(5));
    QCOMPARE(titles[2].rowid, added);
}

void TestRecordStore::textsRoundTripExactly_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("chinese") << QByteArray("程序名称") << QByteArray("附注：中文文本。");
    QTest::newRow("beyond the BMP") << QByteArray("😀𠀀") << QByteArray("𝄞 music 🎵");
    QTest::newRow("quotes") << QByteArray("It's \"quoted\"") << QByteArray("'';--\"");
    QTest::newRow("like wildcards") << QByteArray("100%_done") << QByteArray("%_%_\\");
    QTest::newRow("tabs and CR LF")
        << QByteArray("a\tb") << QByteArray("\tline 1\r\nline 2\r\n\r\n");
    QTest::newRow("empty text") << QByteArray("t") << QByteArray("");
    QTest::newRow("spaces kept") << QByteArray("  spaced  ") << QByteArray("   \r\n   ");
    QByteArray controls;
    // Bytes 1 to 31, then 127: 32 characters, well within the length limit for titles. The zero
    // byte is left out.
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    controls += '\x7f';
    QTest::newRow("control characters") << controls << controls;
    QTest::newRow("right to left")
        << QByteArray("שלום مرحبا") << QByteArray("\u200fمرحبا بالعالم\u200e abc");
    // 20,971,520 bytes of P and then two Chinese characters, so a text cut off at the end can't
    // pass for the whole.
    QTest::newRow("twenty megabytes pasted")
        << QByteArray("粘贴") << QByteArray(qsizetype{20} * 1024 * 1024, 'P') + QByteArray("末尾");
    // The piece has 22 bytes in UTF-8, which makes 3,300,000 bytes of mixed text with line breaks.
    QTest::newRow("several megabytes")
        << QByteArray("大") << QByteArray::fromStdString(repeat("大文本 large text\r\n", 150000));
}

void TestRecordStore::textsRoundTripExactly() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, text);
    emptyFile();
    const std::int64_t id = AddRecord(path_, kTable, title.toStdString(), text.toStdString());
    const auto titles = LoadTitles(path_, kTable);
    QCOMPARE(titles.size(), std::size_t(1));
    // Compared as byte arrays, so a changed line break, a trimmed space or another encoding of the
    // same character would count as a difference.
    QCOMPARE(QByteArray::fromStdString(titles[0].title), title);
    QCOMPARE(QByteArray::fromStdString(ViewMemo(path_, kTable, id).value()), text);
}

void TestRecordStore::titleLengthCountsCharacters_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("100 ascii") << QByteArray(100, 'a') << true;
    QTest::newRow("101 ascii") << QByteArray(101, 'a') << false;
    // Each of these characters takes four bytes in UTF-8 and two units in UTF-16. 100 of them make
    // 400 bytes or 200 units and must still be accepted, so the limit can count neither.
    QTest::newRow("100 non-BMP") << QByteArray::fromStdString(repeat("😀", 100)) << true;
    QTest::newRow("101 non-BMP") << QByteArray::fromStdString(repeat("😀", 101)) << false;
    QTest::newRow("100 chinese") << QByteArray::fromStdString(repeat("字", 100)) << true;
}

void TestRecordStore::titleLengthCountsCharacters() {
    QFETCH(QByteArray, title);
    QFETCH(bool, accepted);
    emptyFile();
    const QByteArray before = fileHash(path_);
    try {
        AddRecord(path_, kTable, title.toStdString(), "text");
        // Reached only when AddRecord did not throw. A title that is too long must end in
        // InvalidRecord instead, with the file untouched.
        QVERIFY(accepted);
        QCOMPARE(QByteArray::fromStdString(LoadTitles(path_, kTable).at(0).title), title);
    } catch (const InvalidRecord&) {
        QVERIFY(!accepted);
        QCOMPARE(fileHash(path_), before);
    }
}

void TestRecordStore::deleteRemovesTheChosenRecord_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("chosen");
    // With equal titles only the rowid tells the records apart, so a delete that went by title
    // would remove the wrong one or both.
    QTest::newRow("two equal titles, the second chosen") << QStringList{"同名", "同名"} << 1;
    QTest::newRow("two equal titles, the first chosen") << QStringList{"同名", "同名"} << 0;
    QTest::newRow("titles differing in case") << QStringList{"ABC", "abc"} << 1;
    QTest::newRow("quotes in the title") << QStringList{"x", "it's \"so\""} << 1;
}

void TestRecordStore::deleteRemovesTheChosenRecord() {
    QFETCH(QStringList, titles);
    QFETCH(int, chosen);
    emptyFile();
    std::vector<std::int64_t> ids;
    // The texts are numbered, so the rows that remain show which of two equal titles was removed.
    for (int i = 0; i < titles.size(); ++i)
        ids.push_back(
            AddRecord(path_, kTable, titles[i].toStdString(), "text " + std::to_string(i)));

    const DeleteResult result = DelRecord(path_, kTable, ids[chosen], titles[chosen].toStdString());
    QVERIFY(result.deleted);
    QStringList expected;
    for (int i = 0; i < titles.size(); ++i) {
        if (i != chosen)
            expected << titles[i] + "|text " + QString::number(i);
    }
    QCOMPARE(rawRows(path_), expected);
}

// After a delete, currentText is the text to show next: that of the following record, or of the
// new last one if the end was deleted. Deleting b gives c, deleting c falls back to a, and
// deleting a leaves no value although the delete succeeded.
void TestRecordStore::deleteShowsFollowingOrNewLastText() {
    emptyFile();
    const auto a = AddRecord(path_, kTable, "a", "text a");
    const auto b = AddRecord(path_, kTable, "b", "text b");
    const auto c = AddRecord(path_, kTable, "c", "text c");
    QCOMPARE(DelRecord(path_, kTable, b, "b").currentText, std::optional<std::string>("text c"));
    QCOMPARE(DelRecord(path_, kTable, c, "c").currentText, std::optional<std::string>("text a"));
    const DeleteResult last = DelRecord(path_, kTable, a, "a");
    QVERIFY(last.deleted);
    QVERIFY(!last.currentText.has_value());
}

void TestRecordStore::deleteOfAChangedRecordDeletesNothing() {
    emptyFile();
    const auto id = AddRecord(path_, kTable, "old", "text");
    // Another copy renamed the record, then another removed it.
    rawExec(path_, R"(UPDATE "Zembrel" SET "程序名称" = 'renamed')");
    // The rowid still exists, but the title passed along no longer matches the stored one, so the
    // record is kept. The caller learns this from deleted and not from an exception.
    QVERIFY(!DelRecord(path_, kTable, id, "old").deleted);
    QVERIFY(!DelRecord(path_, kTable, id, "OLD").deleted);
    QCOMPARE(rawRows(path_), QStringList{"renamed|text"});
    rawExec(path_, R"(DELETE FROM "Zembrel")");
    // A rowid that is gone is reported the same way as a changed title.
    QVERIFY(!DelRecord(path_, kTable, id, "renamed").deleted);
}

// A file made by the program, holding the seed record and three more.
std::string TestRecordStore::ownFile() {
    // Since the store creates this file, it comes with the trash table. By index the records are 0
    // the seed, 1 甲, 2 乙 with an empty text and 3 丙 third with 3000 characters; the tests below
    // pick records by these numbers. The session closes on return.
    CreateRecordFile(path_);
    auto session = OpenSession(path_);
    session->add("甲", "第一条\r\nfirst");
    session->add("乙", "");
    session->add("丙 third", std::string(3000, 'x'));
    return path_;
}

void TestRecordStore::undoBringsTheRecordBackIntoItsPlace_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("the first after the seed") << 1;
    QTest::newRow("one in the middle") << 2;
    QTest::newRow("the last") << 3;
}

void TestRecordStore::undoBringsTheRecordBackIntoItsPlace() {
    QFETCH(int, row);
    ownFile();
    // A NULL text comes back as NULL, not as an empty text.
    rawExec(path_, R"(UPDATE "Zembrel" SET "附注" = NULL WHERE "程序名称" = '乙')");
    const QStringList before = rawRows(path_);
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    QVERIFY(session->keepsTrash());
    // rawRows joins title and text with a bar, so the part before the first bar is the title. This
    // works because none of these titles contains one.
    const std::string title = before[row].section('|', 0, 0).toStdString();
    QVERIFY(session->remove(rowids[row], title).result.deleted);
    // Read through another connection while the session is open, so the delete must already be
    // committed.
    QCOMPARE(rawRowids(path_).size(), rowids.size() - 1);
    QCOMPARE(session->trashCount(), 1);

    const std::optional<Restored> back = session->undoDelete();
    QVERIFY(back);
    // The old rowid was still free, so the record gets it back and with it its place in the list.
    QCOMPARE(back->rowid, rowids[row]);
    QCOMPARE(back->title, title);
    QCOMPARE(rawRows(path_), before);
    QCOMPARE(rawRowids(path_), rowids);
    QCOMPARE(session->trashCount(), 0);
    // Undo takes the entry out of the trash, so a second call finds nothing and returns no value.
    QVERIFY(!session->undoDelete());
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    // Asks for the stored type, because rawRows shows NULL and an empty text alike. typeof gives
    // the word null for a NULL.
    sqlite3_prepare_v2(db, R"(SELECT typeof("附注") FROM "Zembrel" WHERE "程序名称" = '乙')", -1,
                       &stmt, nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))), "null");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void TestRecordStore::undoWalksBackThroughTheTrash() {
    ownFile();
    const QStringList before = rawRows(path_);
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    // Deleted in the order 2, 3, 1: undone 1, 3, 2.
    for (const int row : {2, 3, 1})
        QVERIFY(session->remove(rowids[row], before[row].section('|', 0, 0).toStdString())
                    .result.deleted);
    QCOMPARE(rawRows(path_), QStringList{before[0]});
    for (const int row : {1, 3, 2}) {
        const std::optional<Restored> back = session->undoDelete();
        QVERIFY(back);
        QCOMPARE(back->rowid, rowids[row]);
    }
    QVERIFY(!session->undoDelete());
    // Records return to their own rowids, so the list is whole again whatever the order of the
    // undo.
    QCOMPARE(rawRows(path_), before);
}

void TestRecordStore::undoPutsARecordWhoseRowidWasTakenAtTheEnd() {
    ownFile();
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    QVERIFY(session->remove(rowids[3], "丙 third").result.deleted);
    // The engine gives the freed highest rowid to the next record.
    const Session::Added added = session->add("新", "new");
    QCOMPARE(added.rowid, rowids[3]);
    const std::optional<Restored> back = session->undoDelete();
    QVERIFY(back);
    // The old rowid now belongs to the new record and must not be overwritten, so the restored one
    // gets a higher rowid and moves to the end. The new record stays at index 3.
    QVERIFY(back->rowid > added.rowid);
    QCOMPARE(rawRows(path_).last(), "丙 third|" + QString(3000, 'x'));
    QCOMPARE(rawRows(path_).at(3), QStringLiteral("新|new"));
    // Browsing sees the new order at once.
    session->beginRead();
    QCOMPARE(titlesOf(session->allTitles()).back(), "丙 third");
    session->endRead();
}

void TestRecordStore::trashListsNewestFirstWithTimeAndTextStart() {
    ownFile();
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    // Whole seconds since 1970, the unit of deletedAt. Taken before and after the deletes, the two
    // values enclose the entries' times; the limits count as inside because all of it can happen
    // in one second.
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t start = now();
    QVERIFY(session->remove(rowids[1], "甲").result.deleted);
    QVERIFY(session->remove(rowids[3], "丙 third").result.deleted);
    const std::int64_t end = now();

    // The 4 is the number of characters wanted from the start of each text, so 3000 letters x come
    // back as four.
    const std::vector<TrashEntry> entries = session->trashEntries(4);
    QCOMPARE(entries.size(), 2u);
    // Newest first: 丙 third was deleted last and stands at index 0.
    QCOMPARE(entries[0].title, "丙 third");
    QCOMPARE(entries[0].rowid, rowids[3]);
    QCOMPARE(entries[0].textStart, "xxxx");
    // Characters, not bytes: the line break is two of them.
    QCOMPARE(entries[1].title, "甲");
    QCOMPARE(entries[1].textStart, "第一条\r");
    for (const TrashEntry& entry : entries)
        QVERIFY(entry.deletedAt >= start && entry.deletedAt <= end);
}

void TestRecordStore::restoreAndPurgeChosenEntries() {
    ownFile();
    const QStringList before = rawRows(path_);
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    for (const int row : {1, 2, 3})
        QVERIFY(session->remove(rowids[row], before[row].section('|', 0, 0).toStdString())
                    .result.deleted);
    const std::vector<TrashEntry> entries = session->trashEntries(10); // 丙, 乙, 甲

    // The middle entry, not the newest.
    const std::optional<Restored> back = session->restore(entries[1].id);
    QVERIFY(back);
    QCOMPARE(back->title, "乙");
    QVERIFY(!session->restore(entries[1].id)); // already back
    QCOMPARE(rawRows(path_), (QStringList{before[0], before[2]}));

    // Purging removes the two remaining entries for good; the records themselves were deleted
    // before, so the table does not change.
    QVERIFY(session->purge({entries[0].id, entries[2].id}));
    // An entry that is already gone makes purge return false, so a caller can tell that nothing
    // was removed.
    QVERIFY(!session->purge({entries[0].id}));
    QCOMPARE(session->trashCount(), 0);
    // An emptied trash leaves undo nothing to bring back, although three deletes took place in
    // this session.
    QVERIFY(!session->undoDelete());
    QCOMPARE(rawRows(path_), (QStringList{before[0], before[2]}));
}

void TestRecordStore::ownFileWithoutTrashGetsItOnFirstDelete() {
    ownFile();
    // Makes the file look like one of the program's own from which only the trash table is
    // missing.
    rawExec(path_, R"(DROP TABLE "ZembrelTrash")");
    const QList<qint64> rowids = rawRowids(path_);
    auto session = OpenSession(path_);
    // The file still counts as one that keeps a trash before the table exists, and the count is 0
    // instead of an error. The delete below creates the table and fills it in one go.
    QVERIFY(session->keepsTrash());
    QCOMPARE(session->trashCount(), 0);
    QVERIFY(session->remove(rowids[1], "甲").result.deleted);
    QCOMPARE(session->trashCount(), 1);
    QCOMPARE(session->undoDelete()->rowid, rowids[1]);
}

void TestRecordStore::otherToolsFileGetsNoTrash_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("the table alone") << QString();
    // This table has the right name but a single column x, so the name alone must not be enough to
    // use it as the trash.
    QTest::newRow("a table of that name that is not ours")
        << QStringLiteral(R"(CREATE TABLE "ZembrelTrash" (x);)");
}

void TestRecordStore::otherToolsFileGetsNoTrash() {
    QFETCH(QString, extra);
    emptyFile();
    rawExec(path_, extra.toStdString() +
                       R"(INSERT INTO "Zembrel" VALUES ('a', 'text a'), ('b', 'text b');)");
    auto session = OpenSession(path_);
    // Without a trash, the count and the list are empty instead of failing, and a delete still
    // works but can't be undone.
    QVERIFY(!session->keepsTrash());
    QCOMPARE(session->trashCount(), 0);
    QVERIFY(session->trashEntries(10).empty());
    const QList<qint64> rowids = rawRowids(path_);
    QVERIFY(session->remove(rowids[0], "a").result.deleted);
    QVERIFY(!session->undoDelete());
    QCOMPARE(rawRows(path_), QStringList{"b|text b"});
    // Closed before the schema is read, so anything the session might add on closing would be seen
    // as well.
    session.reset();
    // Nothing was added to the file's structure.
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT group_concat(name) FROM sqlite_master", -1, &stmt, nullptr);
    QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
    const QString names =
        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    QCOMPARE(names,
             extra.isEmpty() ? QStringLiteral("Zembrel") : QStringLiteral("Zembrel,ZembrelTrash"));
}

void TestRecordStore::seedLookups() {
    emptyFile();
    AddRecord(path_, kTable, "其他", "x");
    // A title that isn't the seed's gives no match, and neither does the seed title with a space
    // added below, as the comparison is exact.
    QVERIFY(!ViewGY(path_, kTable).has_value());
    AddRecord(path_, kTable, std::string(kSeedTitle) + " ", "not the seed");
    const auto first = AddRecord(path_, kTable, kSeedTitle, "first seed");
    AddRecord(path_, kTable, kSeedTitle, "second seed");
    // Of two records with the seed title, the one with the lower rowid is found.
    QCOMPARE(ViewGY(path_, kTable), std::optional<std::int64_t>(first));
}

// A text as another tool may have stored it reads as the engine gives it as
// text: no value as empty, numbers as their digits, bytes and a text with a
// NUL as they are, and the texts of a UTF-16 file in UTF-8.
void TestRecordStore::textsOtherToolsStored_data() {
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no value") << QByteArray("UTF-8") << QByteArray("NULL") << QByteArray();
    // The column is declared TEXT, so the engine turns this number, like the 1.5 below, into text
    // when storing it. The bytes in the row after that stay bytes.
    QTest::newRow("an integer") << QByteArray("UTF-8") << QByteArray("42") << QByteArray("42");
    QTest::newRow("a real") << QByteArray("UTF-8") << QByteArray("1.5") << QByteArray("1.5");
    // The length 3 is given because the first byte is zero and would end the string. The literal
    // is split since \xFFA would be read as one escape with three digits.
    QTest::newRow("bytes") << QByteArray("UTF-8") << QByteArray("x'00FF41'")
                           << QByteArray("\x00\xFF"
                                         "A",
                                         3);
    QTest::newRow("a text with a NUL")
        << QByteArray("UTF-8") << QByteArray("CAST(x'610062' AS TEXT)") << QByteArray("a\0b", 3);
    QTest::newRow("a UTF-16 file")
        << QByteArray("UTF-16le") << QByteArray("'中文 text'") << QByteArray("中文 text");
    QTest::newRow("a UTF-16 file, no value")
        << QByteArray("UTF-16be") << QByteArray("NULL") << QByteArray();
}

void TestRecordStore::textsOtherToolsStored() {
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, text);
    rawExec(path_, "PRAGMA encoding = '" + encoding.toStdString() +
                       R"('; CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);)" +
                       R"( INSERT INTO "Zembrel" VALUES ('t', )" + value.toStdString() + ")");
    // The first record of a new table has rowid 1. For NULL the result holds an empty text, while
    // no value at all is kept for a missing record; value() would throw on that.
    QCOMPARE(QByteArray::fromStdString(ViewMemo(path_, kTable, 1).value()), text);
}

void TestRecordStore::viewMemoOfAMissingRecordGivesNothing() {
    CreateRecordFile(path_);
    // A rowid without a record, even a negative one, is an ordinary answer and not an error.
    QVERIFY(!ViewMemo(path_, kTable, 999).has_value());
    QVERIFY(!ViewMemo(path_, kTable, -1).has_value());
}

void TestRecordStore::engineFailuresCarryNumberAndText_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("a folder where the file should be") << "folder" << SQLITE_CANTOPEN;
    // This kind has no branch in the test below, so the path simply stays empty.
    QTest::newRow("no file at all") << "missing" << SQLITE_CANTOPEN;
    QTest::newRow("a file without the table") << "no table" << SQLITE_ERROR;
    QTest::newRow("a garbage file") << "garbage" << SQLITE_NOTADB;
    QTest::newRow("another table name") << "other table" << SQLITE_ERROR;
}

void TestRecordStore::engineFailuresCarryNumberAndText() {
    QFETCH(QString, kind);
    QFETCH(int, code);
    std::string table = kTable;
    if (kind == "folder") {
        QVERIFY(QDir(dir_->path()).mkdir(kFileName));
    } else if (kind == "no table") {
        rawExec(path_, "CREATE TABLE other (x)");
    } else if (kind == "garbage") {
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    } else if (kind == "other table") {
        CreateRecordFile(path_);
        // The store must take this as one table name, which matches no table and gives
        // SQLITE_ERROR. If it were run as SQL, the second statement would drop the table and the
        // hash at the end would differ.
        table = "Zembrel; DROP TABLE Zembrel";
    }
    const QByteArray before = fileHash(path_);

    // Reads and writes alike must fail with the same number, whichever comes first on the file.
    // Each call gets the path anew, so a failure of one must not change what the next one meets.
    const std::vector<std::function<void()>> operations = {
        [&] { LoadTitles(path_, table); },  [&] { AddRecord(path_, table, "t", "x"); },
        [&] { ViewMemo(path_, table, 1); }, [&] { DelRecord(path_, table, 1, "t"); },
        [&] { ViewGY(path_, table); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            QFAIL("the operation succeeded");
        } catch (const StoreError& e) {
            QCOMPARE(e.code(), code);
            QVERIFY2(!e.text().empty(), e.what());
        }
    }
    QCOMPARE(fileHash(path_), before);
    // The engine creates a missing file on opening unless told otherwise. The hash is empty both
    // before and after, so only this check shows that no file was made.
    if (kind == "missing")
        QVERIFY(!QFileInfo::exists(QString::fromStdString(path_)));
}

void TestRecordStore::aMissingColumnIsAnErrorNotItsName() {
    // The engine would read an unknown double-quoted name as a string: the
    // column's name would then show as every text or title.
    rawExec(path_,
            R"(CREATE TABLE "Zembrel" ("程序名称" TEXT); INSERT INTO "Zembrel" VALUES ('t'))");
    const QByteArray before = fileHash(path_);
    try {
        const auto text = ViewMemo(path_, kTable, 1);
        // Reached only if the read succeeded; the message then shows what was read, which would be
        // the column's own name if the engine took it for a string.
        QFAIL(("a missing text column read as " + text.value_or("nothing")).c_str());
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), SQLITE_ERROR);
        // The message has to name the missing column, so the user of the error can tell this case
        // from a missing table.
        QVERIFY2(e.text().find("附注") != std::string::npos, e.what());
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, CheckRecordFile(path_));
    QCOMPARE(fileHash(path_), before);

    // The same path is used for the opposite case, a table with texts but no titles. Loading
    // titles and finding the seed both read the title column, so both must throw.
    QVERIFY(QFile::remove(QString::fromStdString(path_)));
    rawExec(path_, R"(CREATE TABLE "Zembrel" ("附注" TEXT); INSERT INTO "Zembrel" VALUES ('x'))");
    QVERIFY_THROWS_EXCEPTION(StoreError, LoadTitles(path_, kTable));
    QVERIFY_THROWS_EXCEPTION(StoreError, ViewGY(path_, kTable));
}

void TestRecordStore::checkPassesAnIntactFileUnchanged() {
    CreateRecordFile(path_);
    // Each text has 3000 bytes, so the 50 records spread over many pages and the check has more
    // than one page of the table to walk.
    for (int i = 0; i < 50; ++i)
        AddRecord(path_, kTable, "记录" + std::to_string(i), repeat("文本", 500));
    const QByteArray before = fileHash(path_);
    CheckRecordFile(path_);
    QCOMPARE(fileHash(path_), before);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DuVidazo.mdb"});

    QVERIFY(QFile::remove(QString::fromStdString(path_)));
    emptyFile();
    CheckRecordFile(path_); // an empty table is intact
}

void TestRecordStore::checkRefusesADamagedFileUnchanged_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::newRow("a page overwritten") << "overwritten" << SQLITE_CORRUPT;
    QTest::newRow("cut short") << "truncated" << SQLITE_CORRUPT;
    QTest::newRow("header destroyed") << "header" << SQLITE_NOTADB;
    QTest::newRow("no table") << "no table" << SQLITE_ERROR;
}

void TestRecordStore::checkRefusesADamagedFileUnchanged() {
    QFETCH(QString, damage);
    QFETCH(int, code);
    if (damage == "no table") {
        rawExec(path_, "CREATE TABLE other (x)");
    } else {
        CreateRecordFile(path_);
        for (int i = 0; i < 50; ++i)
            AddRecord(path_, kTable, "记录" + std::to_string(i), repeat("文本", 500));
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "overwritten") {
            // Page 3 starts at twice the page size, and the 100 bytes skipped leave the page's own
            // header intact. The damage is inside the page, where opening the file doesn't look.
            QVERIFY(file.seek(kPageSize * 2 + 100)); // inside the third page
            file.write(QByteArray(3000, '\x77'));
        } else if (damage == "truncated") {
            // The header still gives the old number of pages, so the half that is gone is missed
            // when the check looks for it.
            QVERIFY(file.resize(file.size() / 2));
        } else {
            // Nothing moved the position, so this fills bytes 0 to 99 with zeros. That is the
            // length of the database header, and without its opening string the file is no
            // database.
            file.write(QByteArray(100, '\0'));
        }
    }
    // The file object ended with the block above, so the damage is on disk before the hash is
    // taken.
    const QByteArray before = fileHash(path_);
    try {
        CheckRecordFile(path_);
        QFAIL("a damaged file passed the check");
    } catch (const StoreError& e) {
        QCOMPARE(e.code(), code);
        QVERIFY2(!e.text().empty(), e.what());
        // Only the start is compared, as the check may add details of the damage after the
        // engine's own words.
        if (code == SQLITE_CORRUPT)
            QVERIFY2(e.text().starts_with("database disk image is malformed"), e.what());
    }
    // The check only reports damage. It must not repair the file, roll anything into it or leave a
    // journal beside it.
    QCOMPARE(fileHash(path_), before);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"DuVidazo.mdb"});
}

// Supplies a main without a GUI application, so the tests need no display. The moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestRecordStore)
#include "test_record_store.moc"
