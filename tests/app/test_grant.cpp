// The commands on a library on a real server, as a process without a
// display: --grant ROLE [--read-only] (a member given the rights reads and
// writes the library, or only reads it, and each way it cannot be done has
// its words and exit code; a member who may not make tables on an empty
// database is told who must start first), and --export and --import, which
// move a record file onto the server and the library off it.
#include "server/server_session.h"
#include "store/bulk_records.h"
#include "store/record_store.h"
#include "store/store_error.h"
#include "temp_folder.h"
#include "test_server.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace zembrel;

namespace {

constexpr const char* kMemberPassword = "member-密码";

struct Ended {
    int code = -1;
    QString output;
    QString error;
};

} // namespace

class TestGrant : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString missing = tests::TestServer::missingPrograms();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
        QVERIFY2(server_.start(), qPrintable(server_.why()));
        database_ = server_.createDatabase();
        for (const char* role : {"alice", "bob", "carol"})
            server_.exec(database_, server_.exec(database_,
                                                 "SELECT format('CREATE ROLE %I LOGIN PASSWORD "
                                                 "%L', $1::text, $2::text)",
                                                 {role, kMemberPassword}));
        // The owner-to-be may make tables; the members may not.
        server_.exec(database_, "GRANT CREATE ON SCHEMA public TO alice");
    }
    void cleanupTestCase() { server_.stop(); }

    void aMemberGetsTheRightsItNeeds() {
        // First start by a member on the empty database: refused, naming
        // who must start first.
        Ended ended = grant("bob", {"carol"});
        QCOMPARE(ended.code, 2);
        QVERIFY2(ended.error.contains(QStringLiteral("第一次启动")) &&
                     ended.error.contains(QStringLiteral("--grant bob")),
                 qPrintable(ended.error));

        // The owner's --grant makes the library and gives the rights.
        ended = grant("alice", {"bob"});
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.output.contains(QStringLiteral("已授予用户“bob”")),
                 qPrintable(ended.output));
        {
            server::ServerSession bob(member("bob"));
            QVERIFY(bob.mayWrite());
            const std::int64_t id = bob.add("成员写的", "内容").rowid;
            QVERIFY(bob.update(id, {"成员写的", "内容"}, {"成员改的", "新内容"}).stored);
            QVERIFY(bob.remove(id, "成员改的").result.deleted);
            QVERIFY(bob.undoDelete());
            bob.beginRead();
            QCOMPARE(bob.count(), std::int64_t(1));
            bob.endRead();
        }

        // --read-only takes the write rights back.
        ended = grant("alice", {"bob", "--read-only"});
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.output.contains(QStringLiteral("只读")), qPrintable(ended.output));
        {
            server::ServerSession bob(member("bob"));
            QVERIFY(!bob.mayWrite());
            bob.beginRead();
            QCOMPARE(bob.allTitles().size(), std::size_t(1));
            bob.endRead();
            QVERIFY_THROWS_EXCEPTION(store::StoreError, bob.add("不行", ""));
        }
    }

    // "as": who runs it, "-" for the owner without a password.
    void whatCannotBeGranted_data() {
        QTest::addColumn<QString>("as");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::newRow("by a member")
            << "bob" << QStringList{"carol"} << 1 << "只有资料库的所有者“alice”";
        QTest::newRow("to a role that does not exist")
            << "alice" << QStringList{"nobody_here"} << 2 << "没有用户（角色）“nobody_here”";
        QTest::newRow("without a password") << "-" << QStringList{"carol"} << 2 << "~/.pgpass";
    }
    void whatCannotBeGranted() {
        QFETCH(QString, as);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, error);
        // The owner's library, made at its first start.
        const server::ServerSession owner(member("alice"));
        const Ended ended = grant(as, arguments);
        QCOMPARE(ended.code, code);
        QVERIFY2(ended.error.contains(error), qPrintable(ended.error));
        QVERIFY(ended.output.isEmpty());
        QCOMPARE(server_.exec(database_, "SELECT has_table_privilege('carol', "
                                         "'\"Zembrel\"', 'SELECT')"),
                 std::string("f"));
    }

    void aLibraryMovesInAndOut() {
        QCOMPARE(grant("alice", {"carol", "--read-only"}).code, 0);
        TempFolder files;
        const std::string file = files.fileUtf8(QStringLiteral("DuVidazo.mdb"));
        zembrel::store::CreateRecordFile(file);
        {
            zembrel::store::RecordAppender appender(file);
            appender.add("第一篇", "正文一\n");
            appender.add("第二篇", "正文二");
            appender.commit();
        }
        server::ServerSession owner(member("alice"));
        const auto titles = [&owner] {
            owner.beginRead();
            std::vector<std::string> all;
            for (const zembrel::store::TitleEntry& entry : owner.allTitles())
                all.push_back(entry.title);
            owner.endRead();
            return all;
        };
        const std::vector<std::string> before = titles();

        Ended ended = run("alice", {"--import", QString::fromStdString(file)});
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.output.contains(QStringLiteral("导入 2 条记录")) &&
                     ended.output.contains(QStringLiteral("撤销导入")),
                 qPrintable(ended.output));
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), {"第一篇", "第二篇"});
        QCOMPARE(titles(), expected);
        QVERIFY(owner.lastImport());

        // Taken out by a member who may only read, as JSON and as a folder.
        const QString json = files.file(QStringLiteral("out.json"));
        ended = run("carol", {"--export", json});
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.output.contains(QStringLiteral("导出 %1 条记录").arg(expected.size())),
                 qPrintable(ended.output));
        QFile exported(json);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(exported.readAll()).contains(QStringLiteral("正文一\\n")));
        ended = run("carol", {"--export", files.file(QStringLiteral("notes")), "--format", "md"});
        QCOMPARE(ended.code, 0);
        QVERIFY(QFile::exists(files.file(QStringLiteral("notes/第二篇.md"))));

        // What cannot be done changes nothing, with its words and exit code.
        QVERIFY(QDir(files.path()).mkdir(QStringLiteral("bad")));
        QFile empty(files.file(QStringLiteral("bad/空的.txt")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        struct Refusal {
            const char* as;
            QStringList arguments;
            int code;
            QString error;
        };
        const Refusal refusals[] = {
            {"carol", {"--import", json}, 2, QStringLiteral("只能读取")},
            {"alice",
             {"--import", files.file(QStringLiteral("bad"))},
             1,
             QStringLiteral("未导入任何记录")},
            {"alice", {"--export", json}, 2, QStringLiteral("已经存在")},
            {"alice",
             {"--import", files.file(QStringLiteral("gone.json"))},
             2,
             QStringLiteral("找不到")},
        };
        for (const Refusal& refusal : refusals) {
            ended = run(QString::fromLatin1(refusal.as), refusal.arguments);
            QCOMPARE(ended.code, refusal.code);
            QVERIFY2(ended.error.contains(refusal.error), qPrintable(ended.error));
        }
        QCOMPARE(titles(), expected);
    }

private:
    server::ServerAddress member(const std::string& role) const {
        return {server_.uri(database_, role), kMemberPassword};
    }
    // Runs zembrel --server (as `as`) --grant `arguments`, without a display.
    Ended grant(const QString& as, const QStringList& arguments) {
        return run(as, QStringList{"--grant"} + arguments);
    }
    // Runs zembrel --server (as `as`) `arguments`, without a display.
    Ended run(const QString& as, const QStringList& arguments) {
        TempFolder home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "PGPASSWORD"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("PGPASSFILE"), home.file(QStringLiteral("none")));
        const bool owner = as == QLatin1String("-");
        if (!owner)
            env.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(kMemberPassword));
        QProcess process;
        process.setProcessEnvironment(env);
        const std::string user = owner ? std::string("alice") : as.toStdString();
        process.start(
            QStringLiteral(ZEMBREL_EXECUTABLE),
            QStringList{"--server", QString::fromStdString(server_.uri(database_, user))} +
                arguments);
        Ended ended;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return ended;
        }
        ended.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ended.output = QString::fromUtf8(process.readAllStandardOutput());
        ended.error = QString::fromUtf8(process.readAllStandardError());
        return ended;
    }

    tests::TestServer server_;
    std::string database_;
};

QTEST_MAIN(TestGrant)
#include "test_grant.moc"
