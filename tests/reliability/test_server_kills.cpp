// Client processes killed with SIGKILL in the middle of each write to a
// library on a real server (the tables the first start makes, a record
// added, updated in place, deleted into the trash, restored, a deletion
// undone, the trash purged, an import, a backup put back in place of the
// records, an import undone, a member's rights granted): before each statement of the write is
// sent, after it is sent and before its answer, and after its answer, the COMMIT included. A fresh
// connection then finds the library before the write or after it and nothing in between; before it
// whenever the COMMIT was not sent, after it whenever the COMMIT was answered (the write was
// reported done); the record count the triggers keep equal to count(*); and the next start opening
// the library as it is.
#include "server/pg_connection.h"
#include "server/server_schema.h"
#include "server/server_session.h"
#include "store/bulk_records.h"
#include "store/schema.h"
#include "test_server.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QThread>

#include <string>
#include <vector>

using namespace zembrel;

namespace {

// The role a grant is given to, made once on the server.
constexpr const char* kMember = "zembrel_member";

// What a write may change, read in one transaction.
struct LibraryState {
    bool made = false;                // the library's tables are there
    bool indexed = false;             // and every index a find asks
    std::vector<std::string> records; // id, title, text
    std::vector<std::string> trash;   // id, old identity, title, text
    std::vector<std::string> history; // id, record or trash entry, title, text
    std::int64_t changes = 0;
    std::int64_t counted = 0; // the number the triggers keep
    std::string lastImport;   // the mark of the last import
    std::string rights;       // the member's rights on the tables

    bool operator==(const LibraryState& other) const {
        return made == other.made && indexed == other.indexed && records == other.records &&
               trash == other.trash && history == other.history && changes == other.changes &&
               lastImport == other.lastImport && rights == other.rights;
    }
};

QString describe(const LibraryState& state) {
    if (!state.made)
        return QStringLiteral("no tables");
    if (!state.indexed)
        return QStringLiteral("tables without the indexes of a find");
    return QStringLiteral("%1 records (%2 counted), %3 in the trash, %4 changes")
        .arg(state.records.size())
        .arg(state.counted)
        .arg(state.trash.size())
        .arg(state.changes);
}

LibraryState readState(const server::ServerAddress& address) {
    server::Connection connection(address);
    connection.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    LibraryState state;
    state.made =
        connection.exec("SELECT to_regclass('zembrel_schema') IS NOT NULL").text(0, 0) == "t";
    if (!state.made) {
        connection.exec("COMMIT");
        return state;
    }
    state.indexed = server::FindsByCharacters(connection) && server::FindsByPairs(connection);
    const auto rows = [&](const char* sql, std::vector<std::string>& into) {
        const server::Result result = connection.exec(sql);
        for (int row = 0; row < result.rows(); ++row)
            into.push_back(
                std::string(result.text(row, 0)) + "|" + std::string(result.text(row, 1)) + "|" +
                std::string(result.text(row, 2)) + "|" + std::string(result.text(row, 3)));
    };
    rows(R"(SELECT id, "程序名称", "附注", '' FROM "Zembrel" ORDER BY id)", state.records);
    rows(R"(SELECT id, record_id, "程序名称", "附注" FROM zembrel_trash ORDER BY id)", state.trash);
    rows(R"(SELECT id, coalesce(record_id, -trash_id), "程序名称", "附注" FROM zembrel_history
            ORDER BY id)",
         state.history);
    const server::Result schema = connection.exec("SELECT changes, records FROM zembrel_schema");
    state.changes = schema.integer(0, 0);
    state.counted = schema.integer(0, 1);
    state.lastImport = std::string(
        connection
            .exec("SELECT coalesce(string_agg(first_id || '-' || last_id, ','), '') FROM "
                  "zembrel_last_import")
            .text(0, 0));
    state.rights = std::string(
        connection
            .exec("SELECT coalesce(string_agg(table_name || ':' || privilege_type, ',' ORDER BY "
                  "table_name, privilege_type), '') FROM information_schema.role_table_grants "
                  "WHERE grantee = $1",
                  std::string(kMember))
            .text(0, 0));
    connection.exec("COMMIT");
    return state;
}

// ZEMBREL_KILL_SHARD="K/N" runs the writes whose index is K modulo N (and
// the check of the kills themselves in shard 0); unset, all of them.
struct Shard {
    int index = 0;
    int count = 1;
};

Shard thisShard() {
    const QByteArray value = qgetenv("ZEMBREL_KILL_SHARD");
    const qsizetype slash = value.indexOf('/');
    if (slash < 0)
        return {};
    const int index = value.left(slash).toInt();
    const int count = value.mid(slash + 1).toInt();
    return count > 0 && index >= 0 && index < count ? Shard{index, count} : Shard{};
}

// The probe's writes; a new server write joins the kills with one entry here.
const QStringList kWrites = {"create", "add",    "update",  "delete",     "restore", "undo",
                             "purge",  "import", "replace", "undoimport", "grant"};

struct Figures {
    int points = 0;
    int kills = 0;
    int before = 0;
    int after = 0;
    QStringList violations;
};

} // namespace

class TestServerKills : public QObject {
    Q_OBJECT

private:
    server::ServerAddress address(const std::string& database) const {
        return {server_.uri(database), tests::TestServer::kPassword};
    }

    // The library every kill starts from: records, two of them deleted; for
    // the first start, an empty database.
    std::string makeLibrary(const QString& write) {
        const std::string database = server_.createDatabase();
        if (write == QLatin1String("create"))
            return database;
        server::ServerSession session(address(database));
        session.add(store::kSeedTitle, "seed");
        for (const char* title : {"甲", "乙", "丙", "丁", "戊"})
            session.add(title, std::string(title) + "的内容\r\n" + std::string(3000, 'x'));
        session.beginRead();
        const std::vector<store::TitleEntry> titles = session.allTitles();
        session.markListed();
        session.endRead();
        // Versions of a record deleted, one to delete and one to save over.
        for (const store::TitleEntry& entry : titles) {
            if (entry.title == "乙" || entry.title == "丙" || entry.title == "丁")
                session.update(entry.rowid, *session.readRecord(entry.rowid),
                               {entry.title, "早先的内容"});
            if (entry.title == "丁" || entry.title == "戊")
                session.remove(entry.rowid, entry.title);
        }
        if (write == QLatin1String("undoimport")) {
            const std::unique_ptr<store::RecordSink> sink = session.recordSink(nullptr);
            for (const char* title : {"导入甲", "导入乙", "导入丙"})
                sink->add(title, "导入的内容");
            sink->commit();
        }
        return database;
    }

    // Keeps what the library holds now beside it (in a schema the program
    // never looks at), so that every kill starts from it: putting it back
    // costs a few rows, where a copy of the database would write megabytes.
    void keep(const std::string& library, bool made) {
        if (!made)
            return;
        server_.exec(library, R"(
CREATE SCHEMA kept;
CREATE TABLE kept.records AS SELECT * FROM "Zembrel";
CREATE TABLE kept.trash AS SELECT * FROM zembrel_trash;
CREATE TABLE kept.history AS SELECT * FROM zembrel_history;
CREATE TABLE kept.counters AS SELECT * FROM zembrel_schema;
CREATE TABLE kept.last_import AS SELECT * FROM zembrel_last_import;
CREATE TABLE kept.identities AS SELECT
    pg_sequence_last_value(pg_get_serial_sequence('"Zembrel"', 'id')::regclass) AS records,
    pg_sequence_last_value(pg_get_serial_sequence('zembrel_trash', 'id')::regclass) AS trash,
    pg_sequence_last_value(pg_get_serial_sequence('zembrel_history', 'id')::regclass) AS history)");
    }
    void putBack(const std::string& library, bool made) {
        if (!made) {
            server_.exec(library, "DROP SCHEMA public CASCADE; CREATE SCHEMA public");
            return;
        }
        server_.exec(library, R"(
BEGIN;
TRUNCATE "Zembrel", zembrel_trash, zembrel_history;
INSERT INTO "Zembrel" OVERRIDING SYSTEM VALUE SELECT * FROM kept.records;
INSERT INTO zembrel_trash OVERRIDING SYSTEM VALUE SELECT * FROM kept.trash;
INSERT INTO zembrel_history OVERRIDING SYSTEM VALUE SELECT * FROM kept.history;
SELECT setval(pg_get_serial_sequence('"Zembrel"', 'id'), records),
       setval(pg_get_serial_sequence('zembrel_trash', 'id'), trash),
       setval(pg_get_serial_sequence('zembrel_history', 'id'), history) FROM kept.identities;
UPDATE zembrel_schema SET (version, changes, records) =
    (SELECT version, changes, records FROM kept.counters);
DELETE FROM zembrel_last_import;
INSERT INTO zembrel_last_import SELECT * FROM kept.last_import;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM zembrel_member;
COMMIT)");
    }

    QProcessEnvironment probeEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"),
                           QString::fromUtf8(tests::TestServer::kPassword));
        return environment;
    }

    // Waits until the server has ended the killed client's session, so that
    // a commit it was running is over; false when it never does.
    bool sessionEnded(const QString& backend) const {
        for (int wait = 0; wait < 1000; ++wait) {
            if (server_.exec("postgres", "SELECT count(*) FROM pg_stat_activity WHERE pid = $1",
                             {backend.toStdString()}) == "0")
                return true;
            QThread::msleep(10);
        }
        return false;
    }

    Figures killEverywhere(const QString& write);

private slots:
    void initTestCase() {
        const QString missing = tests::TestServer::missingPrograms();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
        QVERIFY2(server_.start(), qPrintable(server_.why()));
        server_.exec("postgres", std::string("CREATE ROLE ") + kMember);
    }
    void cleanupTestCase() { server_.stop(); }

    void everyKillLeavesBeforeOrAfter_data();
    void everyKillLeavesBeforeOrAfter();
    void theKillsCatchAWriteInTwoTransactions();

private:
    tests::TestServer server_;
};

Figures TestServerKills::killEverywhere(const QString& write) {
    Figures figures;
    const std::string library = makeLibrary(write);
    const bool made = write != QLatin1String("create");
    keep(library, made);
    const LibraryState before = readState(address(library));
    QProcess probe;
    probe.setProcessEnvironment(probeEnvironment());
    probe.start(QStringLiteral(SERVER_PROBE_PATH),
                {QStringLiteral("--count"), write, QString::fromStdString(server_.uri(library))});
    probe.waitForFinished(60000);
    const QString answer = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
    if (!answer.startsWith(QStringLiteral("ok calls "))) {
        figures.violations << "the write failed: " + answer +
                                  QString::fromUtf8(probe.readAllStandardError());
        return figures;
    }
    figures.points = answer.section(' ', 2, 2).toInt();
    // The write's COMMIT; what follows it only reads.
    const int commit = answer.section(' ', 4, 4).toInt();
    if (commit == 0) {
        figures.violations << "the write has no COMMIT: " + answer;
        return figures;
    }
    const LibraryState after = readState(address(library));
    if (after == before)
        figures.violations << QStringLiteral("the write changed nothing");

    for (int k = 1; k <= figures.points; ++k) {
        for (const QString& where :
             {QString(), QStringLiteral("--mid"), QStringLiteral("--after")}) {
            putBack(library, made);
            if (readState(address(library)) != before) {
                figures.violations << QStringLiteral("the library was not put back");
                return figures;
            }
            QProcess child;
            child.setProcessEnvironment(probeEnvironment());
            child.start(QStringLiteral(SERVER_PROBE_PATH),
                        QStringList{QStringLiteral("--pause-at"), QString::number(k)} +
                            (where.isEmpty() ? QStringList{} : QStringList{where}) +
                            QStringList{write, QString::fromStdString(server_.uri(library))});
            const QString at = QStringLiteral("%1 %2").arg(k).arg(where);
            if (!child.waitForStarted() || !child.waitForReadyRead(60000)) {
                figures.violations << at + ": the probe neither paused nor answered";
                return figures;
            }
            const QStringList paused = QString::fromUtf8(child.readLine()).trimmed().split(' ');
            child.kill(); // SIGKILL
            child.waitForFinished(30000);
            if (paused.size() != 3 || paused[0] != QLatin1String("paused")) {
                figures.violations << at + ": the probe did not pause: " + paused.join(' ');
                return figures;
            }
            ++figures.kills;
            const QString statement = paused[2];
            if (k == commit && statement != QLatin1String("COMMIT")) {
                figures.violations << at + ": the probe paused at " + statement + ", not COMMIT";
                return figures;
            }
            if (!sessionEnded(paused[1]))
                figures.violations << at + ": the server kept the killed client's session";

            const LibraryState state = readState(address(library));
            const QString killed = at + " (" + statement + "): ";
            // Only a COMMIT sent may have stored the write; one answered has.
            const bool mayBeAfter = k > commit || (k == commit && !where.isEmpty());
            const bool mustBeAfter =
                k > commit || (k == commit && where == QLatin1String("--after"));
            if (state == before && !mustBeAfter)
                ++figures.before;
            else if (state == after && mayBeAfter)
                ++figures.after;
            else if (state == before)
                figures.violations << killed + "the COMMIT was answered, yet the write is gone";
            else if (state == after)
                figures.violations << killed + "the write was stored before its COMMIT was sent";
            else
                figures.violations
                    << killed + "neither the state before nor the one after: " + describe(state) +
                           "; before " + describe(before) + ", after " + describe(after);
            if (state.counted != static_cast<std::int64_t>(state.records.size()))
                figures.violations << killed + "the count kept is wrong: " + describe(state);
            try {
                // The next start opens the library and counts it alike.
                server::ServerSession next(address(library));
                if (next.count() != state.counted)
                    figures.violations << killed + "the next start counts otherwise";
            } catch (const store::StoreError& e) {
                figures.violations
                    << killed + "the next start failed: " + QString::fromStdString(e.text());
            }
        }
    }
    return figures;
}

void TestServerKills::everyKillLeavesBeforeOrAfter_data() {
    QTest::addColumn<QString>("write");
    const Shard shard = thisShard();
    for (qsizetype i = 0; i < kWrites.size(); ++i)
        if (static_cast<int>(i) % shard.count == shard.index)
            QTest::newRow(qPrintable(kWrites[i])) << kWrites[i];
}

void TestServerKills::everyKillLeavesBeforeOrAfter() {
    QFETCH(QString, write);
    const Figures figures = killEverywhere(write);
    qInfo("%s: %d points, %d kills, before/after %d/%d, %lld violations", qPrintable(write),
          figures.points, figures.kills, figures.before, figures.after,
          static_cast<long long>(figures.violations.size()));
    QVERIFY2(figures.violations.isEmpty(), qPrintable(figures.violations.mid(0, 5).join("\n")));
    QVERIFY(figures.points > 0);
    // A kill after the COMMIT's answer always finds the write done.
    QVERIFY(figures.after > 0);
}

// A write split into two transactions leaves the first one's change alone
// when it is killed between them: the kills must see that.
void TestServerKills::theKillsCatchAWriteInTwoTransactions() {
    if (thisShard().index != 0)
        QSKIP("run in the first shard");
    const Figures figures = killEverywhere(QStringLiteral("split"));
    qInfo("split: %d points, %d kills, %lld violations", figures.points, figures.kills,
          static_cast<long long>(figures.violations.size()));
    QVERIFY(figures.kills > 0);
    QVERIFY2(!figures.violations.isEmpty(), "the kills let a write in two transactions pass");
}

QTEST_GUILESS_MAIN(TestServerKills)
#include "test_server_kills.moc"
