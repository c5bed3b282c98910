// What only a library on a server has: its tables made, checked and refused,
// the server's own checks, connections that fail, and several sessions at
// once.
#include "find/character_query.h"
#include "find/find_record.h"
#include "find/matcher.h"
#include "server/server_schema.h"
#include "server/server_session.h"
#include "store/bulk_records.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/utf8.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

using namespace zembrel;
using namespace zembrel::server;
using namespace zembrel::find;

namespace {

// The tables and views, columns, constraints and triggers of a database: what a session
// must never alter.
constexpr const char* kCatalog = R"(
SELECT coalesce(string_agg(line, E'\n' ORDER BY line), '') FROM (
    SELECT format('%s.%s %s %s %s', table_name, column_name, data_type, is_nullable,
                  is_identity) AS line
    FROM information_schema.columns WHERE table_schema = 'public'
    UNION ALL SELECT format('constraint %s %s', conname, pg_get_constraintdef(oid))
    FROM pg_constraint WHERE connamespace = 'public'::regnamespace
    UNION ALL SELECT format('trigger %s %s', tgname, tgrelid::regclass) FROM pg_trigger
    WHERE NOT tgisinternal) lines)";

// Sets an environment variable for the life of this object.
class ScopedEnv {
public:
    // The old value is copied before qputenv() runs, because the pointer from getenv() may not
    // survive the change.
    ScopedEnv(const char* name, const QByteArray& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = QByteArray(old);
        qputenv(name, value);
    }
    // Puts the old value back, or removes the variable if there was none. Objects for the same
    // variable may be nested, since the later one is destroyed first and restores what the earlier
    // one had set.
    ~ScopedEnv() {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }

private:
    // Borrowed, not copied: the name has to outlive the object, as the string literals passed here
    // do.
    const char* name_;
    // Without a value when the variable was not set, which differs from one set to an empty text.
    std::optional<QByteArray> old_;
};

} // namespace

// Tests what a library on a server must guarantee, with one server shared by the whole run.
// initTestCase() starts it and cleanupTestCase() stops it. A test that needs the server makes a
// new database for each of its data rows, so records and schema changes of one row do not reach
// another. Two ServerSession objects on one database stand for two copies of the program, while
// server_.exec() stands for a program that knows nothing of this one.
class TestServerLibrary : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void anEmptyDatabaseGetsTheTables();
    void anExistingLibraryIsCheckedNeverAltered();
    void databasesOfAnotherKindAreRefusedUntouched_data();
    void databasesOfAnotherKindAreRefusedUntouched();
    void aNewerLibraryIsReadNeverWritten();
    void theServerChecksWhatItHolds_data();
    void theServerChecksWhatItHolds();

    void connectionsTellWhyTheyFail_data();
    void connectionsTellWhyTheyFail();

    void aReadSeesOneStateWhileOthersWrite();
    void racingWritesChangeARecordOnce_data();
    void racingWritesChangeARecordOnce();
    void aBrokenConnectionLosesNothingAndIsMadeAgain_data();
    void aBrokenConnectionLosesNothingAndIsMadeAgain();
    void theCountFollowsEveryWriter_data();
    void theCountFollowsEveryWriter();
    void findReachesRecordsFarApart_data();
    void findReachesRecordsFarApart();
    void changesByOthersAreHeardWithinASecond_data();
    void changesByOthersAreHeardWithinASecond();
    void onlyTheListedCharactersFold();
    void changedTitlesBringAListUpToDate_data();
    void changedTitlesBringAListUpToDate();
    void theIndexedCharactersAreTheFoldedOnes_data();
    void theIndexedCharactersAreTheFoldedOnes();
    void theIndexedPairsAreTheFoldedOnes_data();
    void theIndexedPairsAreTheFoldedOnes();
    void pairCandidatesHoldEveryMatch();
    void findAgreesWithTheMatcherOnEveryPath_data();
    void findAgreesWithTheMatcherOnEveryPath();
    void importsAreWholeAndUndoneAsAWhole();

private:
    // uri() leaves the password out, so it travels beside the URI. The test of failing logins
    // builds its own address instead.
    ServerAddress address(const std::string& database) const {
        return {server_.uri(database), tests::TestServer::kPassword};
    }
    // Taken before and after an action, two equal texts show that the action altered no table,
    // column, constraint or trigger.
    std::string catalog(const std::string& database) { return server_.exec(database, kCatalog); }

    tests::TestServer server_;
};

void TestServerLibrary::initTestCase() {
    const QString missing = tests::TestServer::missingPrograms();
    // A skip here skips every test function. Missing programs therefore skip the run, while a
    // server that is installed but does not start fails it.
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
    QVERIFY2(server_.start(), qPrintable(server_.why()));
}

void TestServerLibrary::cleanupTestCase() {
    server_.stop();
}

void TestServerLibrary::anEmptyDatabaseGetsTheTables() {
    const std::string database = server_.createDatabase();
    // Opening the session on an empty database is what makes the tables; nothing else in this test
    // asks for them.
    ServerSession session(address(database));
    QVERIFY(session.writable());
    QCOMPARE(server_.exec(database, "SELECT version FROM zembrel_schema"),
             std::to_string(kSchemaVersion));
    // The records' identity is a bigint identity, and their order.
    QCOMPARE(server_.exec(database, R"(SELECT data_type || ' ' || is_identity
        FROM information_schema.columns WHERE table_name = 'Zembrel' AND column_name = 'id')"),
             std::string("bigint YES"));
    // The parts follow the lines kCatalog builds: table.column, type, is_nullable, is_identity.
    // "Zembrel.程序名称 text NO" thus says that the title refuses null. PostgreSQL quotes "Zembrel" in
    // the trigger's line because of its capital letter.
    const std::string catalogue = catalog(database);
    for (const char* part : {"Zembrel.程序名称 text NO", "Zembrel.附注 text NO",
                             "zembrel_trash.deleted_at", "trigger zembrel_changed \"Zembrel\""})
        QVERIFY2(catalogue.find(part) != std::string::npos, part);
    QVERIFY(session.name().find(database) != std::string::npos);
    // Texts are kept with LZ4, which this server has.
    QCOMPARE(server_.exec(database, R"(SELECT attcompression FROM pg_attribute
        WHERE attrelid = '"Zembrel"'::regclass AND attname = '附注')"),
             std::string("l"));
}

void TestServerLibrary::anExistingLibraryIsCheckedNeverAltered() {
    const std::string database = server_.createDatabase();
    // The unnamed session ends with this statement, so the library exists and has no session open
    // when the next one connects.
    const std::int64_t id = ServerSession(address(database)).add("留下", "文本").rowid;
    const std::string before = catalog(database);
    // Opens the existing library a second time; the catalogue must come out the same as before,
    // and the record must still be there.
    ServerSession again(address(database));
    QCOMPARE(catalog(database), before);
    QCOMPARE(again.readRecord(id), std::optional<store::StoredRecord>({"留下", "文本"}));
}

void TestServerLibrary::databasesOfAnotherKindAreRefusedUntouched_data() {
    // "setup" is the SQL that prepares the database, run after the program's own tables are made
    // if it starts with "library; ". "foreign" chooses the expected exception: ForeignDatabase
    // when true, another StoreError when false. "named" is a text the message has to contain, so
    // that the user learns which table, column or version is at fault.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("foreign");
    QTest::addColumn<QString>("named");
    QTest::newRow("another program's tables")
        << "CREATE TABLE customers (id int)" << true << "customers";
    QTest::newRow("a view of another program") << "CREATE VIEW v AS SELECT 1 AS one" << true << "v";
    QTest::newRow("no schema version")
        << "CREATE TABLE zembrel_schema (version integer, changes bigint)" << true << "版本号";
    QTest::newRow("an older schema version")
        << "CREATE TABLE zembrel_schema (version integer, changes bigint);"
           "INSERT INTO zembrel_schema VALUES (0, 0)"
        << true << "版本 0";
    // From here on the database is a library of this program with a damaged table, which is an
    // error of its own kind and not a foreign database.
    QTest::newRow("the record table lacks a column")
        << "library; ALTER TABLE \"Zembrel\" DROP COLUMN \"附注\"" << false << "附注";
    QTest::newRow("the trash lacks a column")
        << "library; ALTER TABLE zembrel_trash DROP COLUMN deleted_at" << false << "deleted_at";
}

void TestServerLibrary::databasesOfAnotherKindAreRefusedUntouched() {
    QFETCH(QString, setup);
    QFETCH(bool, foreign);
    QFETCH(QString, named);
    const std::string database = server_.createDatabase();
    std::string sql = setup.toStdString();
    // The prefix is nine characters long, so substr(9) leaves the plain SQL. The session adds a
    // record first, so the damaged library is not an empty one.
    if (setup.startsWith(QLatin1String("library; "))) {
        ServerSession(address(database)).add("a record", "kept");
        sql = sql.substr(9);
    }
    server_.exec(database, sql);
    const std::string before = catalog(database);
    // Handlers are tried in order, so the second one sees just those StoreErrors that are no
    // ForeignDatabase. Each checks that the row expected its kind.
    try {
        ServerSession session(address(database));
        QFAIL("the database was taken");
    } catch (const ForeignDatabase& e) {
        QVERIFY(foreign);
        QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
    } catch (const store::StoreError& e) {
        QVERIFY(!foreign);
        QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
    }
    // A refusal must come before any change: the catalogue is still what the setup left.
    QCOMPARE(catalog(database), before);
}

void TestServerLibrary::aNewerLibraryIsReadNeverWritten() {
    const std::string database = server_.createDatabase();
    const std::int64_t id = ServerSession(address(database)).add("旧", "文本").rowid;
    // One above what this program wrote stands for a library made by a later version.
    server_.exec(database, "UPDATE zembrel_schema SET version = version + 1");
    const std::string before = catalog(database);
    ServerSession session(address(database));
    QVERIFY(!session.writable());
    session.beginRead();
    QCOMPARE(session.allTitles(), (std::vector<store::TitleEntry>{{id, "旧"}}));
    session.endRead();
    // Each kind of write has to fail loudly; a write that was silently dropped would look like
    // success to the user.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, session.add("新", ""));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, session.update(id, {"旧", "文本"}, {"新", ""}));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, session.remove(id, "旧"));
    // Reads still work after the refused writes, and the record has its old title and text.
    QCOMPARE(session.readRecord(id), std::optional<store::StoredRecord>({"旧", "文本"}));
    QCOMPARE(catalog(database), before);
}

void TestServerLibrary::theServerChecksWhatItHolds_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal"); // empty when the server takes the record
    // Each "xxx" becomes one character of three bytes, which makes 100 characters in 300 bytes.
    // The row passes only if the server's limit counts characters and not bytes.
    QTest::newRow("100 characters")
        << QByteArray::fromStdString(std::string(std::size_t{100} * 3, 'x')).replace("xxx", "字")
        << QByteArray("t") << "";
    // One character too many. The expected refusal is the name of the constraint, which PostgreSQL
    // puts into its message.
    QTest::newRow("101 characters") << QByteArray::fromStdString(std::string(101, 'x'))
                                    << QByteArray("t") << "Zembrel_title_length";
    QTest::newRow("no title") << QByteArray() << QByteArray("t") << "";
}

void TestServerLibrary::theServerChecksWhatItHolds() {
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);
    const std::string database = server_.createDatabase();
    {
        // The program's first connection makes the schema, then closes.
        const ServerSession first(address(database));
    }
    // Another program, which knows nothing of the program's own check.
    try {
        server_.exec(database, R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ($1, $2))",
                     {title.toStdString(), text.toStdString()});
        // Reached when the insert succeeded, so the row must not have expected a refusal.
        QVERIFY(refusal.isEmpty());
    } catch (const std::runtime_error& e) {
        QVERIFY2(!refusal.isEmpty() && QString::fromUtf8(e.what()).contains(refusal), e.what());
    }
    // The table itself confirms the outcome: one record if it was taken, none if it was refused.
    QCOMPARE(server_.exec(database, R"(SELECT count(*) FROM "Zembrel")"),
             std::string(refusal.isEmpty() ? "1" : "0"));
}

void TestServerLibrary::connectionsTellWhyTheyFail_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("failure"); // -1: the connection is made
    QTest::newRow("nobody listens on the port") << "down" << int(ConnectFailure::Unreachable);
    QTest::newRow("wrong password") << "wrong password" << int(ConnectFailure::WrongPassword);
    QTest::newRow("no password from anywhere")
        << "no password" << int(ConnectFailure::NeedsPassword);
    QTest::newRow("password from PGPASSWORD") << "PGPASSWORD" << -1;
    QTest::newRow("password from the password file") << "PGPASSFILE" << -1;
    QTest::newRow("password from the service file") << "PGSERVICEFILE" << -1;
    QTest::newRow("no such database") << "no database" << int(ConnectFailure::Other);
    QTest::newRow("TLS required but not offered")
        << "sslmode=require" << int(ConnectFailure::Other);
    QTest::newRow("TLS preferred, plain offered") << "sslmode=prefer" << -1;
}

void TestServerLibrary::connectionsTellWhyTheyFail() {
    QFETCH(QString, how);
    QFETCH(int, failure);
    const std::string database = server_.createDatabase();
    QTemporaryDir dir;
    // The file does not exist yet, so PGPASSFILE leads libpq to no password until the "PGPASSFILE"
    // row writes it. This also keeps libpq away from the user's own password file.
    const QString passFile = dir.filePath(QStringLiteral("pgpass"));
    // No password from the user's own files: only what the row gives.
    ScopedEnv noPassFile("PGPASSFILE", passFile.toLocal8Bit());
    // Made to remember the user's value and restore it at the end. It leaves the variable set to
    // an empty text, so the next line removes it altogether.
    ScopedEnv noPassword("PGPASSWORD", {});
    qunsetenv("PGPASSWORD");
    // Declared after the other two and so destroyed before them. In the "PGPASSWORD" row it first
    // removes the test's password, and then noPassword puts the user's value back.
    std::optional<ScopedEnv> given;
    ServerAddress address{server_.uri(database), std::nullopt};
    const std::string port = std::to_string(server_.port());
    const auto writeFile = [&](const QString& path, const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // libpq ignores a password file that the group or others can read, so the file is limited
        // to its owner.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    };
    if (how == QLatin1String("down"))
        address.conninfo =
            "postgresql://zembrel@127.0.0.1:" + std::to_string(tests::TestServer::freePort()) +
            "/" + database;
    else if (how == QLatin1String("wrong password"))
        address.password = "not the password";
    else if (how == QLatin1String("PGPASSWORD"))
        given.emplace("PGPASSWORD", QByteArray(tests::TestServer::kPassword));
    else if (how == QLatin1String("PGPASSFILE"))
        writeFile(passFile, QByteArray::fromStdString("127.0.0.1:" + port + ":*:zembrel:" +
                                                      tests::TestServer::kPassword + "\n"));
    else if (how == QLatin1String("PGSERVICEFILE")) {
        // The address names just the service. Host, port, database, user and password all come
        // from the section [zembrel] of this file.
        const QString services = dir.filePath(QStringLiteral("services"));
        writeFile(services, QByteArray::fromStdString(
                                "[zembrel]\nhost=127.0.0.1\nport=" + port + "\ndbname=" + database +
                                "\nuser=zembrel\npassword=" + tests::TestServer::kPassword + "\n"));
        given.emplace("PGSERVICEFILE", services.toLocal8Bit());
        address.conninfo = "service=zembrel";
    } else if (how == QLatin1String("no database")) {
        address.conninfo = server_.uri("nowhere");
        address.password = tests::TestServer::kPassword;
    } else if (how.startsWith(QLatin1String("sslmode="))) {
        // The URI has no parameters yet, so "?" starts them, as in
        // "...:40123/library3?sslmode=require". The server was started without TLS: "require" has
        // to fail there, while "prefer" falls back to a plain connection.
        address.conninfo += "?" + how.toStdString();
        address.password = tests::TestServer::kPassword;
    }
    try {
        ServerSession session(address);
        // Reached once the connection is made, which is right just for the rows marked -1.
        QCOMPARE(failure, -1);
        QVERIFY(session.name().find(database) != std::string::npos);
    } catch (const ConnectError& e) {
        // The kind of failure has to match and not merely the fact of one, because the kind is
        // what tells a wrong password from a missing one or an unreachable server.
        QVERIFY2(failure == int(e.failure()), e.what());
        QVERIFY(!QByteArray(e.what()).isEmpty());
        if (how == QLatin1String("no database"))
            QVERIFY2(QByteArray(e.what()).contains("nowhere"), e.what());
    }
}

void TestServerLibrary::aReadSeesOneStateWhileOthersWrite() {
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    ServerSession other(address(database));
    const std::int64_t first = session.add("一", "").rowid;
    session.beginRead();
    QCOMPARE(session.count(), std::int64_t(1));
    // Made before the other session writes but begun after it. It has to show the state of the
    // running read, not the one present when it begins.
    const auto reader = session.titleReader();
    other.add("二", "");
    other.remove(first, "一");
    // One record added and one removed leave the count at 1 in the old state and the new, so the
    // titles compared below are what tells the two apart.
    QCOMPARE(session.count(), std::int64_t(1));
    std::vector<store::TitleEntry> read;
    // The reader is used from a thread of its own, and the join comes before anything looks at
    // what it read.
    std::thread thread([&] {
        reader->begin();
        read = reader->next(10);
        reader->end();
    });
    thread.join();
    QCOMPARE(session.allTitles(), read);
    QCOMPARE(read, (std::vector<store::TitleEntry>{{first, "一"}}));
    session.endRead();
    // A new read sees what the other session did meanwhile: "一" is gone and "二" is there.
    session.beginRead();
    QCOMPARE(session.count(), std::int64_t(1));
    QCOMPARE(session.allTitles().at(0).title, std::string("二"));
    session.endRead();
}

void TestServerLibrary::racingWritesChangeARecordOnce_data() {
    QTest::addColumn<bool>("secondRemoves");
    QTest::newRow("two edits of one record") << false;
    QTest::newRow("an edit and a deletion") << true;
}

void TestServerLibrary::racingWritesChangeARecordOnce() {
    QFETCH(bool, secondRemoves);
    const std::string database = server_.createDatabase();
    ServerSession one(address(database));
    ServerSession two(address(database));
    // Which thread comes first depends on timing, so the race is run twenty times, each time on a
    // new record.
    for (int round = 0; round < 20; ++round) {
        const std::int64_t id = one.add("原", "文").rowid;
        bool stored[2] = {};
        // Both writers name the content they believe is stored. The later one finds another title
        // or no record and must change nothing. Each thread writes its own element of the array,
        // and both are joined before either element is read.
        std::thread first([&] { stored[0] = one.update(id, {"原", "文"}, {"第一", "改"}).stored; });
        std::thread second([&] {
            stored[1] = secondRemoves ? two.remove(id, "原").result.deleted
                                      : two.update(id, {"原", "文"}, {"第二", "改"}).stored;
        });
        first.join();
        second.join();
        // Exactly one writer may succeed. Two successes would mean a lost edit, and none would
        // mean that both gave way.
        QVERIFY2(stored[0] != stored[1], qPrintable(QStringLiteral("round %1").arg(round)));
        const auto record = one.readRecord(id);
        // The record has to hold the winner's content as a whole, or be gone if the deletion won.
        if (stored[0])
            QCOMPARE(record, std::optional<store::StoredRecord>({"第一", "改"}));
        else if (secondRemoves)
            QVERIFY(!record);
        else
            QCOMPARE(record, std::optional<store::StoredRecord>({"第二", "改"}));
    }
}

void TestServerLibrary::aBrokenConnectionLosesNothingAndIsMadeAgain_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("message"); // words of the error; empty: no error
    QTest::newRow("between two writes") << "idle"
                                        << "";
    // The stem "terminat" fits both "terminating" and "terminated", so the check does not hang on
    // which of them the message uses.
    QTest::newRow("during a write, before the commit") << "statement"
                                                       << "terminat";
    // The server ended the transaction there: asked afterwards, it says so.
    QTest::newRow("during the commit") << "commit"
                                       << "修改没有保存";
    QTest::newRow("during a read") << "read"
                                   << "terminat";
}

void TestServerLibrary::aBrokenConnectionLosesNothingAndIsMadeAgain() {
    QFETCH(QString, when);
    QFETCH(QString, message);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    const std::int64_t kept = session.add("留下", "文本").rowid;
    // The server ends the session's connection while it sleeps in a trigger
    // of the test's own (or at once, between writes).
    const char* const slowInsert = R"(
        CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$
        BEGIN PERFORM pg_sleep(5); RETURN NEW; END $$)";
    // A BEFORE trigger sleeps inside the INSERT statement itself. A constraint trigger that is
    // initially deferred runs when the transaction commits, so its sleep falls into the COMMIT.
    // The place of the sleep decides where the connection breaks.
    if (when == QLatin1String("statement"))
        server_.exec(database, std::string(slowInsert) + R"(;
            CREATE TRIGGER slow BEFORE INSERT ON "Zembrel" FOR EACH ROW EXECUTE FUNCTION slow())");
    else if (when == QLatin1String("commit"))
        server_.exec(database, std::string(slowInsert) + R"(;
            CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON "Zembrel" DEFERRABLE INITIALLY DEFERRED
            FOR EACH ROW EXECUTE FUNCTION slow())");
    // Ends every other connection to this test's database and repeats until at least one was hit,
    // up to 200 times with 50 ms between. With "sleeping" set it takes only connections that are
    // inside pg_sleep(), which makes the break fall into the trigger and not before it. It works
    // from the database "postgres", so its own connection is not among those looked for.
    const auto terminate = [&](bool sleeping) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::string ended = server_.exec(
                "postgres", R"(SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity
                    WHERE datname = $1 AND pid <> pg_backend_pid()
                    AND ($2 = 'false' OR wait_event = 'PgSleep'))",
                {database, sleeping ? "true" : "false"});
            if (ended != "0")
                return;
            QThread::msleep(50);
        }
    };
    QString error;
    std::int64_t added = 0;
    try {
        if (when == QLatin1String("idle")) {
            terminate(false);
            // Gives the server time to close the connection, so that the next call meets a broken
            // one.
            QThread::msleep(200);
            // The write finds its connection gone before anything was sent for it, and this row
            // expects it to connect again without an error.
            added = session.add("新", "").rowid;
        } else if (when == QLatin1String("read")) {
            session.beginRead();
            terminate(false);
            QThread::msleep(200);
            try {
                session.count();
            } catch (...) {
                // endRead() may fail too, now that the connection is gone. Its StoreError is
                // swallowed here, so that the rethrow below passes on the error of count(), which
                // is the one under test.
                try {
                    session.endRead();
                } catch (const store::StoreError&) {
                }
                throw;
            }
        } else {
            // add() blocks while the trigger sleeps, so the connection has to be ended from
            // another thread.
            std::thread killer([&] { terminate(true); });
            try {
                added = session.add("新", "").rowid;
            } catch (...) {
                // The thread is joined on this path too: destroying a std::thread that is still
                // joinable ends the whole program.
                killer.join();
                throw;
            }
            killer.join();
        }
    } catch (const ServerError& e) {
        error = QString::fromUtf8(e.what());
        // The error must say that the connection was lost, which a caller could not tell from a
        // plain refusal otherwise.
        QVERIFY(e.connectionLost());
    }
    QVERIFY2(message.isEmpty() ? error.isEmpty() : error.contains(message), qPrintable(error));
    // Left in place, the trigger would make the add() further down sleep for five seconds as well.
    server_.exec(database, "DROP TRIGGER IF EXISTS slow ON \"Zembrel\"");
    // Nothing half done; the next operation connects again and works.
    const std::string count = server_.exec(database, R"(SELECT count(*) FROM "Zembrel")");
    // "added" stays 0 unless add() returned, so the table holds "留下" alone or both records. A
    // write reported as failed must not have been stored.
    QCOMPARE(count, std::string(added ? "2" : "1"));
    QCOMPARE(session.readRecord(kept), std::optional<store::StoredRecord>({"留下", "文本"}));
    QVERIFY(session.add("之后", "").rowid > kept);
    session.beginRead();
    // One more than above, for the record "之后" that was just added over the new connection.
    QCOMPARE(session.count(), std::int64_t(added ? 3 : 2));
    session.endRead();
}

void TestServerLibrary::theCountFollowsEveryWriter_data() {
    QTest::addColumn<QString>("sql"); // another program's statement
    QTest::newRow("several added at once")
        << R"(INSERT INTO "Zembrel" ("程序名称") SELECT 'x' || g FROM generate_series(1, 7) g)";
    QTest::newRow("several removed at once") << R"(DELETE FROM "Zembrel" WHERE "附注" = '2')";
    QTest::newRow("emptied") << R"(TRUNCATE "Zembrel")";
    QTest::newRow("rolled back") << R"(BEGIN; DELETE FROM "Zembrel"; ROLLBACK)";
    QTest::newRow("edited") << R"(UPDATE "Zembrel" SET "附注" = 'new')";
}

void TestServerLibrary::theCountFollowsEveryWriter() {
    QFETCH(QString, sql);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    // The texts matter to the statements: "several removed at once" deletes the two records whose
    // text is "2".
    for (const char* text : {"1", "2", "2", "3"})
        session.add("记录", text);
    server_.exec(database, sql.toStdString());
    // A write of the session's own follows the other program's, so a count kept on the client
    // would show that it missed the other one. The four records end as 12 after seven are added, 3
    // after two are removed, 1 after the table is emptied, and 5 after the rollback or the edit.
    session.add("之后", "");
    // Counting the rows afresh gives the truth against which count() is measured.
    const std::string counted = server_.exec(database, R"(SELECT count(*) FROM "Zembrel")");
    session.beginRead();
    QCOMPARE(std::to_string(session.count()), counted);
    session.endRead();
}

void TestServerLibrary::findReachesRecordsFarApart_data() {
    // "after" is the identity behind which the search starts, and "found" the identity expected,
    // with 0 for no match at all. "refuseFirst" makes the test turn down the first match it is
    // offered.
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("fields");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<bool>("refuseFirst");
    QTest::addColumn<qint64>("found");
    const int titles = int(find::SearchFields::Titles);
    const int texts = int(find::SearchFields::Texts);
    const int both = int(find::SearchFields::Both);
    // Far apart: a find scans past its first stretch in order.
    QTest::newRow("far from the start")
        << QByteArray("目标") << titles << qint64(0) << false << qint64(50000);
    QTest::newRow("the next far one")
        << QByteArray("目标") << titles << qint64(50000) << false << qint64(900000);
    // Nothing above 900000 matches, so the search goes on from the start and comes to 50000.
    QTest::newRow("wrapping far around")
        << QByteArray("目标") << titles << qint64(900000) << false << qint64(50000);
    QTest::newRow("the first refused")
        << QByteArray("目标") << titles << qint64(0) << true << qint64(900000);
    QTest::newRow("in a text") << QByteArray("远方") << texts << qint64(1) << false
                               << qint64(900000);
    QTest::newRow("in either field")
        << QByteArray("远方") << both << qint64(0) << false << qint64(900000);
    // The stored text is "far one", so the match exists only after folding the capitals of the
    // query.
    QTest::newRow("folded, so streamed")
        << QByteArray("FAR") << both << qint64(0) << false << qint64(50000);
    QTest::newRow("nowhere") << QByteArray("无处") << both << qint64(0) << false << qint64(0);
}

void TestServerLibrary::findReachesRecordsFarApart() {
    QFETCH(QByteArray, query);
    QFETCH(int, fields);
    QFETCH(qint64, after);
    QFETCH(bool, refuseFirst);
    QFETCH(qint64, found);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    session.add("近处", "近");
    // Another program chose identities far apart.
    server_.exec(database, R"(INSERT INTO "Zembrel" (id, "程序名称", "附注") OVERRIDING SYSTEM VALUE
        VALUES (50000, '目标一', 'far one'), (900000, '目标二', '在远方'))");
    // std::exchange() returns the old value, so the callback answers false at the first match and
    // true from the second on. With refuseFirst, 50000 is turned down and 900000 taken; without it
    // the first match is accepted at once.
    bool refused = false;
    const auto result = session.find(
        query.toStdString(), static_cast<find::SearchFields>(fields), after,
        [&](std::int64_t) { return !refuseFirst || std::exchange(refused, true); }, nullptr);
    QCOMPARE(result, found ? std::optional<std::int64_t>(found) : std::nullopt);
}

void TestServerLibrary::changesByOthersAreHeardWithinASecond_data() {
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("heard");
    QTest::newRow("another session adds") << "session add" << true;
    QTest::newRow("another session edits") << "session update" << true;
    QTest::newRow("another program deletes") << "program delete" << true;
    QTest::newRow("the session itself adds") << "own add" << false;
    // A deletion of an identity that does not exist: a write was tried, but no record differs, and
    // nobody should be told.
    QTest::newRow("a write that changed nothing") << "no change" << false;
}

void TestServerLibrary::changesByOthersAreHeardWithinASecond() {
    QFETCH(QString, writer);
    QFETCH(bool, heard);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    ServerSession other(address(database));
    const std::int64_t id = session.add("记录", "文本").rowid;
    const int socket = session.changeSocket();
    QVERIFY(socket >= 0);
    // The session's own add() above must not count as a change by others, so nothing is waiting
    // when the clock starts.
    QVERIFY(!session.othersChanged());
    QElapsedTimer clock;
    clock.start();
    if (writer == QLatin1String("session add"))
        other.add("新", "");
    else if (writer == QLatin1String("session update"))
        QVERIFY(other.update(id, {"记录", "文本"}, {"记录", "改"}).stored);
    else if (writer == QLatin1String("program delete"))
        server_.exec(database, R"(DELETE FROM "Zembrel")");
    else if (writer == QLatin1String("own add"))
        session.add("自己", "");
    else
        QVERIFY(!other.remove(id + 1, "none").result.deleted);
    // Waits for the socket as the window's event loop does.
    bool changed = false;
    // Rows that expect no news run for the whole second, since silence is proved just by waiting.
    // The others leave the loop as soon as the change is heard.
    while (!changed && clock.elapsed() < 1000) {
        pollfd watch{socket, POLLIN, 0};
        // Data on the socket is no more than a hint; othersChanged() decides whether it concerns a
        // change by someone else, and the loop goes on if it does not.
        if (::poll(&watch, 1, 50) > 0)
            changed = session.othersChanged();
    }
    QCOMPARE(changed, heard);
    if (heard)
        qInfo("heard after %lld ms", static_cast<long long>(clock.elapsed()));
}

namespace {

// QChar::fromUcs4() gives two UTF-16 units for a character above U+FFFF, so those come out as one
// four-byte sequence too.
std::string utf8(char32_t c) {
    return QStringView(QChar::fromUcs4(c)).toString().toStdString();
}

} // namespace

void TestServerLibrary::changedTitlesBringAListUpToDate_data() {
    QTest::addColumn<QString>("change");
    // False stands for changedTitles() returning no list at all, which is not the same as an empty
    // list: the latter says that nothing changed.
    QTest::addColumn<bool>("told"); // false: every title must be read
    QTest::newRow("a record added") << "add" << true;
    QTest::newRow("a title edited") << "edit" << true;
    QTest::newRow("a record deleted") << "delete" << true;
    QTest::newRow("a record restored from the trash") << "restore" << true;
    QTest::newRow("many changes in one statement") << "many" << true;
    QTest::newRow("an identity changed") << "move" << true;
    QTest::newRow("nothing changed") << "none" << true;
    QTest::newRow("the table emptied at once") << "truncate" << false;
    QTest::newRow("the log forgot the listed state") << "forgotten" << false;
}

void TestServerLibrary::changedTitlesBringAListUpToDate() {
    QFETCH(QString, change);
    QFETCH(bool, told);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    ServerSession other(address(database));
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back(other.add("记录 " + std::to_string(i), "文本").rowid);
    // Puts a record into the trash before the list is read, so that the row "restore" has
    // something to bring back.
    other.remove(ids[7], "记录 7");
    session.beginRead();
    std::vector<store::TitleEntry> listed = session.allTitles();
    // Called inside the same read as allTitles(), so the mark stands for exactly the state that
    // was listed. Marked after endRead(), a change in between could be missed.
    session.markListed();
    session.endRead();
    if (change == "add") {
        other.add("新的", "");
    } else if (change == "edit") {
        QVERIFY(other.update(ids[3], {"记录 3", "文本"}, {"改名", "文本"}).stored);
    } else if (change == "delete") {
        QVERIFY(other.remove(ids[4], "记录 4").result.deleted);
    } else if (change == "restore") {
        QVERIFY(other.undoDelete());
    } else if (change == "many") {
        // One statement edits, adds and deletes through its WITH parts, so the log has to cope
        // with many records that change together and not just one by one.
        server_.exec(database, R"(WITH edited AS (
            UPDATE "Zembrel" SET "程序名称" = "程序名称" || ' 改' WHERE id % 2 = 0 RETURNING id),
          added AS (INSERT INTO "Zembrel" ("程序名称", "附注")
            SELECT '新 ' || g, '' FROM generate_series(1, 100) g RETURNING id)
          DELETE FROM "Zembrel" WHERE id % 5 = 0)");
    } else if (change == "move") {
        // DEFAULT draws a new identity for the record. For a list keyed by identity this is one
        // title gone and another one come, though no title text changed.
        server_.exec(database, R"(UPDATE "Zembrel" SET id = DEFAULT WHERE id = $1)",
                     {std::to_string(ids[2])});
    } else if (change == "truncate") {
        // TRUNCATE runs no row triggers, so there is no record by record account of what went, and
        // the list has to be read anew.
        server_.exec(database, R"(TRUNCATE "Zembrel")");
    } else if (change == "forgotten") {
        // Eleven thousand changes later the log no longer reaches the listed
        // state.
        server_.exec(database, R"(DO $$ BEGIN FOR i IN 1..11000 LOOP
            UPDATE "Zembrel" SET "附注" = i::text WHERE id = (SELECT min(id) FROM "Zembrel");
            END LOOP; END $$)");
    }
    session.beginRead();
    const std::optional<std::vector<store::TitleChange>> changes = session.changedTitles();
    // Read in the same state as the changes, so that both can be compared without another write
    // coming between.
    const std::vector<store::TitleEntry> fresh = session.allTitles();
    session.markListed();
    session.endRead();
    QCOMPARE(bool(changes), told);
    if (!changes)
        return;
    // The listed titles with the changes taken in are those read afresh.
    std::map<std::int64_t, std::string> list;
    // The map keeps the identities in ascending order, which is the order the comparison with
    // allTitles() relies on.
    for (const store::TitleEntry& entry : listed)
        list[entry.rowid] = entry.title;
    // A change without a title means that the record is gone. Erasing an identity the list never
    // had does no harm, so a record both added and removed since the mark is covered as well.
    for (const store::TitleChange& taken : *changes) {
        if (taken.title)
            list[taken.rowid] = *taken.title;
        else
            list.erase(taken.rowid);
    }
    std::vector<store::TitleEntry> updated;
    for (const auto& [rowid, title] : list)
        updated.push_back({rowid, title});
    QCOMPARE(updated, fresh);
    if (change == "none")
        QVERIFY(changes->empty());
    // Taken in, the changes are not told again.
    session.beginRead();
    const auto again = session.changedTitles();
    session.endRead();
    QVERIFY(again && again->empty());
}

void TestServerLibrary::onlyTheListedCharactersFold() {
    // Only FoldedCharacters() fold, each into one character: a character
    // query lists nothing else for a character.
    const std::vector<char32_t> list = FoldedCharacters();
    // A set makes the lookup cheap, as it is done for over a million characters.
    const std::set<char32_t> folding(list.begin(), list.end());
    // Goes through all of Unicode except zero, which PostgreSQL cannot hold in a text, and the
    // surrogates, which have no valid UTF-8 form.
    for (char32_t c = 1; c <= 0x10ffff; ++c) {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        const std::string one = utf8(c);
        const std::string folded = find::FoldForSearch(one);
        // Fails in both directions, for a character that folds but is not listed and for one that
        // is listed but does not fold. It also fails if folding gives more or less than one
        // character.
        if ((folded != one) != (folding.count(c) > 0) || store::codePointCount(folded) != 1)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
    }
}

void TestServerLibrary::theIndexedCharactersAreTheFoldedOnes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("candidate");
    // One text made of every character that folds, and one of what each folds into. As text and
    // query of the first row they show that the server's function folds each of them as the
    // program does.
    std::string everyFolded, everyFoldedInto;
    for (const char32_t c : FoldedCharacters()) {
        everyFolded += utf8(c);
        everyFoldedInto += find::FoldForSearch(utf8(c));
    }
    const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
    QTest::newRow("every folded character") << bytes(everyFolded) << bytes(everyFoldedInto) << true;
    QTest::newRow("capitals and full-width forms")
        << QByteArray("Apple ＡＢＣ ÄÖ") << QByteArray("apple abc äö") << true;
    QTest::newRow("CR LF") << QByteArray("一\r\n二") << QByteArray("一\n二") << true;
    // A lone CR and U+2028 count as line breaks like LF, so a query for a line break has to find
    // them.
    QTest::newRow("a lone CR") << QByteArray("一\r二") << QByteArray("\n") << true;
    QTest::newRow("U+2028") << QByteArray("一\u2028二") << QByteArray("\n") << true;
    // These characters have a meaning in the syntax of a tsquery. Unless they are quoted
    // correctly, the query would be refused or mean something else.
    QTest::newRow("quotes, backslashes, operators")
        << QByteArray("it's a\\b: *&|!() <-> ") << QByteArray("'s a\\b: *&|!() <->") << true;
    QTest::newRow("four bytes") << QByteArray("中文 😀") << QByteArray("😀") << true;
    QTest::newRow("a character missing") << QByteArray("中文") << QByteArray("中国") << false;
    QTest::newRow("a letter is not its neighbour")
        << QByteArray("abc") << QByteArray("ABD") << false;
    // At exactly the limit the field is still indexed, so a character it lacks rules it out. One
    // byte more, in the next row, and the field is a candidate for every query.
    QTest::newRow("as long as indexed")
        << QByteArray(kMostIndexedBytes, 'x') << QByteArray("鑫") << false;
    QTest::newRow("longer: read by every find")
        << QByteArray(kMostIndexedBytes + 1, 'x') << QByteArray("鑫") << true;
}

void TestServerLibrary::theIndexedCharactersAreTheFoldedOnes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, query);
    QFETCH(bool, candidate);
    // The query is folded before it is turned into a tsquery, because the index holds folded
    // characters.
    const std::string folded = find::FoldForSearch(query.toStdString());
    const std::optional<std::string> characters = CharacterQuery(folded);
    QVERIFY(characters);
    const std::string database = server_.createDatabase();
    // The session is opened for its effect: it makes the schema, and with it the function
    // zembrel_characters() that the plain connection calls.
    ServerSession session(address(database));
    Connection connection(address(database));
    // The server evaluates the condition on the text alone, without a stored record. A boolean
    // comes back as "t" or "f".
    QCOMPARE(
        connection
            .exec("SELECT zembrel_characters($1) @@ $2::tsquery", text.toStdString(), *characters)
            .text(0, 0),
        candidate ? "t" : "f");
    // Whatever the program's matcher finds is a candidate.
    if (find::TextMatcher(query.toStdString()).matches(text.toStdString()))
        QVERIFY(candidate);
}

void TestServerLibrary::theIndexedPairsAreTheFoldedOnes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<bool>("candidate");
    const auto bytes = [](const std::string& s) { return QByteArray::fromStdString(s); };
    QTest::newRow("CR LF inside the query")
        << QByteArray("一\r\n二") << QByteArray("一\n二") << true;
    // A CR LF is one line break, so the pair here is the break and "二". A pair made from the bare
    // LF after a separate CR would still have to agree with this.
    QTest::newRow("CR LF at the query's start")
        << QByteArray("一\r\n二") << QByteArray("\n二") << true;
    QTest::newRow("CR LF at the query's end")
        << QByteArray("一\r\n二") << QByteArray("一\n") << true;
    // Two CR LF in a row fold to two line breaks, which together are a pair of their own.
    QTest::newRow("two line breaks") << QByteArray("x\r\n\r\ny") << QByteArray("\n\n") << true;
    QTest::newRow("CR LF, a lone CR, a lone LF")
        << QByteArray("x\r\ny\rz\n") << QByteArray("\ny\nz\n") << true;
    QTest::newRow("U+2028, U+2029")
        << QByteArray("a\u2028\u2029b") << QByteArray("a\r\n\nB") << true;
    QTest::newRow("capitals and full-width forms")
        << QByteArray("Apple ＡＢＣ ÄÖ ａＢ") << QByteArray("APPLE abc äÖ ab") << true;
    QTest::newRow("quotes, backslashes, operators")
        << QByteArray("it's a\\b: *&|!() <-> ") << QByteArray("'s a\\b: *&|!() <->") << true;
    QTest::newRow("four bytes") << QByteArray("中文 😀😀") << QByteArray("😀😀") << true;
    // The text has both "法" and "程", so a test of single characters would let it through. Nowhere
    // does "程" directly follow "法", and that is what the pairs add.
    QTest::newRow("every character, the pair nowhere")
        << QByteArray("程序的用法。\r\n法则") << QByteArray("法程") << false;
    QTest::newRow("the pair the other way round") << QByteArray("ba") << QByteArray("ab") << false;
    QTest::newRow("a line break is not a space")
        << QByteArray("a b\r\nc") << QByteArray("a\nb") << false;
    // Every pair different, each of two four-byte characters: the most that
    // one field puts into its set.
    std::string distinct;
    // Characters from U+10000 on take four bytes each. As every one is used once, no two pairs of
    // neighbours are the same.
    for (char32_t c = 0x10000; distinct.size() < std::size_t(kMostIndexedBytes); ++c)
        distinct += utf8(c);
    QTest::newRow("as long as indexed, every pair different")
        << bytes(distinct) << QByteArray("鑫鑫") << false;
    QTest::newRow("longer: read by every find")
        << QByteArray(kMostIndexedBytes + 1, 'x') << QByteArray("鑫鑫") << true;
}

void TestServerLibrary::theIndexedPairsAreTheFoldedOnes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, query);
    QFETCH(bool, candidate);
    const std::string folded = find::FoldForSearch(query.toStdString());
    const std::optional<std::string> pairs = PairQuery(folded);
    QVERIFY(pairs);
    const std::string database = server_.createDatabase();
    // Makes the schema with zembrel_pairs(), as the plain connection below does not.
    ServerSession session(address(database));
    Connection connection(address(database));
    // The same check as for single characters, but a query holds just where its neighbouring
    // characters are neighbours in the text too.
    QCOMPARE(connection.exec("SELECT zembrel_pairs($1) @@ $2::tsquery", text.toStdString(), *pairs)
                 .text(0, 0),
             candidate ? "t" : "f");
    // Whatever the program's matcher finds is a candidate.
    if (find::TextMatcher(query.toStdString()).matches(text.toStdString()))
        QVERIFY(candidate);
}

// Random fields and queries of the characters that fold, line breaks of every
// kind and characters that do not: the records whose pairs satisfy a query
// are every one that the program's matcher finds, and more only where the
// pairs are there; a find gives the matcher's first match.
void TestServerLibrary::pairCandidatesHoldEveryMatch() {
    // A pair query needs two whole characters.
    QVERIFY(!PairQuery(""));
    QVERIFY(!PairQuery("法"));
    QVERIFY(!PairQuery("\n"));
    // An "a" and two bytes of a three-byte character: one whole character and a broken one, which
    // is not enough for a pair.
    QVERIFY(!PairQuery("a\xe6\xb3"));
    QVERIFY(PairQuery("\n\n"));
    // A small alphabet makes matches frequent. Two letters appear in four forms that fold
    // together, and CR, LF and CR LF are separate units, so random neighbours also join a CR and
    // an LF into one break.
    const char* const units[] = {"a",    "A",      "ａ",     "Ａ", "b",  "B", "\r", "\n",
                                 "\r\n", "\u2028", "\u2029", "法", "程", "'", "\\", " "};
    // The seed is fixed, so a failing record and query come up again in the next run.
    std::mt19937 random(20261222);
    // The length starts at 0, so empty titles, texts and queries occur as well.
    const auto pick = [&](int most) {
        std::string made;
        const int length = std::uniform_int_distribution<int>(0, most)(random);
        for (int i = 0; i < length; ++i)
            made +=
                units[std::uniform_int_distribution<std::size_t>(0, std::size(units) - 1)(random)];
        return made;
    };
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    std::vector<std::pair<std::string, std::string>> records;
    for (int i = 0; i < 300; ++i) {
        records.emplace_back(pick(6), pick(14));
        session.add(records.back().first, records.back().second);
    }
    Connection connection(address(database));
    // The records were added one after another, so the identities in ascending order belong to the
    // entries of "records" by position.
    const Result ids = connection.exec(R"(SELECT id FROM "Zembrel" ORDER BY id)");
    int pruned = 0;
    for (int q = 0; q < 150; ++q) {
        const std::string query = pick(4);
        const find::TextMatcher matcher(query);
        const std::optional<std::string> pairs = PairQuery(matcher.folded());
        // A query of fewer than two characters has no pairs and is left to the other tests.
        if (!pairs)
            continue;
        // The conditions are selected as columns and not used to filter, so that every record
        // comes back and a wrongly excluded one can be noticed.
        const Result candidates = connection.exec(
            R"(SELECT id, zembrel_pairs("程序名称") @@ $1::tsquery, zembrel_pairs("附注") @@ $1::tsquery
               FROM "Zembrel" ORDER BY id)",
            *pairs);
        std::optional<std::int64_t> first;
        for (int row = 0; row < candidates.rows(); ++row) {
            const auto& [title, text] = records[static_cast<std::size_t>(row)];
            const bool titleMatches = matcher.matches(title), textMatches = matcher.matches(text);
            // The one mistake that must not happen: a record that matches but is no candidate
            // would never be found. A candidate that does not match costs just time.
            if ((titleMatches && candidates.text(row, 1) != "t") ||
                (textMatches && candidates.text(row, 2) != "t"))
                QFAIL(qPrintable(
                    QStringLiteral("a match is no candidate: query %1, record %2")
                        .arg(QString::fromStdString(query).toHtmlEscaped(), QString::number(row))));
            pruned += candidates.text(row, 2) == "f";
            // Rows come in ascending order of identity, so the first match kept here is the one
            // that find() must return when it starts after 0.
            if (!first && (titleMatches || textMatches))
                first = ids.integer(row, 0);
        }
        QCOMPARE(session.find(query, find::SearchFields::Both, 0, {}, nullptr), first);
    }
    // The pairs passed over records, not only let every one through.
    QVERIFY(pruned > 0);
}

void TestServerLibrary::findAgreesWithTheMatcherOnEveryPath_data() {
    // The indexes a library made before them lacks.
    QTest::addColumn<QByteArray>("lacking");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("fields");
    const int titles = int(find::SearchFields::Titles);
    const int texts = int(find::SearchFields::Texts);
    const int both = int(find::SearchFields::Both);
    // Three shapes of library: with both kinds of index, with those of single characters alone,
    // and with none. The names are dropped by one DROP INDEX, so they stand as a list with commas,
    // and an empty text drops nothing.
    const std::pair<const char*, QByteArray> kinds[] = {
        {"indexed", ""},
        {"made without the indexes of pairs", R"("Zembrel_title_pairs", "Zembrel_text_pairs")"},
        {"made without the indexes",
         R"("Zembrel_title_characters", "Zembrel_text_characters", "Zembrel_title_pairs",
            "Zembrel_text_pairs")"}};
    for (const auto& shape : kinds) {
        const char* kind = shape.first;
        const QByteArray& lacking = shape.second;
        // Starts a row named after the shape and the query and fills its first column; the caller
        // adds the query and the fields. Nine queries for each of the three shapes make 27 rows.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::addRow("%s, %s", kind, name) << lacking;
        };
        // Every record holds the characters of these: too many candidates.
        row("common, folded") << QByteArray("AB") << titles;
        // Only the texts where g is a multiple of 3001 hold "AB", a line break and "C" in a row,
        // though each of these characters is in nearly every text.
        row("common characters, a rare folded match") << QByteArray("AB\nC") << texts;
        row("common, as it is") << QByteArray("标题") << titles;
        // Few records hold the characters of these.
        row("rare, as it is") << QByteArray("稀有") << both;
        row("rare, full-width folded") << QByteArray("ｘｙｚ") << texts;
        // A single character makes no pair, so this query cannot use the indexes of pairs.
        row("one rare character") << QByteArray("稀") << texts;
        row("nowhere") << QByteArray("无处") << both;
        // Every record holds these characters, none of them side by side.
        row("common characters, no such pair") << QByteArray("题ab") << both;
        row("a line break between common characters") << QByteArray("T\nC") << texts;
    }
}

void TestServerLibrary::findAgreesWithTheMatcherOnEveryPath() {
    QFETCH(QByteArray, lacking);
    QFETCH(QByteArray, query);
    QFETCH(int, fields);
    const std::string database = server_.createDatabase();
    ServerSession(address(database)).add("ab 首", "首");
    // 20000 records with a few rare marks. Titles hold "稀有" at g = 7919 and 15838, texts at 6007,
    // 12014 and 18021. The CASE takes its first true branch, so a text gets one mark at most.
    server_.exec(database, R"(INSERT INTO "Zembrel" ("程序名称", "附注")
        SELECT 'ab 标题 ' || g || CASE WHEN g % 7919 = 0 THEN ' 稀有' ELSE '' END,
               'ab text' || E'\r\n' || 'c ' || g ||
               CASE WHEN g % 4999 = 0 THEN ' XYZ' WHEN g % 3001 = 0 THEN E' AB\r\nC'
                    WHEN g % 6007 = 0 THEN '稀有' ELSE '' END
        FROM generate_series(1, 20000) g)");
    if (!lacking.isEmpty())
        server_.exec(database, "DROP INDEX " + lacking.toStdString());
    const std::string indexes = R"(SELECT count(*) FROM pg_indexes WHERE tablename = 'Zembrel')";
    // Counted after the drop and before the session opens, so an index made by opening the library
    // or by a search would show.
    const std::string before = server_.exec(database, indexes);
    ServerSession session(address(database));
    // What the program's own matcher finds, in identity order from after
    // `after`, around the end.
    Connection connection(address(database));
    const Result all =
        connection.exec(R"(SELECT id, "程序名称", "附注" FROM "Zembrel" ORDER BY id)");
    // The expected answers come from the program's matcher run over every record, without any
    // index, so they do not depend on the path that find() takes.
    const find::TextMatcher matcher(query.toStdString());
    std::vector<std::int64_t> matching;
    // Titles are looked at unless the search is for texts alone, and texts unless it is for titles
    // alone.
    for (int row = 0; row < all.rows(); ++row)
        if ((fields != int(find::SearchFields::Texts) && matcher.matches(all.text(row, 1))) ||
            (fields != int(find::SearchFields::Titles) && matcher.matches(all.text(row, 2))))
            matching.push_back(all.integer(row, 0));
    // Starts before the first record, in the middle, and behind the last one, where any match has
    // to come from wrapping around.
    for (const std::int64_t after :
         {std::int64_t(0), std::int64_t(12000), all.integer(all.rows() - 1, 0)}) {
        // The expected match is the first one above "after", or the lowest of all when none lies
        // above, or nothing when nothing matches. For matches at 50 and 90, a start after 50 gives
        // 90, and a start after 90 gives 50.
        const auto next = std::upper_bound(matching.begin(), matching.end(), after);
        const std::optional<std::int64_t> expected = matching.empty() ? std::nullopt
                                                     : next != matching.end()
                                                         ? std::optional(*next)
                                                         : std::optional(matching.front());
        QCOMPARE(session.find(query.toStdString(), static_cast<find::SearchFields>(fields), after,
                              {}, nullptr),
                 expected);
    }
    // A library that lacks indexes is never given them.
    QCOMPARE(server_.exec(database, indexes), before);
}

// Runs the tests with a QCoreApplication, so no display is needed. Qt calls the private slots in
// the order of their declaration.
QTEST_GUILESS_MAIN(TestServerLibrary)
// Export and import on a server: an import is one transaction that stores
// all or nothing, in order and byte for byte, while other copies' writes wait
// outside its span; its undoing moves exactly its records into the trash.
void TestServerLibrary::importsAreWholeAndUndoneAsAWhole() {
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    ServerSession other(address(database));
    session.add("之前", "已有");
    // Opens a read for each call, so that every count shows the present state and not an earlier
    // one.
    const auto count = [&] {
        session.beginRead();
        const std::int64_t records = session.count();
        session.endRead();
        return records;
    };
    {
        // The sink keeps the address of this flag, so the flag is declared first and destroyed
        // last.
        std::atomic<bool> cancel{false};
        const std::unique_ptr<store::RecordSink> sink = session.recordSink(&cancel);
        for (int i = 0; i < 700; ++i)
            sink->add("取消", "x");
        // Set after 700 records were handed over and before the commit, so the cancellation has to
        // undo an import that is well under way.
        cancel = true;
        QVERIFY_THROWS_EXCEPTION(store::OperationCancelled, sink->commit());
    }
    {
        const std::unique_ptr<store::RecordSink> sink = session.recordSink(nullptr);
        sink->add("好", "x");
        // The length is given because the text holds a zero byte, at which a plain literal would
        // end. The good record before it must not be stored either.
        QVERIFY_THROWS_EXCEPTION(store::InvalidRecord, sink->add("坏", std::string("a\0b", 3)));
    }
    // Neither the cancelled import nor the one with the bad record left anything: just "之前" is
    // there.
    QCOMPARE(count(), std::int64_t(1));

    // Holds what a bulk format may use for its own ends: quotes, backslashes, braces, a comma, a
    // line break and the word NULL. It has to come back unchanged as the text of record 500.
    const std::string odd = "引号\"、反斜杠\\、{花括号},\r\n与 NULL 字样";
    const std::unique_ptr<store::RecordSink> sink = session.recordSink(nullptr);
    // A record titled as the seed record stays when the import is undone.
    for (int i = 1; i <= 1000; ++i)
        sink->add(i == 700 ? std::string(store::kSeedTitle) : "第" + std::to_string(i) + "条",
                  i == 500 ? odd : std::to_string(i));
    // The other copy writes while the import is still open. Its record must wait and get an
    // identity behind the imported ones, not one in their midst.
    std::thread writer([&] { other.add("并行", "写入"); });
    // Gives the other session time to reach the server and wait there before the import commits.
    QThread::msleep(200);
    sink->commit();
    writer.join();
    QVERIFY(sink->undoable());
    // One less than the 1000 imported, because the record with the seed title is not counted among
    // those to undo.
    QCOMPARE(session.lastImport()->records, std::int64_t(999));

    const std::unique_ptr<store::RecordSource> source = session.recordSource();
    // 1002 is the record from before, the 1000 imported and the one written beside them.
    QCOMPARE(source->count(), std::int64_t(1002));
    std::vector<std::string> titles;
    store::BulkRecord record;
    // "record" is filled anew at each turn, so the titles are copied into strings of their own.
    while (source->next(record)) {
        titles.emplace_back(record.title);
        if (record.title == "第500条")
            QCOMPARE(std::string(record.text), odd);
    }
    QCOMPARE(titles.size(), std::size_t(1002));
    // Position 0 holds "之前", so the imported record n stands at position n, and "并行" comes last at
    // 1001.
    QCOMPARE(titles[1], std::string("第1条"));
    QCOMPARE(titles[1000], std::string("第1000条"));
    QCOMPARE(titles.back(), std::string("并行"));

    QCOMPARE(session.undoImport(), std::optional<std::int64_t>(999));
    // 1002 less 999 leaves "之前", the record with the seed title and "并行".
    QCOMPARE(count(), std::int64_t(3));
    QCOMPARE(session.trashCount(), std::int64_t(999));
    // Once undone, the import is forgotten, so a second undo finds nothing and cannot take away
    // other records.
    QVERIFY(!session.lastImport());
    QVERIFY(!session.undoImport());

    // A library made before the mark gets it at its owner's first import.
    server_.exec(database, "DROP TABLE zembrel_last_import");
    // With the table gone there is no last import to tell of, and asking for one must not fail.
    QVERIFY(!session.lastImport());
    const std::unique_ptr<store::RecordSink> again = session.recordSink(nullptr);
    again->add("后来", "导入");
    again->commit();
    // The import made the missing table again, as it can now be undone like any other.
    QVERIFY(again->undoable());
    QCOMPARE(session.lastImport()->records, std::int64_t(1));
}

#include "test_server_library.moc"
