// Opening a library on a real server as start-up does: where the password
// comes from, when the user is asked, and the message for each way it fails,
// which never shows a password.
#include "app/server_login.h"
#include "store/session.h"
#include "test_server.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace zembrel;

// Runs app::OpenServerLibrary against a real test server, one table row for each way a login can
// go. initTestCase starts one server and makes two databases in it, which the rows share.
// passwordsAndProblems turns the row's address word into a connection string, sets or clears
// PGPASSWORD, and hands over a prompt that answers from the row's list. It then compares how often
// the prompt was called, how often it heard of a refusal, and the session or message that came
// back.
class TestServerLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString missing = tests::TestServer::missingPrograms();
        // A skip in initTestCase skips the whole class, so a machine without the server programs
        // shows no failure.
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
        QVERIFY2(server_.start(), qPrintable(server_.why()));
        database_ = server_.createDatabase();
        foreign_ = server_.createDatabase();
        // The foreign database needs a table that is not the library's own; database_ gets none
        // here and opens as a library with no records.
        server_.exec(foreign_, "CREATE TABLE invoices (id int)");
    }
    void cleanupTestCase() { server_.stop(); }

    // "address": "library", "foreign", "down", "nowhere", "secret in URI" or
    // "secret keyword" (the right password in the address);
    // "environment": the PGPASSWORD set; "answers": what the user types, one
    // per question ("-" declines); "asked": the questions, "refusedAsked" how
    // many said the last password was refused; "problem": words of the
    // message, empty when the library opens.
    void passwordsAndProblems_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("refusedAsked");
        QTest::addColumn<QString>("problem");
        const QString right = QString::fromUtf8(tests::TestServer::kPassword);
        QTest::newRow("password from PGPASSWORD")
            << "library" << right << QStringList{} << 0 << 0 << "";
        QTest::newRow("asked when no source has one") << "library"
                                                      << "" << QStringList{right} << 1 << 0 << "";
        QTest::newRow("asked again when refused")
            << "library"
            << "" << QStringList{"wrong", right} << 2 << 1 << "";
        // The password from the environment counts as the last one tried, so the very first
        // question already says refused: 1 question, 1 refusal.
        QTest::newRow("asked when PGPASSWORD is refused")
            << "library"
            << "wrong" << QStringList{right} << 1 << 1 << "";
        QTest::newRow("declined") << "library"
                                  << "" << QStringList{"-"} << 1 << 0 << "没有输入密码";
        // The first question is not a refusal, those after a, b and c are, and d ends it, which
        // makes 4 questions and 3 refusals. The fifth answer must stay unused.
        QTest::newRow("refused every time")
            << "library"
            << "" << QStringList{"a", "b", "c", "d", "e"} << 4 << 3 << "服务器拒绝了";
        QTest::newRow("server down")
            << "down" << right << QStringList{} << 0 << 0 << "无法连接到资料库";
        QTest::newRow("database of another program")
            << "foreign" << right << QStringList{} << 0 << 0 << "不是 Zembrel 的资料库";
        QTest::newRow("no such database")
            << "nowhere" << right << QStringList{} << 0 << 0 << "nowhere";
        // It would show in the process list: refused before any connection,
        // pointing to the prompt and the password file.
        QTest::newRow("password in the URI refused")
            << "secret in URI"
            << "" << QStringList{} << 0 << 0 << "~/.pgpass";
        QTest::newRow("password= in the address refused")
            << "secret keyword"
            << "" << QStringList{} << 0 << 0 << "写有密码";
    }
    void passwordsAndProblems() {
        QFETCH(QString, address);
        QFETCH(QString, environment);
        QFETCH(QStringList, answers);
        QFETCH(int, asked);
        QFETCH(int, refusedAsked);
        QFETCH(QString, problem);
        QTemporaryDir home;
        // Names a file that is never made, so a password file of the user running the test cannot
        // supply a password and change the number of questions.
        qputenv("PGPASSFILE", home.filePath(QStringLiteral("none")).toLocal8Bit());
        if (environment.isEmpty())
            qunsetenv("PGPASSWORD");
        else
            qputenv("PGPASSWORD", environment.toUtf8());
        const std::string port = std::to_string(server_.port());
        std::string given = server_.uri(database_);
        if (address == QLatin1String("foreign"))
            given = server_.uri(foreign_);
        else if (address == QLatin1String("nowhere"))
            given = server_.uri("nowhere");
        else if (address == QLatin1String("down"))
            given =
                "postgresql://zembrel@127.0.0.1:" + std::to_string(tests::TestServer::freePort()) +
                "/" + database_;
        else if (address == QLatin1String("secret in URI"))
            given = "postgresql://zembrel:" +
                    QUrl::toPercentEncoding(QString::fromUtf8(tests::TestServer::kPassword))
                        .toStdString() +
                    "@127.0.0.1:" + port + "/" + database_;
        else if (address == QLatin1String("secret keyword"))
            given = "host=127.0.0.1 port=" + port + " dbname=" + database_ +
                    " user=zembrel password=" + tests::TestServer::kPassword;

        int questions = 0;
        int refusals = 0;
        const app::ServerLogin login = app::OpenServerLibrary(
            QString::fromStdString(given), [&](const QString& server, bool refused) {
                // QVERIFY leaves with a bare return, which a function giving an optional cannot
                // do, so the check sits in a lambda of its own.
                [&] { QVERIFY(!server.contains(QLatin1String("geheim"))); }();
                refusals += refused ? 1 : 0;
                // Past the end of the list value() gives an empty text, so a question too many is
                // still counted and fails the comparison below.
                const QString answer = answers.value(questions++);
                return answer == QLatin1String("-") ? std::nullopt : std::optional<QString>(answer);
            });
        // Cleared before the checks: a failing one returns at once and would leave the password
        // set for whatever runs next.
        qunsetenv("PGPASSWORD");
        qunsetenv("PGPASSFILE");
        QCOMPARE(questions, asked);
        QCOMPARE(refusals, refusedAsked);
        QCOMPARE(login.session == nullptr, !problem.isEmpty());
        // contains() is true for an empty text, so a row that expects success has to check for an
        // empty message separately.
        QVERIFY2(problem.isEmpty() ? login.problem.isEmpty() : login.problem.contains(problem),
                 qPrintable(login.problem));
        QVERIFY2(!login.problem.contains(QLatin1String("geheim")), qPrintable(login.problem));
        if (login.session) {
            login.session->beginRead();
            QCOMPARE(login.session->count(), std::int64_t(0));
            login.session->endRead();
        }
    }

private:
    tests::TestServer server_;
    std::string database_;
    std::string foreign_;
};

QTEST_MAIN(TestServerLogin)
#include "test_server_login.moc"
