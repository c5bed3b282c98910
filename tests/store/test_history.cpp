// What only a record file's history has: the thinning rule by dates, the
// clock it is stamped by, and the files that get no history or get it late.
#include "store/history.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/session.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <string>

using namespace zembrel::store;

namespace {

constexpr std::int64_t kDay = 86400;

// Seconds since 1970 of a UTC date and time.
std::int64_t at(int year, int month, int day, int hour = 12) {
    // The braces zero the fields left unset, so minutes and seconds are 0. tm_year counts from
    // 1900 and tm_mon from 0: at(2026, 6, 15) fills in 126, 5 and 15, at hour 12.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    // timegm reads the fields as UTC; mktime would use the machine's time zone and shift the day
    // borders the rows below rely on.
    return static_cast<std::int64_t>(timegm(&parts));
}

// Joins the first column of the rows with commas; a statement without rows, such as DROP TABLE,
// gives an empty string. If the statement can't be prepared, the engine's message comes back
// instead and shows up in the comparison.
std::string query(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            out += (out.empty() ? "" : ",") +
                   std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    } else {
        out = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Replaces the store's clock for as long as the object lives. The clock reads *now at each call,
// so a test moves time by changing its own variable, which must outlive this object. Copying is
// off because a destroyed copy would take the clock away early.
class FixedClock {
public:
    explicit FixedClock(std::int64_t* now) {
        SetClockForTesting([now] { return *now; });
    }
    ~FixedClock() { SetClockForTesting({}); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void thinningKeepsWhatTheRuleSays_data();
    void thinningKeepsWhatTheRuleSays();
    void savesThinByTheClock();
    void filesGetTheHistoryOnlyWhenOurs_data();
    void filesGetTheHistoryOnlyWhenOurs();
};

void TestHistory::thinningKeepsWhatTheRuleSays_data() {
    QTest::addColumn<QList<qint64>>("replaced"); // the versions' times, ids 1, 2, ...
    QTest::addColumn<QList<qint64>>("dropped");
    // Must stay the same moment as the one handed to VersionsToThin in the test function, as the
    // ages below are counted from it.
    const std::int64_t now = at(2026, 6, 15);
    QTest::newRow("all kept within 30 days")
        << QList<qint64>{now - 30 * kDay, now - 29 * kDay, now - 3600, now - 60, now}
        << QList<qint64>{};
    // 1 May is 45 days before now, so one version a day stays: id 3 for 1 May and id 4 for 2 May.
    QTest::newRow("the last of a day, after 30 days")
        << QList<qint64>{at(2026, 5, 1, 9), at(2026, 5, 1, 18), at(2026, 5, 1, 23),
                         at(2026, 5, 2, 1)}
        << QList<qint64>{1, 2};
    QTest::newRow("days end at midnight UTC")
        << QList<qint64>{at(2026, 4, 30, 23) + 3599, at(2026, 5, 1, 0)} << QList<qint64>{};
    // These are more than a year old, so days no longer count: id 3 is the last of March, and id
    // 4, at the first second of April, stands for its own month.
    QTest::newRow("the last of a month, after a year")
        << QList<qint64>{at(2025, 3, 2), at(2025, 3, 20), at(2025, 3, 31, 23), at(2025, 4, 1, 0)}
        << QList<qint64>{1, 2};
    // Both times are on 15 June 2025, 20 seconds apart. The older one falls under the month rule
    // and the younger under the day rule, so neither pushes the other out.
    QTest::newRow("a day and a month across the year's edge")
        << QList<qint64>{now - 365 * kDay - 10, now - 365 * kDay + 10} << QList<qint64>{};
    QTest::newRow("one time twice: the later id stays")
        << QList<qint64>{at(2026, 1, 5), at(2026, 1, 5)} << QList<qint64>{1};
}

void TestHistory::thinningKeepsWhatTheRuleSays() {
    QFETCH(QList<qint64>, replaced);
    QFETCH(QList<qint64>, dropped);
    std::vector<VersionTime> versions;
    for (qsizetype i = 0; i < replaced.size(); ++i)
        versions.push_back({static_cast<std::int64_t>(i + 1), replaced[i]});
    std::vector<std::int64_t> found = VersionsToThin(versions, at(2026, 6, 15));
    // The expected ids are listed in rising order; sorting keeps the test independent of the order
    // in which they are returned.
    std::sort(found.begin(), found.end());
    QCOMPARE(QList<qint64>(found.begin(), found.end()), dropped);
}

// A save thins its record's versions by the clock of the save.
void TestHistory::savesThinByTheClock() {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DuVidazo.mdb")).toStdString();
    CreateRecordFile(path);
    std::int64_t now = at(2025, 1, 1, 8);
    // Declared after now and before the session, so the session is destroyed first and the
    // variable last.
    const FixedClock clock(&now);
    LibrarySession session(path);
    const std::int64_t id = session.add("记录", "0").rowid;
    // Three saves a day for ten days, then one more 60 days later.
    for (int i = 1; i <= 31; ++i) {
        if (i == 31)
            now += 60 * kDay;
        QVERIFY(session.update(id, {"记录", std::to_string(i - 1)}, {"记录", std::to_string(i)})
                    .stored);
        // Saves fall at 08:00, 09:00 and 10:00; after each third one, 22 hours lead to 08:00 of
        // the next day. Save 30 is on 10 January at 10:00, and save 31 on 12 March at 08:00.
        now += i % 3 == 0 ? kDay - std::int64_t{2} * 3600 : std::int64_t{3600};
    }
    // The 10 does not cap the count, as eleven versions come back. Save i replaces text i-1, so
    // the last saves of the ten days, 3, 6 up to 30, leave the texts 2, 5 up to 29; save 31 adds
    // text 30.
    const std::vector<RecordVersion> versions = session.versions(id, 10);
    // The newest stays; of the ten old days, each day's last save.
    QCOMPARE(versions.size(), std::size_t(11));
    QCOMPARE(versions.front().textStart, std::string("30"));
    QCOMPARE(versions[1].textStart, std::string("29"));
    QCOMPARE(versions.back().textStart, std::string("2"));
    // Text 2 was stored by the second save at 09:00 and replaced by the third at 10:00.
    QCOMPARE(versions.back().savedAt, at(2025, 1, 1, 9));
    QCOMPARE(versions.back().replacedAt, at(2025, 1, 1, 10));
    QCOMPARE(session.lastChange(id)->at, versions.front().replacedAt);
}

void TestHistory::filesGetTheHistoryOnlyWhenOurs_data() {
    QTest::addColumn<QString>("made");
    QTest::addColumn<bool>("keeps");
    QTest::newRow("another tool's file") << "another tool" << false;
    QTest::newRow("ours, made before the history") << "older" << true;
    QTest::newRow("ours, with a history table not ours") << "not ours" << false;
}

// A file of another tool never gets the tables; one of ours made before them
// gets them with its first write.
void TestHistory::filesGetTheHistoryOnlyWhenOurs() {
    QFETCH(QString, made);
    QFETCH(bool, keeps);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("DuVidazo.mdb")).toStdString();
    if (made == QLatin1String("another tool")) {
        query(path, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT))");
    } else {
        CreateRecordFile(path);
        query(path, R"(DROP TABLE "ZembrelHistory")");
        query(path, R"(DROP TABLE "ZembrelStamps")");
        if (made == QLatin1String("not ours"))
            query(path, R"(CREATE TABLE "ZembrelHistory" (x))");
    }
    const std::string schemaBefore = query(path, "SELECT name FROM sqlite_master ORDER BY name");
    LibrarySession session(path);
    QCOMPARE(session.keepsHistory(), keeps);
    // Opening the file and asking whether it keeps a history must leave the schema alone; tables
    // may only come with a write.
    QCOMPARE(query(path, "SELECT name FROM sqlite_master ORDER BY name"), schemaBefore);
    const std::int64_t id = session.add("记录", "一").rowid;
    QVERIFY(session.update(id, {"记录", "一"}, {"记录", "二"}).stored);
    QCOMPARE(session.versions(id, 10).size(), std::size_t(keeps ? 1 : 0));
    QCOMPARE(session.lastChange(id).has_value(), keeps);
    // A foreign table named ZembrelHistory stays the only one: the stamps table isn't added beside
    // it either.
    QCOMPARE(query(path, "SELECT name FROM sqlite_master WHERE name LIKE 'ZembrelHistory%' OR "
                         "name = 'ZembrelStamps' ORDER BY name"),
             std::string(keeps ? "ZembrelHistory,ZembrelHistoryRecord,ZembrelHistoryTrash,"
                                 "ZembrelStamps"
                         : made == QLatin1String("not ours") ? "ZembrelHistory"
                                                             : ""));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
