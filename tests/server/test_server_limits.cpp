// What a library on a server does when the server stops answering: every
// statement gives up within the time limit, a COMMIT whose answer went
// missing is reported as what it became, a find gives up when it is
// cancelled and runs beside the other calls; and what a user may do is known
// from the open.
#include "server/pg_connection.h"
#include "server/server_schema.h"
#include "server/server_session.h"
#include "store/store_error.h"
#include "test_server.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace zembrel;
using namespace zembrel::server;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kShortLimit{1000};

// What the test's hook does to the COMMIT of a write (SetSentHook).
enum class AtCommit { Nothing, LoseTheAnswer, Freeze };

tests::TestServer* gServer = nullptr;
std::atomic<AtCommit> gAtCommit{AtCommit::Nothing};

// Waits until the server process `backend` is in `state` (a state of
// pg_stat_activity, or a wait event).
bool reaches(int backend, const char* state) {
    for (int wait = 0; wait < 500; ++wait) {
        if (gServer->exec("postgres",
                          "SELECT count(*) FROM pg_stat_activity WHERE pid = $1 AND "
                          "(state = $2 OR wait_event = $2)",
                          {std::to_string(backend), state}) == "1")
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Once the server has committed, puts a socket whose other end is closed in
// the place of the connection's: its answer never arrives.
void loseTheAnswer(int socket, int backend) {
    if (!reaches(backend, "idle"))
        qFatal("the commit did not end");
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ::dup2(ends[0], socket) < 0)
        qFatal("no socket to put in place");
    ::close(ends[0]);
    ::close(ends[1]);
}

// Once, at the next COMMIT.
void atCommit(const char* sql, int socket, int backend) {
    if (std::string_view(sql) != "COMMIT")
        return;
    switch (gAtCommit.exchange(AtCommit::Nothing)) {
    case AtCommit::LoseTheAnswer:
        loseTheAnswer(socket, backend);
        break;
    case AtCommit::Freeze:
        // While the commit sleeps in the test's deferred trigger.
        if (!reaches(backend, "PgSleep"))
            qFatal("the commit did not reach the trigger");
        gServer->freeze();
        break;
    case AtCommit::Nothing:
        break;
    }
}

// A commit that takes five seconds on the server.
constexpr const char* kSlowCommit = R"(
    CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$
    BEGIN PERFORM pg_sleep(5); RETURN NEW; END $$;
    CREATE CONSTRAINT TRIGGER slow AFTER INSERT ON "Zembrel" DEFERRABLE INITIALLY DEFERRED
    FOR EACH ROW EXECUTE FUNCTION slow())";

} // namespace

class TestServerLimits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void aStoppedServerIsGivenUpInTime_data();
    void aStoppedServerIsGivenUpInTime();
    void aCommitWithoutAnswerIsAskedAbout_data();
    void aCommitWithoutAnswerIsAskedAbout();
    void aFindGivesUpWhenCancelledOrTooLong_data();
    void aFindGivesUpWhenCancelledOrTooLong();
    void findsRunBesideTheOtherCalls();
    void theRightsAreKnownAtTheOpen_data();
    void theRightsAreKnownAtTheOpen();
    void anEmptyDatabaseNeedsTheRightToMakeTables_data();
    void anEmptyDatabaseNeedsTheRightToMakeTables();
    void aLibraryMadeBeforeTheHistoryGetsItFromItsOwner();

private:
    ServerAddress address(const std::string& database) const {
        return {server_.uri(database), tests::TestServer::kPassword};
    }
    // A new role that may log in, with nothing granted: its name.
    std::string newRole() {
        const std::string role = "role" + std::to_string(++roles_);
        server_.exec("postgres", "CREATE ROLE " + role + " LOGIN PASSWORD 'pw'");
        return role;
    }
    ServerAddress address(const std::string& database, const std::string& role) const {
        return {server_.uri(database, role), "pw"};
    }
    std::string records(const std::string& database) {
        return server_.exec(database, R"(SELECT count(*) FROM "Zembrel")");
    }
    // The server names the server and never the password.
    void checkNamed(const std::string& message, const std::string& database) const {
        const std::string server = "127.0.0.1:" + std::to_string(server_.port()) + "/" + database;
        QVERIFY2(message.find(server) != std::string::npos, message.c_str());
        QVERIFY2(message.find(tests::TestServer::kPassword) == std::string::npos, message.c_str());
    }

    tests::TestServer server_;
    int roles_ = 0;
};

void TestServerLimits::initTestCase() {
    const QString missing = tests::TestServer::missingPrograms();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
    QVERIFY2(server_.start(), qPrintable(server_.why()));
    gServer = &server_;
    SetSentHook(atCommit);
}

void TestServerLimits::cleanup() {
    server_.thaw();
    gAtCommit = AtCommit::Nothing;
    SetAnswerLimit(milliseconds(10000));
}

void TestServerLimits::cleanupTestCase() {
    SetSentHook(nullptr);
    server_.stop();
}

void TestServerLimits::aStoppedServerIsGivenUpInTime_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("a read") << "read";
    QTest::newRow("a statement within a read") << "within a read";
    QTest::newRow("a write") << "write";
    QTest::newRow("a call that connects again") << "connect";
}

// The whole server stops (as a machine that hangs): the call fails with the
// message of a server that did not answer, in the time limit; the next call
// once the server goes on connects again and works, and nothing half done
// is left.
void TestServerLimits::aStoppedServerIsGivenUpInTime() {
    QFETCH(QString, call);
    SetAnswerLimit(kShortLimit);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    const std::int64_t kept = session.add("留下", "文本").rowid;
    server_.freeze();
    if (call == QLatin1String("connect"))
        QVERIFY_THROWS_EXCEPTION(ServerTimeout, session.readRecord(kept));
    QElapsedTimer clock;
    clock.start();
    std::string message;
    try {
        if (call == QLatin1String("read") || call == QLatin1String("connect")) {
            session.readRecord(kept);
        } else if (call == QLatin1String("within a read")) {
            session.beginRead();
            try {
                session.count();
            } catch (const store::StoreError&) {
                QVERIFY_THROWS_EXCEPTION(store::StoreError, session.endRead());
                throw;
            }
        } else {
            session.add("新", "");
        }
        QFAIL("the stopped server answered");
    } catch (const ConnectError& e) {
        // Connecting is given up by libpq, in whole seconds (2 at least).
        QCOMPARE(call, QStringLiteral("connect"));
        QCOMPARE(e.failure(), ConnectFailure::Unreachable);
        QVERIFY2(e.text().find("没有回答连接请求") != std::string::npos, e.what());
        QVERIFY2(clock.elapsed() < 2000 + 3000, qPrintable(QString::number(clock.elapsed())));
    } catch (const ServerTimeout& e) {
        QVERIFY(call != QLatin1String("connect"));
        QVERIFY(e.connectionLost());
        message = e.text();
        QVERIFY2(message.find("在 1 秒内没有回答") != std::string::npos, e.what());
        checkNamed(message, database);
        QVERIFY2(clock.elapsed() >= kShortLimit.count() - 50 &&
                     clock.elapsed() < kShortLimit.count() + 3000,
                 qPrintable(QString::number(clock.elapsed())));
    }
    server_.thaw();
    QCOMPARE(session.readRecord(kept), std::optional<store::StoredRecord>({"留下", "文本"}));
    QVERIFY(session.add("之后", "").rowid > kept);
    QCOMPARE(records(database), std::string("2"));
}

void TestServerLimits::aCommitWithoutAnswerIsAskedAbout_data() {
    QTest::addColumn<int>("atCommit");
    QTest::addColumn<bool>("slowCommit");
    QTest::addColumn<QString>("outcome"); // stored, not stored, unknown
    QTest::newRow("committed, its answer lost")
        << int(AtCommit::LoseTheAnswer) << false << "stored";
    QTest::newRow("the commit outlasts the limit")
        << int(AtCommit::Nothing) << true << "not stored";
    QTest::newRow("the server stops during the commit")
        << int(AtCommit::Freeze) << true << "unknown";
}

// A write is reported stored exactly when it was, failed exactly when it was
// not, and in doubt only when nobody can tell.
void TestServerLimits::aCommitWithoutAnswerIsAskedAbout() {
    QFETCH(int, atCommit);
    QFETCH(bool, slowCommit);
    QFETCH(QString, outcome);
    SetAnswerLimit(kShortLimit);
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    session.add("留下", "文本");
    if (slowCommit)
        server_.exec(database, kSlowCommit);
    gAtCommit = static_cast<AtCommit>(atCommit);
    QString said = QStringLiteral("stored");
    try {
        const std::int64_t added = session.add("新", "新的文本").rowid;
        QCOMPARE(session.readRecord(added), std::optional<store::StoredRecord>({"新", "新的文本"}));
    } catch (const store::OutcomeUnknown& e) {
        said = QStringLiteral("unknown");
        QVERIFY2(e.text().find("不能确定是否已经保存") != std::string::npos, e.what());
    } catch (const ServerError& e) {
        said = QStringLiteral("not stored");
        QVERIFY(e.connectionLost());
        QVERIFY2(e.text().find("修改没有保存") != std::string::npos, e.what());
        checkNamed(e.text(), database);
    }
    gAtCommit = AtCommit::Nothing;
    server_.thaw();
    QCOMPARE(said, outcome);
    server_.exec(database, "DROP TRIGGER IF EXISTS slow ON \"Zembrel\"");
    const std::string before = records(database);
    if (outcome != QLatin1String("unknown"))
        QCOMPARE(before, std::string(outcome == QLatin1String("stored") ? "2" : "1"));
    QVERIFY(session.add("之后", "").rowid > 0);
    QCOMPARE(records(database), std::to_string(std::stoi(before) + 1));
}

void TestServerLimits::aFindGivesUpWhenCancelledOrTooLong_data() {
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("limitMs");
    QTest::newRow("cancelled while the server works") << true << 5000;
    QTest::newRow("no answer within the limit") << false << int(kShortLimit.count());
}

// The find's statement waits for a lock another program holds: a cancel
// ends the wait on the server at once, and a find never waits longer than
// the limit.
void TestServerLimits::aFindGivesUpWhenCancelledOrTooLong() {
    QFETCH(bool, cancelled);
    QFETCH(int, limitMs);
    SetAnswerLimit(milliseconds(limitMs));
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    session.add("稀有的标题", "");
    Connection locker(address(database));
    locker.exec("BEGIN");
    locker.exec(R"(LOCK TABLE "Zembrel" IN ACCESS EXCLUSIVE MODE)");
    const std::string waiting =
        "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND wait_event_type = 'Lock'";
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        if (!cancelled)
            return;
        for (int wait = 0; wait < 200 && server_.exec("postgres", waiting, {database}) == "0";
             ++wait)
            QThread::msleep(10);
        stop = true;
    });
    QElapsedTimer clock;
    clock.start();
    std::optional<std::int64_t> found;
    bool timedOut = false;
    try {
        found = session.find("稀有", find::SearchFields::Titles, 0, {}, &stop);
    } catch (const ServerTimeout& e) {
        timedOut = true;
        checkNamed(e.text(), database);
    }
    const qint64 elapsed = clock.elapsed();
    canceller.join();
    QVERIFY(!found);
    QCOMPARE(timedOut, !cancelled);
    QVERIFY2(elapsed < limitMs + 3000, qPrintable(QString::number(elapsed)));
    if (cancelled) {
        QVERIFY2(elapsed < limitMs - 2000, qPrintable(QString::number(elapsed)));
        // The server stopped waiting well before its own limit.
        bool ended = false;
        for (int wait = 0; wait < 100 && !ended; ++wait) {
            ended = server_.exec("postgres", waiting, {database}) == "0";
            QThread::msleep(10);
        }
        QVERIFY(ended);
    }
    locker.exec("COMMIT");
    QVERIFY(session.find("稀有", find::SearchFields::Titles, 0, {}, nullptr));
}

// The window's worker writes, reads and connects again while finds, some of
// them cancelled, run on another thread: each side gets its right answers.
void TestServerLimits::findsRunBesideTheOtherCalls() {
    const std::string database = server_.createDatabase();
    ServerSession session(address(database));
    const std::int64_t target = session.add("目标", "").rowid;
    std::atomic<bool> writing{true};
    int found = 0;
    int wrong = 0;
    std::thread finder([&] {
        for (int round = 0; writing || round < 10; ++round) {
            std::atomic<bool> stop{round % 3 == 2};
            const std::optional<std::int64_t> hit =
                session.find("目标", find::SearchFields::Titles, 0, {}, &stop);
            found += hit == std::optional(target);
            wrong += hit && hit != std::optional(target);
        }
    });
    {
        // The finds end before the test does, whatever fails.
        struct Joined {
            std::atomic<bool>& writing;
            std::thread& thread;
            ~Joined() {
                writing = false;
                thread.join();
            }
        } const joined{writing, finder};
        for (int round = 0; round < 20; ++round) {
            const std::int64_t id = session.add("记录", std::to_string(round)).rowid;
            QVERIFY(session.update(id, {"记录", std::to_string(round)}, {"改", ""}).stored);
            // The session's connection (a find's never commits) breaks now and
            // then.
            if (round % 5 == 0)
                QCOMPARE(
                    server_.exec("postgres",
                                 "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                                 "WHERE datname = $1 AND query = 'COMMIT' AND state = 'idle'",
                                 {database}),
                    std::string("1"));
            session.beginRead();
            QCOMPARE(session.count(), std::int64_t(round + 2));
            session.endRead();
        }
    }
    QCOMPARE(wrong, 0);
    QVERIFY(found > 0);
}

// A member keeps using the library as it is; the owner's next start adds the
// history, whose versions then name the member that saved them.
void TestServerLimits::aLibraryMadeBeforeTheHistoryGetsItFromItsOwner() {
    const std::string database = server_.createDatabase();
    std::int64_t id = 0;
    {
        ServerSession owner(address(database));
        id = owner.add("甲", "一").rowid;
        owner.remove(owner.add("乙", "").rowid, "乙");
    }
    server_.exec(database, R"(DROP TABLE zembrel_history;
        ALTER TABLE "Zembrel" DROP COLUMN changed_by, DROP COLUMN changed_at;
        ALTER TABLE zembrel_trash DROP COLUMN deleted_by)");
    const std::string role = newRole();
    server_.exec(database,
                 "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role);
    const std::string columns = server_.exec(
        database, "SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY 1) FROM "
                  "information_schema.columns WHERE table_schema = 'public'");
    {
        ServerSession member(address(database, role));
        QVERIFY(!member.keepsHistory());
        QVERIFY(member.mayWrite());
        QVERIFY(member.update(id, {"甲", "一"}, {"甲", "二"}).stored);
        QVERIFY(member.versions(id, 10).empty());
        QVERIFY(!member.lastChange(id));
        QCOMPARE(member.trashEntries(10).front().deletedBy, std::string());
    }
    QCOMPARE(server_.exec(database,
                          "SELECT string_agg(table_name || '.' || column_name, ',' ORDER BY 1) "
                          "FROM information_schema.columns WHERE table_schema = 'public'"),
             columns);
    QVERIFY(ServerSession(address(database)).keepsHistory());
    server_.exec(database, "GRANT SELECT, INSERT, UPDATE, DELETE ON zembrel_history TO " + role);
    ServerSession member(address(database, role));
    QVERIFY(member.keepsHistory());
    QVERIFY(member.update(id, {"甲", "二"}, {"甲", "三"}).stored);
    const std::vector<store::RecordVersion> versions = member.versions(id, 10);
    QCOMPARE(versions.size(), std::size_t(1));
    QCOMPARE(versions[0].textStart, std::string("二"));
    QCOMPARE(versions[0].savedAt, std::int64_t(0)); // saved before anybody knew
    QCOMPARE(versions[0].author, std::string());
    QCOMPARE(member.lastChange(id)->by, role);
    QCOMPARE(member.trashEntries(10).front().deletedBy, std::string());
}

void TestServerLimits::theRightsAreKnownAtTheOpen_data() {
    QTest::addColumn<QString>("grants"); // run as the superuser on the role WHO
    QTest::addColumn<bool>("mayWrite");
    const QString every =
        QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO "
                       "WHO");
    QTest::newRow("reading only") << "GRANT SELECT ON ALL TABLES IN SCHEMA public TO WHO" << false;
    QTest::newRow("every right a write needs") << every << true;
    QTest::newRow("no deleting from the trash")
        << every + "; REVOKE DELETE ON zembrel_trash FROM WHO" << false;
    QTest::newRow("no counting changes")
        << every + "; REVOKE UPDATE ON zembrel_schema FROM WHO" << false;
    QTest::newRow("read-only transactions")
        << every + "; ALTER ROLE WHO SET default_transaction_read_only = on" << false;
}

// mayWrite() tells whether writes can succeed; writes refused fail as any
// store failure, change nothing, and reading goes on.
void TestServerLimits::theRightsAreKnownAtTheOpen() {
    QFETCH(QString, grants);
    QFETCH(bool, mayWrite);
    const std::string database = server_.createDatabase();
    std::int64_t id = 0;
    {
        ServerSession owner(address(database));
        id = owner.add("甲", "文本").rowid;
        for (const char* title : {"乙", "丙"})
            owner.remove(owner.add(title, "").rowid, title);
    }
    const std::string role = newRole();
    server_.exec(
        database,
        QString(grants).replace(QLatin1String("WHO"), QString::fromStdString(role)).toStdString());
    ServerSession session(address(database, role));
    QCOMPARE(session.mayWrite(), mayWrite);
    session.beginRead();
    QCOMPARE(session.allTitles(), (std::vector<store::TitleEntry>{{id, "甲"}}));
    session.endRead();
    QCOMPARE(session.find("甲", find::SearchFields::Titles, 0, {}, nullptr), std::optional(id));
    // Newest first: 丙, 乙.
    const std::vector<store::TrashEntry> trash = session.trashEntries(10);
    QCOMPARE(trash.size(), std::size_t(2));
    const std::vector<std::function<void()>> writes = {
        [&] { session.add("丁", ""); },
        [&] {
            QVERIFY(session.update(id, {"甲", "文本"}, {"甲", "改"}).stored);
        },
        [&] { QVERIFY(session.restore(trash[1].id)); },
        [&] { QVERIFY(session.remove(id, "甲").result.deleted); },
        [&] { QVERIFY(session.undoDelete()); },
        [&] { QVERIFY(session.purge({trash[0].id})); },
    };
    const std::string before = server_.exec(
        database,
        R"(SELECT (SELECT count(*) FROM "Zembrel") || '/' || changes FROM zembrel_schema)");
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (mayWrite) {
            writes[i]();
        } else {
            try {
                writes[i]();
                QFAIL(qPrintable(QStringLiteral("write %1 was taken").arg(i)));
            } catch (const store::StoreError& e) {
                QVERIFY2(e.text().find("只能读取") != std::string::npos, e.what());
            }
        }
    }
    const std::string after = server_.exec(
        database,
        R"(SELECT (SELECT count(*) FROM "Zembrel") || '/' || changes FROM zembrel_schema)");
    QCOMPARE(after == before, !mayWrite);
}

void TestServerLimits::anEmptyDatabaseNeedsTheRightToMakeTables_data() {
    QTest::addColumn<bool>("mayCreate");
    QTest::newRow("tables may not be made") << false;
    QTest::newRow("tables may be made") << true;
}

// A user that may not make the tables in an empty database is told so in
// words; one that may gets a library it may write.
void TestServerLimits::anEmptyDatabaseNeedsTheRightToMakeTables() {
    QFETCH(bool, mayCreate);
    const std::string database = server_.createDatabase();
    server_.exec(database, "REVOKE CREATE ON SCHEMA public FROM PUBLIC");
    const std::string role = newRole();
    if (mayCreate)
        server_.exec(database, "GRANT CREATE ON SCHEMA public TO " + role);
    try {
        ServerSession session(address(database, role));
        QVERIFY(mayCreate);
        QVERIFY(session.mayWrite());
        QVERIFY(session.add("新", "").rowid > 0);
    } catch (const store::StoreError& e) {
        QVERIFY2(!mayCreate, e.what());
        QVERIFY2(e.text().find("无权在模式“public”中建表") != std::string::npos, e.what());
        QVERIFY2(e.text().find("permission denied") == std::string::npos, e.what());
        checkNamed(e.text(), database);
        QCOMPARE(server_.exec(database, "SELECT count(*) FROM pg_class WHERE relnamespace = "
                                        "'public'::regnamespace"),
                 std::string("0"));
    }
}

QTEST_GUILESS_MAIN(TestServerLimits)
#include "test_server_limits.moc"
