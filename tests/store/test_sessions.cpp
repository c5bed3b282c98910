// The contracts of store::Session, run on every kind of library the program
// opens: a record file and a library on a PostgreSQL server. Every case runs
// once per kind, with the same expectations, so both kinds answer alike.
#include "server/server_session.h"
#include "store/bulk_records.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "test_server.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace zembrel;
using namespace zembrel::store;

namespace {

// One empty library of one kind, and another program's hands on it.
class Library {
public:
    // Tests own a library through a pointer to this base, so the destructor has to be virtual for
    // the temporary directory or the database name of the derived class to be released.
    virtual ~Library() = default;
    // Each call makes a separate session on the same library. Tests use a second one to read back
    // what the first stored, or to write beside it.
    virtual std::unique_ptr<Session> open() = 0;
    // As another program would, beside the sessions.
    virtual std::int64_t addBehind(const std::string& title, const std::string& text) = 0;
    // The ids taken here are the ones Session calls rowid: the rowid of the table in a record
    // file, the id column on a server.
    virtual void renameBehind(std::int64_t id, const std::string& title) = 0;
    virtual void rewriteBehind(std::int64_t id, const std::string& text) = 0;
    virtual void removeBehind(std::int64_t id) = 0;
    // Imports the records as the import does, in one transaction; false for a
    // kind that takes no imports.
    virtual bool import(const std::vector<std::string>& titles) = 0;
    // Who the library names as the author of this program's writes (the
    // role on a server; nobody on a record file).
    virtual std::string author() = 0;
    // Every version kept, in the record or in the trash.
    virtual std::int64_t versionsBehind() = 0;
};

// Runs SQL on the record file with text values bound; the last insert's rowid.
std::int64_t sqliteExec(const std::string& path, const char* sql,
                        const std::vector<std::string>& params) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    // Only one statement is compiled from the text, so a caller that needs two has to call twice.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    // SQLite numbers its parameters from 1, so params[0] goes to the first question mark. Ids are
    // bound as text as well; comparing them with rowid, an integer, makes SQLite convert them
    // first, so "5" matches rowid 5.
    for (std::size_t i = 0; i < params.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), params[i].data(),
                          static_cast<int>(params[i].size()), SQLITE_TRANSIENT);
    // One step runs an INSERT, UPDATE or DELETE to its end and gives SQLITE_DONE. A statement that
    // returns rows would stop at SQLITE_ROW and be reported as an error below, so SELECT cannot go
    // through this function.
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    // Both the rowid and the message belong to the connection, so they are copied out before it is
    // closed. The rowid means something after an INSERT only; addBehind is the caller that uses
    // it.
    const std::int64_t rowid = sqlite3_last_insert_rowid(db);
    const std::string error = sqlite3_errmsg(db);
    sqlite3_close(db);
    // Thrown only now, with the statement finalized and the connection closed, so that a failed
    // write leaves no lock on the file for the sessions.
    if (rc != SQLITE_DONE)
        throw std::runtime_error(error);
    return rowid;
}

// A record file as the program makes it, its seed record taken out.
class FileLibrary final : public Library {
public:
    FileLibrary() : path_(dir_.filePath(QStringLiteral("DuVidazo.mdb")).toStdString()) {
        CreateRecordFile(path_);
        // The tests count records and compare whole title lists from an empty library, and one of
        // them expects no seed until it adds its own.
        sqliteExec(path_, R"(DELETE FROM "Zembrel")", {});
    }
    std::unique_ptr<Session> open() override { return std::make_unique<LibrarySession>(path_); }
    std::int64_t addBehind(const std::string& title, const std::string& text) override {
        // The values go in by column order, title then text. The rowid that comes back is the id
        // the sessions see for this record.
        return sqliteExec(path_, R"(INSERT INTO "Zembrel" VALUES (?, ?))", {title, text});
    }
    void renameBehind(std::int64_t id, const std::string& title) override {
        sqliteExec(path_, R"(UPDATE "Zembrel" SET "程序名称" = ? WHERE rowid = ?)",
                   {title, std::to_string(id)});
    }
    void rewriteBehind(std::int64_t id, const std::string& text) override {
        sqliteExec(path_, R"(UPDATE "Zembrel" SET "附注" = ? WHERE rowid = ?)",
                   {text, std::to_string(id)});
    }
    void removeBehind(std::int64_t id) override {
        sqliteExec(path_, R"(DELETE FROM "Zembrel" WHERE rowid = ?)", {std::to_string(id)});
    }
    bool import(const std::vector<std::string>& titles) override {
        // The appender holds the one transaction: the records count as an import once commit has
        // run. Each text is its title with a fixed ending, so "入二" gets "入二的文本", which the import
        // test later passes to update as the text it expects to find.
        RecordAppender appender(path_);
        for (const std::string& title : titles)
            appender.add(title, title + "的文本");
        appender.commit();
        return true;
    }
    std::string author() override { return {}; }
    // Reads over a connection of its own, since sqliteExec takes a returned row for an error. A
    // count without grouping yields exactly one row, even on an empty table, so a single step is
    // enough.
    std::int64_t versionsBehind() override {
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, R"(SELECT count(*) FROM "ZembrelHistory")", -1, &statement, nullptr);
        sqlite3_step(statement);
        const std::int64_t n = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return n;
    }

private:
    // Declared before path_, because members are initialized in this order and path_ is built from
    // it. Its destructor deletes the directory with the record file in it.
    QTemporaryDir dir_;
    std::string path_;
};

// A new database on the test server; the first session makes the tables.
class ServerLibrary final : public Library {
public:
    explicit ServerLibrary(tests::TestServer& server)
        : server_(server), database_(server.createDatabase()) {
        // The session is dropped at once; it is opened for its effect on the database. Without it
        // the SQL of the functions below would name tables that do not exist yet if a test wrote
        // behind the sessions first.
        open();
    }
    std::unique_ptr<Session> open() override {
        return std::make_unique<server::ServerSession>(
            server::ServerAddress{server_.uri(database_), tests::TestServer::kPassword});
    }
    std::int64_t addBehind(const std::string& title, const std::string& text) override {
        // RETURNING hands back the id the server gave the new row, as text, so no second query has
        // to look for it, and equal titles cannot confuse the answer.
        return std::stoll(server_.exec(
            database_, R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ($1, $2) RETURNING id)",
            {title, text}));
    }
    void renameBehind(std::int64_t id, const std::string& title) override {
        server_.exec(database_, R"(UPDATE "Zembrel" SET "程序名称" = $1 WHERE id = $2)",
                     {title, std::to_string(id)});
    }
    void rewriteBehind(std::int64_t id, const std::string& text) override {
        server_.exec(database_, R"(UPDATE "Zembrel" SET "附注" = $1 WHERE id = $2)",
                     {text, std::to_string(id)});
    }
    void removeBehind(std::int64_t id) override {
        server_.exec(database_, R"(DELETE FROM "Zembrel" WHERE id = $1)", {std::to_string(id)});
    }
    // The false tells the import test to expect nothing to undo on this kind, and the titles are
    // ignored.
    bool import(const std::vector<std::string>&) override { return false; }
    std::string author() override { return tests::TestServer::kUser; }
    std::int64_t versionsBehind() override {
        return std::stoll(server_.exec(database_, "SELECT count(*) FROM zembrel_history"));
    }

private:
    // Only a reference: the server is a member of the test object, which outlives the library each
    // test function holds locally.
    tests::TestServer& server_;
    std::string database_;
};

// These strings are both the first half of the row names and the values that
// TestSessions::library() compares, so a new kind needs a branch there too; whatever is not "file"
// is taken for the server.
const char* const kKinds[] = {"file", "server"};

// Adds the "kind" column; `cases` gets a function that starts a row for one
// case, and is called once per kind.
template <typename Cases> void rowsForEachKind(Cases&& cases) {
    // This column comes first because Qt Test fills a row in column order: the function below
    // streams the kind, and the case then streams its own values after it.
    QTest::addColumn<QString>("kind");
    for (const char* kind : kKinds)
        cases([kind](const char* name) -> QTestData& {
            // Gives names such as "server: empty text", so a failure shows which kind broke. The
            // row is returned by reference to let the case go on streaming into it.
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(kind, name)))
                   << QString::fromLatin1(kind);
        });
}

// Keeps the order of the entries, so comparing the result checks the order of the list as well as
// its content.
std::vector<std::string> titlesOf(const std::vector<TitleEntry>& entries) {
    std::vector<std::string> titles;
    for (const auto& entry : entries)
        titles.push_back(entry.title);
    return titles;
}

// Counts pieces, not bytes: repeat("😀", 100) is 100 characters but 400 bytes of UTF-8.
std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Every title in one read.
std::vector<TitleEntry> listed(Session& session) {
    // Reading the titles and marking them as listed happen inside one read, so the mark belongs to
    // the very state the titles came from. A write by somebody else between the two could
    // otherwise pass as already listed.
    session.beginRead();
    auto titles = session.allTitles();
    session.markListed();
    session.endRead();
    return titles;
}

} // namespace

// Qt Test runs the slots in the order they are declared. A slot ending in _data fills the table
// for the slot of the same name without the ending, which then runs once per row. Each row builds
// a fresh library, so no row depends on what another one left behind.
class TestSessions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void recordsKeepTheirOrderAndPlaces_data();
    void recordsKeepTheirOrderAndPlaces();
    void textsRoundTripExactly_data();
    void textsRoundTripExactly();
    void titleLengthCountsCharacters_data();
    void titleLengthCountsCharacters();
    void seedAndMissingRecords_data();
    void seedAndMissingRecords();

    void updateOnlyWhileTheRecordHoldsWhatWasRead_data();
    void updateOnlyWhileTheRecordHoldsWhatWasRead();
    void removeOnlyWhileTheTitleMatches_data();
    void removeOnlyWhileTheTitleMatches();
    void removeShowsTheFollowingOrNewLastText_data();
    void removeShowsTheFollowingOrNewLastText();
    void onlyChangeTellsWhetherAnybodyElseWrote_data();
    void onlyChangeTellsWhetherAnybodyElseWrote();
    void theTrashGivesDeletedRecordsBack_data();
    void theTrashGivesDeletedRecordsBack();
    void undoImportMovesTheLastImportIntoTheTrash_data();
    void undoImportMovesTheLastImportIntoTheTrash();
    void savesInPlaceKeepEveryVersion_data();
    void savesInPlaceKeepEveryVersion();
    void historyGoesIntoTheTrashWithItsRecord_data();
    void historyGoesIntoTheTrashWithItsRecord();

    void titleReaderReadsEveryTitle_data();
    void titleReaderReadsEveryTitle();
    void findFoldsAndWrapsAlike_data();
    void findFoldsAndWrapsAlike();
    void findAsksAcceptAndStopsWhenCancelled_data();
    void findAsksAcceptAndStopsWhenCancelled();

private:
    // A new, empty library of `kind`; skips the row when that kind cannot be
    // had here.
    std::unique_ptr<Library> library(const QString& kind);

    // One server serves all rows, as starting it once is enough; the rows stay apart because each
    // ServerLibrary makes a database of its own.
    tests::TestServer server_;
    // Set by initTestCase() and read by library(). It stays false where the server programs are
    // not installed.
    bool serverStarted_ = false;
};

// Missing programs are no failure: the function returns early, the file rows still run and the
// server rows are skipped one by one. If the programs are there but the server does not start, the
// check fails, and Qt Test then runs none of the test functions.
void TestSessions::initTestCase() {
    if (!tests::TestServer::missingPrograms().isEmpty())
        return;
    serverStarted_ = server_.start();
    QVERIFY2(serverStarted_, qPrintable(server_.why()));
}

// Also runs when the early return in initTestCase() meant that no server was started.
void TestSessions::cleanupTestCase() {
    server_.stop();
}

std::unique_ptr<Library> TestSessions::library(const QString& kind) {
    if (kind == QLatin1String("file"))
        return std::make_unique<FileLibrary>();
    // Only the server kind gets this far, so the file rows do not depend on any installed program.
    const QString missing = tests::TestServer::missingPrograms();
    // The QSKIP macro leaves its function with a plain return, which does not fit one that returns
    // a pointer. The function beneath it is called instead; it records the skip, and the null
    // pointer returned below makes LIBRARY leave the test.
    if (!missing.isEmpty())
        QTest::qSkip(qPrintable(QStringLiteral("no server library: ") + missing), __FILE__,
                     __LINE__);
    else if (serverStarted_)
        return std::make_unique<ServerLibrary>(server_);
    return nullptr;
}

// `name` is the variable the macro declares, so it stands bare.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define LIBRARY(name)                                                                              \
    QFETCH(QString, kind);                                                                         \
    const std::unique_ptr<Library> name = library(kind);                                           \
    if (!name)                                                                                     \
        return;
// NOLINTEND(bugprone-macro-parentheses)

void TestSessions::recordsKeepTheirOrderAndPlaces_data() {
    // The kind is the only column here, so the returned row needs no further values.
    rowsForEachKind([](auto row) { row("five records"); });
}

void TestSessions::recordsKeepTheirOrderAndPlaces() {
    // LIBRARY comes before the session in every test: locals are destroyed in reverse, so the
    // session closes before the library takes its file or server reference away. The macro also
    // declares `kind`, and it returns from the test when there is no library.
    LIBRARY(lib);
    const auto session = lib->open();
    std::vector<std::int64_t> ids;
    for (const char* title : {"一", "二", "三"})
        ids.push_back(session->add(title, std::string("text ") + title).rowid);
    // A record another program adds takes its place in the same sequence, between the session's
    // third and fourth.
    ids.push_back(lib->addBehind("四", "by another program"));
    ids.push_back(session->add("五", "").rowid);
    // Ids have to rise with each addition, whoever wrote it, since the list is ordered by them and
    // the paging calls below use them as bounds.
    QVERIFY(std::is_sorted(ids.begin(), ids.end()));

    // The count, the list, the positions and the pages are compared with each other, so they are
    // taken inside one read and describe one state of the library.
    session->beginRead();
    QCOMPARE(session->count(), std::int64_t(5));
    const auto all = session->allTitles();
    QCOMPARE(titlesOf(all), (std::vector<std::string>{"一", "二", "三", "四", "五"}));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        QCOMPARE(all[i].rowid, ids[i]);
        // Positions count from 0: the record added first is at 0, "五" at 4.
        QCOMPARE(session->positionOf(ids[i]), std::int64_t(i));
    }
    // The bound itself is left out: after "二" come "三" and "四", and the limit of 2 cuts off "五".
    QCOMPARE(titlesOf(session->titlesAfter(ids[1], 2)), (std::vector<std::string>{"三", "四"}));
    // A limit beyond the end is no error; the one record left is returned.
    QCOMPARE(titlesOf(session->titlesAfter(ids[3], 10)), std::vector<std::string>{"五"});
    // The two nearest before "四" are wanted, not the first two of the library, and they come in
    // list order, so "二" stands before "三".
    QCOMPARE(titlesOf(session->titlesBefore(ids[3], 2)), (std::vector<std::string>{"二", "三"}));
    QCOMPARE(titlesOf(session->titlesBefore(ids[0], 2)), std::vector<std::string>{});
    session->endRead();
    QCOMPARE(session->viewMemo(ids[3]), std::optional<std::string>("by another program"));
}

void TestSessions::textsRoundTripExactly_data() {
    // Holds the bytes 1 to 31 and 127, 32 characters in all, which also fits the length limit when
    // used as a title. Zero is left out.
    QByteArray controls;
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    controls += '\x7f';
    rowsForEachKind([&](auto row) {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("text");
        row("chinese") << QByteArray("程序名称") << QByteArray("附注：中文文本。");
        row("beyond the BMP") << QByteArray("😀𠀀") << QByteArray("𝄞 music 🎵");
        // The text would end a string literal and start a new statement if it were pasted into
        // SQL, so the row passes only where values are bound or properly quoted.
        row("quotes and SQL") << QByteArray("It's \"quoted\"")
                              << QByteArray("'); DROP TABLE \"Zembrel\"; --");
        // Percent and underscore are wildcards to LIKE, $1 is a parameter and $$ a string quote to
        // PostgreSQL; here they have to come back as plain text.
        row("like wildcards and dollars") << QByteArray("100%_done") << QByteArray("%_%_\\ $1 $$");
        // CR LF has to come back as CR LF. The search treats line breaks alike, but the stored
        // text must not be changed for that.
        row("tabs and CR LF") << QByteArray("a\tb") << QByteArray("\tline 1\r\nline 2\r\n\r\n");
        row("empty text") << QByteArray("t") << QByteArray("");
        row("spaces kept") << QByteArray("  spaced  ") << QByteArray("   \r\n   ");
        row("control characters") << controls << controls;
        // The invisible direction marks around the Arabic words are part of the text and have to
        // survive.
        row("right to left") << QByteArray("שלום مرحبا")
                             << QByteArray("\u200fمرحبا بالعالم\u200e abc");
        // One piece is 17 bytes, so 150000 of them make 2,550,000 bytes, far more than one small
        // buffer or page would hold.
        row("several megabytes") << QByteArray("大")
                                 << QByteArray::fromStdString(repeat("大文本 large\r\n", 150000));
    });
}

void TestSessions::textsRoundTripExactly() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, text);
    LIBRARY(lib);
    const auto session = lib->open();
    const std::int64_t id = session->add(title.toStdString(), text.toStdString()).rowid;
    // Read back through a second session, so that the answer comes from the library and not from
    // anything the first session may still hold in memory.
    const auto again = lib->open();
    const auto titles = listed(*again);
    QCOMPARE(titles.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(titles[0].title), title);
    // viewMemo and readRecord are two ways to the same text, so both are compared. value() throws
    // if the record is not found, which fails the row instead of comparing nothing.
    QCOMPARE(QByteArray::fromStdString(again->viewMemo(id).value()), text);
    const StoredRecord record = again->readRecord(id).value();
    QCOMPARE(QByteArray::fromStdString(record.title), title);
    QCOMPARE(QByteArray::fromStdString(record.text), text);
}

void TestSessions::titleLengthCountsCharacters_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<bool>("accepted");
        // The limit is 100 characters, counted as code points. 100 emoji are accepted though they
        // take 400 bytes in UTF-8 and 200 units in UTF-16; counting either of those would refuse
        // them. One more character is refused, in ASCII as well.
        row("100 ascii") << QByteArray(100, 'a') << true;
        row("101 ascii") << QByteArray(101, 'a') << false;
        row("100 non-BMP") << QByteArray::fromStdString(repeat("😀", 100)) << true;
        row("101 non-BMP") << QByteArray::fromStdString(repeat("😀", 101)) << false;
        row("100 chinese") << QByteArray::fromStdString(repeat("字", 100)) << true;
    });
}

void TestSessions::titleLengthCountsCharacters() {
    QFETCH(QByteArray, title);
    QFETCH(bool, accepted);
    LIBRARY(lib);
    const auto session = lib->open();
    const std::int64_t kept = session->add("kept", "text").rowid;
    // The check after add is reached only when nothing was thrown, so a title that is too long but
    // accepted fails there. Only InvalidRecord counts as a refusal; another exception leaves the
    // test and fails it.
    try {
        session->add(title.toStdString(), "text");
        QVERIFY(accepted);
    } catch (const InvalidRecord&) {
        QVERIFY(!accepted);
    }
    // The same limit has to hold for an edit. A refused one must leave the record whole: neither
    // the long title nor the new text may be stored.
    try {
        session->update(kept, {"kept", "text"}, {title.toStdString(), "new"});
        QVERIFY(accepted);
    } catch (const InvalidRecord&) {
        QVERIFY(!accepted);
        QCOMPARE(session->readRecord(kept), std::optional<StoredRecord>({"kept", "text"}));
    }
    // The record kept from the start, plus the added one if it was accepted. The update changes a
    // record in place and adds none to the count.
    QCOMPARE(listed(*session).size(), std::size_t(accepted ? 2 : 1));
}

void TestSessions::seedAndMissingRecords_data() {
    rowsForEachKind([](auto row) { row("seed titles"); });
}

void TestSessions::seedAndMissingRecords() {
    LIBRARY(lib);
    const auto session = lib->open();
    // The seed is asked for inside a read, like the title lists, so the steps are wrapped here and
    // can be repeated after each change.
    const auto firstSeed = [&] {
        session->beginRead();
        const auto seed = session->firstSeed();
        session->endRead();
        return seed;
    };
    QVERIFY(!firstSeed());
    session->add("其他", "x");
    // One trailing space makes it another title: the seed is found by an exact match, not by a
    // trimmed one.
    session->add(std::string(kSeedTitle) + " ", "not the seed");
    QVERIFY(!firstSeed());
    const auto first = session->add(kSeedTitle, "first seed").rowid;
    session->add(kSeedTitle, "second seed");
    // With two records of the seed title, the one added first is the answer.
    QCOMPARE(firstSeed(), std::optional<std::int64_t>(first));
    // An id beyond the last record, a negative one and zero all give an empty optional, not an
    // exception.
    for (const std::int64_t missing : {first + 100, std::int64_t(-1), std::int64_t(0)}) {
        QVERIFY(!session->viewMemo(missing));
        QVERIFY(!session->readRecord(missing));
    }
}

void TestSessions::updateOnlyWhileTheRecordHoldsWhatWasRead_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QString>("behind");
        QTest::addColumn<bool>("stored");
        // The first column names the write made behind the session's back, empty for none; the
        // second says whether the session's update may still go through.
        row("nobody else wrote") << "" << true;
        row("title changed meanwhile") << "rename" << false;
        row("text changed meanwhile") << "rewrite" << false;
        row("removed meanwhile") << "remove" << false;
    });
}

void TestSessions::updateOnlyWhileTheRecordHoldsWhatWasRead() {
    QFETCH(QString, behind);
    QFETCH(bool, stored);
    LIBRARY(lib);
    const auto session = lib->open();
    const std::int64_t id = session->add("标题", "原文").rowid;
    const std::int64_t other = session->add("other", "other text").rowid;
    // Read before the other program writes; this is the state the update below claims to replace.
    const StoredRecord read = session->readRecord(id).value();
    // Starts as the outcome of a successful update. Each branch below replaces it with what the
    // other program left behind, which the refused update must not touch.
    std::optional<StoredRecord> expected = StoredRecord{"新标题", "新文"};
    if (behind == QLatin1String("rename")) {
        lib->renameBehind(id, "改名");
        expected = StoredRecord{"改名", "原文"};
    } else if (behind == QLatin1String("rewrite")) {
        lib->rewriteBehind(id, "改写");
        expected = StoredRecord{"标题", "改写"};
    } else if (behind == QLatin1String("remove")) {
        lib->removeBehind(id);
        expected.reset();
    }
    // The update compares the record with `read` before writing. In the rewrite row the library
    // holds "改写" while `read` says "原文", so stored is false and "改写" stays. A changed title alone
    // stops it too, and so does a removed record, which must not be created anew.
    QCOMPARE(session->update(id, read, {"新标题", "新文"}).stored, stored);
    QCOMPARE(session->readRecord(id), expected);
    // A record next to it stays as it was, whether the update went through or not.
    QCOMPARE(session->readRecord(other), std::optional<StoredRecord>({"other", "other text"}));
    if (stored) {
        const auto titles = listed(*session);
        QCOMPARE(titles.front().rowid, id); // edited in place: same identity, same place
    }
}

void TestSessions::removeOnlyWhileTheTitleMatches_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("deleted");
        // With equal titles the id decides which record goes, and the title only confirms it. The
        // two rows choose each of the twins in turn.
        row("two equal titles, the second chosen")
            << QStringList{"同名", "同名"} << 1 << "同名" << true;
        row("two equal titles, the first chosen")
            << QStringList{"同名", "同名"} << 0 << "同名" << true;
        // The comparison is exact, unlike the folding search: "abc" does not confirm the removal
        // of "ABC", nor does a trailing space pass.
        row("title differs in case") << QStringList{"ABC", "x"} << 0 << "abc" << false;
        row("title differs by a space") << QStringList{"ABC", "x"} << 0 << "ABC " << false;
        row("quotes in the title") << QStringList{"x", "it's \"so\""} << 1 << "it's \"so\"" << true;
    });
}

void TestSessions::removeOnlyWhileTheTitleMatches() {
    QFETCH(QStringList, titles);
    QFETCH(int, chosen);
    QFETCH(QString, given);
    QFETCH(bool, deleted);
    LIBRARY(lib);
    const auto session = lib->open();
    std::vector<std::int64_t> ids;
    for (const QString& title : titles)
        ids.push_back(session->add(title.toStdString(), "text").rowid);
    // Both halves are checked: the result says whether a record went, and the lines below confirm
    // that the chosen one is gone or still there and that the count fell by one or not at all.
    QCOMPARE(session->remove(ids[chosen], given.toStdString()).result.deleted, deleted);
    QCOMPARE(session->readRecord(ids[chosen]).has_value(), !deleted);
    QCOMPARE(listed(*session).size(), std::size_t(titles.size() - (deleted ? 1 : 0)));
    if (deleted) // gone for good: a second removal finds nothing
        QVERIFY(!session->remove(ids[chosen], given.toStdString()).result.deleted);
}

void TestSessions::removeShowsTheFollowingOrNewLastText_data() {
    rowsForEachKind([](auto row) { row("three records"); });
}

void TestSessions::removeShowsTheFollowingOrNewLastText() {
    LIBRARY(lib);
    const auto session = lib->open();
    const auto a = session->add("a", "text a").rowid;
    const auto b = session->add("b", "text b").rowid;
    const auto c = session->add("c", "text c").rowid;
    // Removing "b" shows the text of the record after it. Removing "c", by then the last, has no
    // follower, so the new last record, "a", is shown.
    QCOMPARE(session->remove(b, "b").result.currentText, std::optional<std::string>("text c"));
    QCOMPARE(session->remove(c, "c").result.currentText, std::optional<std::string>("text a"));
    // With the library empty there is no text to show, yet the removal still counts as done; an
    // empty optional must not be read as a failure.
    const DeleteResult last = session->remove(a, "a").result;
    QVERIFY(last.deleted);
    QVERIFY(!last.currentText.has_value());
}

void TestSessions::onlyChangeTellsWhetherAnybodyElseWrote_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QString>("behind");
        QTest::addColumn<bool>("onlyChange");
        row("nobody else wrote") << "" << true;
        row("another program added") << "add" << false;
        row("another program renamed") << "rename" << false;
        row("another program removed") << "remove" << false;
        row("another session wrote") << "session" << false;
    });
}

void TestSessions::onlyChangeTellsWhetherAnybodyElseWrote() {
    QFETCH(QString, behind);
    QFETCH(bool, onlyChange);
    LIBRARY(lib);
    const auto session = lib->open();
    const auto first = session->add("first", "1").rowid;
    const auto second = session->add("second", "2").rowid;
    // Before the first markListed there is no listed state to compare with, so the answer has to
    // be false even though nobody else wrote.
    QVERIFY(!session->add("unlisted", "").onlyChange); // nothing listed yet
    listed(*session);
    // The session's own writes keep the list in step.
    const auto own = session->add("own", "").rowid;
    // A session's own write moves its listed state along, so a second write right after it is
    // still the only change. The update below checks the same for an edit.
    QVERIFY(session->add("own 2", "").onlyChange);
    QVERIFY(session->update(own, {"own", ""}, {"own", "edited"}).onlyChange);

    // The row without a write matches no branch. The session opened in the last branch lives only
    // for that statement, so its write is finished before the check.
    if (behind == QLatin1String("add"))
        lib->addBehind("behind", "");
    else if (behind == QLatin1String("rename"))
        lib->renameBehind(first, "renamed");
    else if (behind == QLatin1String("remove"))
        lib->removeBehind(first);
    else if (behind == QLatin1String("session"))
        lib->open()->add("from another session", "");
    // The other program touched "first" or added a record, while this removes "second": a change
    // anywhere in the library counts, not just one to the same record.
    QCOMPARE(session->remove(second, "second").onlyChange, onlyChange);
    // Listing again brings the session in step.
    listed(*session);
    QVERIFY(session->add("after", "").onlyChange);
}

void TestSessions::theTrashGivesDeletedRecordsBack_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("after"); // the titles afterwards
        QTest::addColumn<int>("inTrash");
        // The rows start from 甲, 乙, 丙, 丁 with 丙 deleted first and 乙 second, so both are in the
        // trash and 乙 is the newest. Undo brings 乙 back and leaves 丙 there.
        row("undo brings the newest back") << "undo" << QStringList{"甲", "乙", "丁"} << 1;
        row("restore a chosen one to its place")
            << "restore oldest" << QStringList{"甲", "丙", "丁"} << 1;
        row("purge forgets for good") << "purge" << QStringList{"甲", "丁"} << 0;
        row("restored by another session meanwhile")
            << "restored meanwhile" << QStringList{"甲", "丙", "丁"} << 1;
    });
}

void TestSessions::theTrashGivesDeletedRecordsBack() {
    QFETCH(QString, step);
    QFETCH(QStringList, after);
    QFETCH(int, inTrash);
    LIBRARY(lib);
    const auto session = lib->open();
    std::vector<std::int64_t> ids;
    for (const char* title : {"甲", "乙", "丙", "丁"})
        ids.push_back(session->add(title, std::string(title) + "的文本：一二三四五").rowid);
    QVERIFY(session->keepsTrash());
    // Taken before the removals, to compare with the time the trash entry carries.
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    QVERIFY(session->remove(ids[2], "丙").result.deleted);
    QVERIFY(session->remove(ids[1], "乙").result.deleted);
    QCOMPARE(session->trashCount(), std::int64_t(2));
    // The 4 is how many characters of each text to return, not how many entries: the text of 乙
    // starts with the four characters "乙的文本", which take 12 bytes.
    const auto entries = session->trashEntries(4);
    QCOMPARE(entries.size(), std::size_t(2));
    QCOMPARE(entries[0].rowid, ids[1]); // newest first
    QCOMPARE(entries[0].title, std::string("乙"));
    QCOMPARE(entries[0].textStart, std::string("乙的文本"));
    QCOMPARE(entries[1].rowid, ids[2]);
    // The difference may go either way and up to a minute, as the time may have been taken by
    // another clock than the test's.
    QVERIFY(std::abs(entries[0].deletedAt - before) < 60);

    if (step == QLatin1String("undo")) {
        const auto restored = session->undoDelete();
        QVERIFY(restored);
        QCOMPARE(restored->rowid, ids[1]); // its old identity, so its old place
        QCOMPARE(restored->title, std::string("乙"));
        QCOMPARE(session->viewMemo(ids[1]), std::optional<std::string>("乙的文本：一二三四五"));
    } else if (step == QLatin1String("restore oldest")) {
        // An entry of the trash has an id of its own, which restore and purge take; rowid is the
        // identity the record had, and has again once restored.
        QCOMPARE(session->restore(entries[1].id)->rowid, ids[2]);
        QVERIFY(!session->restore(entries[1].id)); // gone from the trash
    } else if (step == QLatin1String("purge")) {
        // The answer tells whether anything was forgotten, so purging the same entry again gives
        // false, and undo finds nothing left to bring back.
        QVERIFY(session->purge({entries[0].id, entries[1].id}));
        QVERIFY(!session->purge({entries[0].id}));
        QVERIFY(!session->undoDelete());
    } else {
        // Here another session restores the entry after this one has listed it. The stale id gives
        // an empty result, and the record must not come back twice.
        QVERIFY(lib->open()->restore(entries[1].id));
        QVERIFY(!session->restore(entries[1].id));
    }
    QCOMPARE(session->trashCount(), std::int64_t(inTrash));
    QStringList titles;
    for (const auto& entry : listed(*session))
        titles << QString::fromStdString(entry.title);
    QCOMPARE(titles, after);
}

void TestSessions::savesInPlaceKeepEveryVersion_data() {
    rowsForEachKind([](auto row) { row("three saves, one that changes nothing, a restore"); });
}

// Each save keeps the text it replaced, with when and by whom that text was
// saved; a save that changes nothing keeps none; a version saved back is an
// edit of its own.
void TestSessions::savesInPlaceKeepEveryVersion() {
    LIBRARY(lib);
    const auto session = lib->open();
    QVERIFY(session->keepsHistory());
    const auto now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
    const std::int64_t start = now();
    // The states one record goes through, in order. The third changes the title as well, and the
    // first has a second line and the third an emoji to test how starts and sizes are measured.
    const std::vector<StoredRecord> texts = {
        {"题", "第一稿\n第二行"}, {"题", "第二稿"}, {"新题", "第三稿：😀"}, {"新题", "第四稿"}};
    const std::int64_t id = session->add(texts[0].title, texts[0].text).rowid;
    // Adding a record replaces nothing, so a new record has no versions yet.
    QVERIFY(session->versions(id, 10).empty());
    for (std::size_t i = 1; i < texts.size(); ++i)
        QVERIFY(session->update(id, texts[i - 1], texts[i]).stored);
    // The same title and text again: the save is reported as stored, but it must not add a
    // version.
    QVERIFY(session->update(id, texts.back(), texts.back()).stored);
    const std::int64_t end = now();

    // The 3 is the length of the text start in characters, as with trashEntries, and happens to
    // equal the number of versions.
    std::vector<RecordVersion> versions = session->versions(id, 3);
    // Four states make three versions: the current one is not among them, and the save that
    // changed nothing left none.
    QCOMPARE(versions.size(), texts.size() - 1);
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const RecordVersion& version = versions[i];
        // With four texts, versions[0] is texts[2], the one replaced last, and versions[2] is
        // texts[0].
        const StoredRecord& text = texts[texts.size() - 2 - i]; // newest first
        QCOMPARE(version.title, text.title);
        // find gives a byte offset and "稿" takes 3 bytes in UTF-8, so this cuts right after it.
        // For "第一稿" with its second line, that is 6 + 3 = 9 bytes, the 3 characters asked for
        // above.
        QCOMPARE(version.textStart, text.text.substr(0, text.text.find("稿") + 3));
        QCOMPARE(session->readVersion(version.id), std::optional<StoredRecord>(text));
        // A version carries two times, when its text was saved and when it was replaced. The
        // bounds leave a second of slack on each side, and they hold for texts saved and replaced
        // within the same second.
        QVERIFY(version.savedAt >= start - 1 && version.savedAt <= version.replacedAt);
        QVERIFY(version.replacedAt <= end + 1);
        QCOMPARE(version.author, lib->author());
    }
    // The newest version is "第三稿：😀": 5 characters, though 16 bytes. The size is that of the whole
    // text, not of the start returned beside it.
    QCOMPARE(versions[0].size, std::int64_t(5)); // characters, not bytes
    // The last change is the save of the text now in the record, which no version describes, so it
    // is asked for separately.
    const std::optional<LastChange> last = session->lastChange(id);
    QVERIFY(last);
    QVERIFY(last->at >= start - 1 && last->at <= end + 1);
    QCOMPARE(last->by, lib->author());

    // The first text saved back: the fourth becomes a version too.
    QVERIFY(session->update(id, texts.back(), *session->readVersion(versions.back().id)).stored);
    // versions.back() is the oldest version, so the record now holds its first title and text
    // again, and the title change is undone as well.
    QCOMPARE(session->readRecord(id), std::optional<StoredRecord>(texts[0]));
    // Saving an old version back removes nothing from the history: there are now four versions,
    // the newest being the text that was just replaced.
    versions = session->versions(id, 10);
    QCOMPARE(versions.size(), texts.size());
    QCOMPARE(versions[0].title + versions[0].textStart, std::string("新题第四稿"));
}

void TestSessions::historyGoesIntoTheTrashWithItsRecord_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("versionsAfter"); // of the record, back or not
        QTest::addColumn<int>("keptAfter");     // in the library
        // The two expected numbers count different things. The record 甲 has two versions and the
        // other record one, so three are kept while 甲 can still come back; a purge leaves only the
        // other record's.
        row("undo brings them back") << "undo" << 2 << 3;
        row("restore brings them back") << "restore" << 2 << 3;
        row("purge forgets them for good") << "purge" << 0 << 1;
    });
}

void TestSessions::historyGoesIntoTheTrashWithItsRecord() {
    QFETCH(QString, step);
    QFETCH(int, versionsAfter);
    QFETCH(int, keptAfter);
    LIBRARY(lib);
    const auto session = lib->open();
    const std::int64_t other = session->add("别的", "一").rowid;
    QVERIFY(session->update(other, {"别的", "一"}, {"别的", "二"}).stored);
    const std::int64_t id = session->add("甲", "一").rowid;
    QVERIFY(session->update(id, {"甲", "一"}, {"甲", "二"}).stored);
    QVERIFY(session->update(id, {"甲", "二"}, {"甲", "三"}).stored);
    QVERIFY(session->remove(id, "甲").result.deleted);
    // While the record is in the trash its id has no versions, yet the count in the library, taken
    // without a session, is still three: they moved along and were not deleted.
    QVERIFY(session->versions(id, 10).empty());
    QCOMPARE(lib->versionsBehind(), std::int64_t(3));
    // A length of 0 asks for no text start, as only the id and the name of who deleted it are
    // needed here.
    const std::vector<TrashEntry> trash = session->trashEntries(0);
    QCOMPARE(trash.front().deletedBy, lib->author());

    // Undo and restore replace this with the rowid they report. After a purge it stays the old id,
    // which must have no versions left.
    std::int64_t back = id;
    if (step == QLatin1String("undo")) {
        back = session->undoDelete()->rowid;
    } else if (step == QLatin1String("restore")) {
        back = session->restore(trash.front().id)->rowid;
    } else {
        QVERIFY(session->purge({trash.front().id}));
    }
    QCOMPARE(session->versions(back, 10).size(), std::size_t(versionsAfter));
    // back() is the oldest version, so the history has returned in its old order, with the first
    // text at its end.
    if (versionsAfter > 0)
        QCOMPARE(session->versions(back, 10).back().textStart, std::string("一"));
    // The history of a record that was never deleted is untouched by each of the three steps.
    QCOMPARE(session->versions(other, 10).size(), std::size_t(1));
    QCOMPARE(lib->versionsBehind(), std::int64_t(keptAfter));
}

void TestSessions::undoImportMovesTheLastImportIntoTheTrash_data() {
    rowsForEachKind(
        [](auto row) { row("an import undone, or none to undo where imports do not go"); });
}

// Where imports go, the last one is undone at once into the trash and can be
// undone once; a library that takes none has none to undo and stays as it was.
void TestSessions::undoImportMovesTheLastImportIntoTheTrash() {
    LIBRARY(lib);
    const auto session = lib->open();
    session->add("甲", "甲的文本");
    // Records a session adds by itself do not count as an import, so there is nothing to undo yet.
    QVERIFY(!session->lastImport());
    QVERIFY(!session->undoImport());
    const bool imports = lib->import({"入一", "入二", "入三"});
    // `kind` was declared by LIBRARY. The check keeps a kind from silently switching between the
    // two halves of this test.
    QCOMPARE(imports, kind == QLatin1String("file"));
    std::int64_t second = 0;
    // Added after the import, so the imported records lie between two others, and undoing has to
    // pick them out instead of cutting off the end of the library.
    session->add("乙", "乙的文本");
    if (imports) {
        const std::optional<LastImportInfo> last = session->lastImport();
        QVERIFY(last);
        QCOMPARE(last->records, std::int64_t(3));
        // An imported record saved over since takes its version along.
        second = listed(*session)[2].rowid;
        // The list is 甲, 入一, 入二, 入三, 乙, so index 2 is 入二. The edit goes through only because the
        // import gave it exactly the text passed as the old one, and it leaves one version.
        QVERIFY(session->update(second, {"入二", "入二的文本"}, {"入二", "改过"}).stored);
        // The result is the number of records moved. The edited one is among them: a change made
        // after the import does not exempt it.
        QCOMPARE(session->undoImport(), std::optional<std::int64_t>(3));
        QCOMPARE(session->trashCount(), std::int64_t(3));
        QVERIFY(session->versions(second, 10).empty());
        QCOMPARE(lib->versionsBehind(), std::int64_t(1));
    }
    // Asked on both kinds: where an import was undone it cannot be undone again, and where none
    // was taken there was none at any time.
    QVERIFY(!session->lastImport());
    QVERIFY(!session->undoImport());
    QCOMPARE(titlesOf(listed(*session)), (std::vector<std::string>{"甲", "乙"}));
    if (imports) {
        // The undone import lies in the trash as single records, so undo brings back one per call,
        // the last imported first, and each returns to its old place between 甲 and 乙.
        QCOMPARE(session->undoDelete()->title, std::string("入三"));
        QCOMPARE(titlesOf(listed(*session)), (std::vector<std::string>{"甲", "入三", "乙"}));
        // The second undo gives 入二 under the rowid it had before, and with it the version made by
        // the edit.
        QCOMPARE(session->undoDelete()->rowid, second);
        QCOMPARE(session->versions(second, 10).size(), std::size_t(1));
    }
}

void TestSessions::titleReaderReadsEveryTitle_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("chunk");
        row("empty library") << 0 << 7;
        row("fewer than a chunk") << 5 << 7;
        // 30 records in chunks of 7 come as 7, 7, 7, 7 and 2.
        row("several chunks, the last one short") << 30 << 7;
        // 28 records are exactly four chunks, so the end shows only when a fifth call returns
        // nothing.
        row("chunks that end at the end") << 28 << 7;
    });
}

void TestSessions::titleReaderReadsEveryTitle() {
    QFETCH(int, records);
    QFETCH(int, chunk);
    LIBRARY(lib);
    const auto session = lib->open();
    for (int i = 0; i < records; ++i)
        session->add("标题 " + std::to_string(i), "");
    // The read stays open until the reader is done. The titles expected and the reader are both
    // taken inside it, so that both stand for the same state.
    session->beginRead();
    const auto expected = session->allTitles();
    const std::unique_ptr<TitleReader> reader = session->titleReader();
    std::vector<TitleEntry> read;
    // The reader works on a thread of its own while the session's read is still open on this one,
    // with its own begin and end around its chunks. An empty chunk ends the loop; a short one does
    // not.
    std::thread thread([&] {
        reader->begin();
        for (auto part = reader->next(chunk); !part.empty(); part = reader->next(chunk))
            read.insert(read.end(), part.begin(), part.end());
        reader->end();
    });
    // The thread fills `read`, so it has to be joined before the vector is compared; with that
    // order no lock is needed.
    thread.join();
    session->endRead();
    QCOMPARE(read, expected);
}

void TestSessions::findFoldsAndWrapsAlike_data() {
    rowsForEachKind([](auto row) {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("after"); // the index of afterRowid, -1 for the start
        QTest::addColumn<int>("found"); // the index found, -1 for none
        // The table columns are plain integers, so the enum values are converted here and cast
        // back in the test.
        const int titles = int(find::SearchFields::Titles);
        const int texts = int(find::SearchFields::Texts);
        const int both = int(find::SearchFields::Both);
        row("a title from the start") << QByteArray("苹果") << titles << -1 << 0;
        // The search starts behind the given record: "苹果" is in the titles at 0 and 3, so after 0
        // it finds 3, and after 3 it wraps around to 0.
        row("the next title") << QByteArray("苹果") << titles << 0 << 3;
        row("wraps around the end") << QByteArray("苹果") << titles << 3 << 0;
        // Only record 1 has this title. Searching from it goes through all the others first and
        // then comes back to it, instead of reporting none.
        row("the record itself comes last") << QByteArray("香蕉") << titles << 1 << 1;
        row("one chinese character in both") << QByteArray("中") << both << -1 << 2;
        row("capitals folded") << QByteArray("APPLE") << titles << -1 << 0;
        // Full-width letters are folded to plain ones and capitals to small ones, so "abc" finds
        // "ＡＢＣ".
        row("full-width folded") << QByteArray("abc") << texts << -1 << 1;
        row("latin-1 capitals folded") << QByteArray("äö") << texts << -1 << 2;
        // A single line feed in the query matches the CR LF between "text" and "line", and in the
        // next row a lone CR as well.
        row("CR LF found as a line break") << QByteArray("t\nl") << texts << -1 << 0;
        row("a lone CR found as a line break") << QByteArray("a\nb") << texts << -1 << 4;
        // The word stands in the text of record 3, so searching titles alone must miss it. The
        // next row is the reverse: "cherry" is only a title.
        row("titles only") << QByteArray("nothing") << titles << -1 << -1;
        row("texts only") << QByteArray("cherry") << texts << -1 << -1;
        // From record 3 the search passes 4, 0 and 1 and finds the title at 2.
        row("both fields") << QByteArray("cherry") << both << 3 << 2;
        // Taken as a LIKE wildcard it would match every record; as a plain character it occurs in
        // none.
        row("no wildcard") << QByteArray("%") << both << -1 << -1;
        // An empty query finds nothing rather than the first record.
        row("empty query") << QByteArray("") << both << -1 << -1;
    });
}

void TestSessions::findFoldsAndWrapsAlike() {
    QFETCH(QByteArray, query);
    QFETCH(int, fields);
    QFETCH(int, after);
    QFETCH(int, found);
    LIBRARY(lib);
    const auto session = lib->open();
    // The rows above refer to these records by their index here, so a change of order changes the
    // expected numbers.
    const std::pair<const char*, const char*> records[] = {{"Apple 苹果", "first text\r\nline two"},
                                                           {"香蕉", "ＡＢＣ full width"},
                                                           {"cherry", "Ünïcode ÄÖ 中文"},
                                                           {"苹果派", "nothing"},
                                                           {"Line", "a\rb"}};
    std::vector<std::int64_t> ids;
    for (const auto& [title, text] : records)
        ids.push_back(session->add(title, text).rowid);
    // Zero as the starting id means from the beginning; a record's own id means behind it. The
    // empty function accepts every match, and the null pointer means the search cannot be
    // cancelled.
    const auto result = session->find(query.toStdString(), static_cast<find::SearchFields>(fields),
                                      after < 0 ? 0 : ids[after], {}, nullptr);
    QCOMPARE(result, found < 0 ? std::nullopt : std::optional<std::int64_t>(ids[found]));
}

void TestSessions::findAsksAcceptAndStopsWhenCancelled_data() {
    rowsForEachKind([](auto row) {
        // How many matches the accept function turns down before it takes one.
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("found");
        row("the first match accepted") << 0 << false << 0;
        row("the first match refused") << 1 << false << 1;
        // Nine is more than the three matches there are, so the search has to end after one round
        // instead of wrapping on forever.
        row("every match refused") << 9 << false << -1;
        // The flag is set before the search starts, so nothing is found although the first match
        // would be accepted.
        row("cancelled") << 0 << true << -1;
    });
}

void TestSessions::findAsksAcceptAndStopsWhenCancelled() {
    QFETCH(int, refused);
    QFETCH(bool, cancel);
    QFETCH(int, found);
    LIBRARY(lib);
    const auto session = lib->open();
    std::vector<std::int64_t> ids;
    // A record that does not match stands before each one that does. ids holds the matches only,
    // so `found` is the index of the match, not of the record.
    for (int i = 0; i < 3; ++i) {
        session->add("other", "");
        ids.push_back(session->add("匹配 " + std::to_string(i), "").rowid);
    }
    int asked = 0;
    const std::atomic<bool> cancelled(cancel);
    // Called for matches only, or the count would be off. With refused = 1 the first call gives 1
    // > 1, false, and the second 2 > 1, true, so the second match, ids[1], is returned.
    const auto result = session->find(
        "匹配", find::SearchFields::Titles, 0, [&](std::int64_t) { return ++asked > refused; },
        &cancelled);
    QCOMPARE(result, found < 0 ? std::nullopt : std::optional<std::int64_t>(ids[found]));
}

// Makes a main with a core application and no GUI, so the tests run without a display. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSessions)
#include "test_sessions.moc"
