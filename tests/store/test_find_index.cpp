// The find index: the pieces of every match stand among the text's pieces;
// a search through the index finds what the scan finds, in every state the
// index can be in (records written by other tools and not yet folded in,
// folded, built in many steps, edited and removed since, written through the
// program's session); an index damaged by
// another tool is passed over and rebuilt; a stopped build goes on; a file
// this program did not make gets nothing.
#include "find/find_record.h"
#include "find/index.h"
#include "find/matcher.h"
#include "find/scan.h"
#include "find/tokens.h"
#include "store/bulk_records.h"
#include "store/record_store.h"
#include "store/session.h"
#include "tests/support/find_checks.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

using namespace zembrel::store;
using namespace zembrel::find;

namespace {

// The two ends of the rowid range. compareWithScan uses them as starting points that lie above and
// below every record these tests write.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Each call opens a connection of its own and closes it before throwing, so the change reaches the
// file as another tool's would. One string may hold several statements; SQLite stops at the first
// that fails, and without an explicit transaction those before it stay done.
void exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it. It is null when nothing failed, and a
    // std::string must not be made from null.
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(sql + ": " + text);
}

// Returns -1 when there is no row and also when the SQL does not compile, since stepping a null
// statement is an error and not a row. A missing table therefore cannot pass for a count of 0. An
// SQL NULL, such as max() over no rows, reads as 0.
std::int64_t scalar(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    const std::int64_t value =
        sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// The title of the record with this rowid.
std::optional<std::string> titleOf(const std::string& path, std::int64_t rowid) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, R"(SELECT "程序名称" FROM "Zembrel" WHERE rowid = ?)", -1, &stmt,
                       nullptr);
    // The title is read as bytes with their length, because the random titles hold broken UTF-8
    // that must come back unchanged. A rowid without a record gives nullopt.
    sqlite3_bind_int64(stmt, 1, rowid);
    std::optional<std::string> title;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        title = std::string(reinterpret_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return title;
}

// Pieces that folding treats specially, broken ones among them, and Chinese.
const std::vector<std::string> kPieces = {"a",
                                          "A",
                                          "b",
                                          "z",
                                          "Z",
                                          " ",
                                          ",",
                                          "%",
                                          "_",
                                          "\r",
                                          "\n",
                                          "\r\n",
                                          "\xE2\x80\xA8",
                                          "\xE2\x80",
                                          "\xC3\x89",
                                          "\xC3\xA9",
                                          "\xC3",
                                          "\x80",
                                          "\xEF\xBC\xA1",
                                          "\xEF\xBD\x81",
                                          "\xEF\xBC\x8C",
                                          "\xEF\xBC",
                                          "\xE4\xB8\xAD",
                                          "\xE6\x96\x87",
                                          "\xE5\xAD\x97",
                                          "int",
                                          "main",
                                          "中文",
                                          "文字",
                                          "字中",
                                          "1",
                                          "9"};

// The seed is fixed and each test makes its own Maker, so the data of a test do not depend on
// which tests ran before it. Every call moves the generator on, so an extra draw in a test changes
// all the data after it.
struct Maker {
    std::mt19937 random{20261222};
    // Joins between 1 and `most` random pieces, so the result is never empty; `most` must be above
    // 0, as it is the divisor. Neighbours may join into something new: "\xC3" followed by "\x80"
    // is the letter À, and "\r" followed by "\n" is one line end.
    std::string make(int most) {
        std::string s;
        // The loop counts down to 0 inclusive, hence one piece more than the number drawn: with
        // most = 3 the draw is 0, 1 or 2 and gives 1, 2 or 3 pieces.
        for (int n = static_cast<int>(random() % static_cast<unsigned>(most)); n >= 0; --n)
            s += kPieces[random() % kPieces.size()];
        return s;
    }
};

// Writes through plain SQLite and not through the program, so only the file's own triggers can
// note the new records for the index. No rowid is given, so each record gets one more than the
// highest in the table.
void insertRows(const std::string& path, Maker& maker, int count) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction around all the inserts, so the file is committed once and not once a record.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, R"(INSERT INTO "Zembrel" ("程序名称", "附注") VALUES (?, ?))", -1,
                       &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        // Title and text are drawn in two statements, so the order of the draws is fixed; as two
        // arguments of one call their order would be up to the compiler.
        const std::string title = maker.make(6);
        const std::string text = maker.make(30);
        // The length is passed because the text is raw bytes, and SQLITE_TRANSIENT makes SQLite
        // keep its own copy beyond the life of these strings.
        sqlite3_bind_text(insert, 1, title.data(), static_cast<int>(title.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Changes as other tools make them: edits, removals, moves, replacements.
void changeRows(const std::string& path) {
    // In a file of 120 records this edits texts 1, 8, 15 and so on, edits titles 2, 13, 24, and
    // removes 3, 16 up to 120. Record 9 then takes the place of 5, and 12 is replaced. By default
    // SQLite fires no delete trigger for a row that REPLACE pushes out, so the index must learn of
    // it from the new row. The last insert gets rowid 120 again, one just removed.
    exec(path, R"(UPDATE "Zembrel" SET "附注" = "附注" || '中文AB' WHERE rowid % 7 = 1;
                  UPDATE "Zembrel" SET "程序名称" = 'Zq' || "程序名称" WHERE rowid % 11 = 2;
                  DELETE FROM "Zembrel" WHERE rowid % 13 = 3;
                  UPDATE OR REPLACE "Zembrel" SET rowid = 5 WHERE rowid = 9;
                  INSERT OR REPLACE INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (12, 'x', '文字 int mainq');
                  INSERT INTO "Zembrel" ("程序名称", "附注") VALUES ('后加', '后加的字中 _x_ %');)");
}

const detail::ScanOptions kSequential{1, 1, 1};

// Runs many queries through the index and the scan; returns how many the
// index answered, or fails.
int compareWithScan(const std::string& path, Maker& maker, int queries, bool mustAnswer) {
    // The limit on candidates is lifted so that the index also answers for pieces found in many
    // records. With a limit it may leave such a query to the scan, and there would be less to
    // compare.
    detail::IndexOptions options;
    options.mostCandidates = std::numeric_limits<std::size_t>::max();
    std::vector<std::int64_t> rowids;
    for (const TitleEntry& entry : LoadTitles(path, "Zembrel"))
        rowids.push_back(entry.rowid);
    int answered = 0;
    for (int i = 0; i < queries; ++i) {
        std::string query;
        if (i % 3 == 0 && !rowids.empty()) {
            // A part of a stored text, so that there are matches.
            const std::string text =
                ViewMemo(path, "Zembrel", rowids[maker.random() % rowids.size()]).value_or("");
            if (!text.empty()) {
                // The cut is made at any byte, 1 to 6 bytes long, so it may begin or end inside a
                // character: from 中文, three bytes taken at offset 1 are the last two of 中 and the
                // first of 文.
                const std::size_t at = maker.random() % text.size();
                query = text.substr(at, 1 + maker.random() % 6);
            }
        }
        // Reached by the queries not cut from a text, and by a cut from an empty one. Even turns
        // get one or two pieces, odd turns one to four.
        if (query.empty())
            query = maker.make(i % 2 == 0 ? 2 : 4);
        // The fields repeat every 3 turns and the kind of starting point every 5, so any 15 turns
        // in a row pair each value of the fields with each kind of start.
        const auto fields = static_cast<SearchFields>(i % 3);
        const std::int64_t after = i % 5 == 0       ? kMax
                                   : i % 5 == 1     ? kMin
                                   : rowids.empty() ? 0
                                                    : rowids[maker.random() % rowids.size()];
        // Some records are refused, as the window refuses those it does not show.
        const auto accept = [](std::int64_t rowid) { return rowid % 10 != 4; };
        // The scan is the measure: it reads the records themselves and does not depend on the
        // state of the index.
        const auto scanned =
            detail::FindRecordScan(path, "Zembrel", query, fields, after, accept, kSequential);
        // The result is an optional within an optional. An empty outer one means that the index
        // declined to answer; an empty inner one is an answer, namely that no record matches.
        const auto indexed = detail::FindRecordIndexed(path, "Zembrel", query, fields, after,
                                                       accept, nullptr, options);
        if (indexed) {
            ++answered;
            if (*indexed != scanned)
                throw std::runtime_error(
                    "query '" +
                    QByteArray::fromStdString(query).toPercentEncoding(" ").toStdString() +
                    "' fields " + std::to_string(i % 3) + " after " + std::to_string(after) +
                    ": index " + std::to_string(indexed->value_or(-1)) + ", scan " +
                    std::to_string(scanned.value_or(-1)));
        } else if (mustAnswer && !TextMatcher(query).empty() &&
                   zembrel::find::QueryTokens(TextMatcher(query).folded(),
                                              zembrel::find::Field::Text)) {
            // Declining is a failure only where the caller demands an answer, the query is not
            // empty for the matcher, and it yields pieces to look up. Other queries may go to the
            // scan.
            throw std::runtime_error("the index did not answer");
        }
        // The program's own entry point gives the same.
        if (FindRecord(path, "Zembrel", query, fields, after, accept) != scanned)
            throw std::runtime_error("FindRecord differs from the scan");
    }
    // Callers can ask for a least number of answers; otherwise an index that always declined would
    // pass every comparison.
    return answered;
}

} // namespace

// Qt Test runs each private slot as a test, calls init() before each one, and runs a test once for
// each row of the slot with the same name and the ending _data.
class TestFindIndex : public QObject {
    Q_OBJECT

private slots:
    void init();

    void piecesOfAMatchStandInTheText();
    void findsWhatTheScanFinds_data();
    void findsWhatTheScanFinds();
    void damagedByAnotherToolIsPassedOverAndRebuilt_data();
    void damagedByAnotherToolIsPassedOverAndRebuilt();
    void aStoppedBuildGoesOn();
    void everySaveMergesABoundedPart();
    void aFileMadeElsewhereGetsNothing();
    void aQueryTheIndexCannotNarrowIsScanned_data();
    void aQueryTheIndexCannotNarrowIsScanned();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
};

void TestFindIndex::init() {
    // Assigning the new directory destroys the previous one, which removes its files. Each test,
    // and each data row, thus starts without a file at path_.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath("DuVidazo.mdb").toStdString();
}

// Checks the one property the index rests on: whenever the matcher accepts a text, every piece of
// the query is among the pieces of that text. If one were absent, narrowing by pieces would lose a
// true match. The reverse is not asked, since a text may hold all the pieces without matching.
void TestFindIndex::piecesOfAMatchStandInTheText() {
    Maker maker;
    int matched = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string query = maker.make(i % 2 == 0 ? 3 : 6);
        std::string text = maker.make(14);
        if (i % 2 == 0) // often a text that holds it
            text = maker.make(4) + query + maker.make(4);
        // Even a text built around the query has to be put to the matcher, because the
        // neighbouring pieces can join with its ends: a query beginning with "\x80" after "\xC3"
        // becomes part of another letter.
        const TextMatcher matcher(query);
        if (!matcher.matches(text))
            continue;
        ++matched;
        for (const zembrel::find::Field field :
             {zembrel::find::Field::Title, zembrel::find::Field::Text}) {
            const auto pieces = zembrel::find::QueryTokens(matcher.folded(), field);
            if (!pieces)
                continue;
            std::vector<zembrel::find::Token> has;
            // The text is folded before it is cut, as the query's pieces come from folded text
            // too; pieces of unfolded text would differ by letter case alone.
            zembrel::find::AppendTokens(FoldForSearch(text), field, has);
            for (const zembrel::find::Token piece : *pieces)
                if (std::find(has.begin(), has.end(), piece) == has.end())
                    QFAIL(qPrintable(
                        "query " + QByteArray::fromStdString(query).toPercentEncoding(" ") +
                        " text " + QByteArray::fromStdString(text).toPercentEncoding(" ")));
        }
    }
    // Half of the 40000 texts are built around their query. The bound makes sure that the check
    // above ran often and did not pass for want of matches.
    QVERIFY(matched > 10000);
}

void TestFindIndex::findsWhatTheScanFinds_data() {
    // The column holds the word by which the test picks its branch; the longer row name is what a
    // failure report shows.
    QTest::addColumn<QString>("state");
    QTest::newRow("written by another tool, not folded in") << "dirty";
    QTest::newRow("folded in") << "folded";
    QTest::newRow("folded, then changed by another tool") << "changed";
    QTest::newRow("built in many steps, changed, folded again") << "steps";
    QTest::newRow("folded many times, the folds merged") << "folds";
    QTest::newRow("more written by another tool than a step, built anew") << "many";
    QTest::newRow("saved and edited through the session") << "session";
    QTest::newRow("a delete adding the trash to a file made before it") << "trash";
    QTest::newRow("imported, the first import adding its mark") << "import";
}

// Brings a file of 120 records into the named state, then makes the same checks for all: the index
// is usable, it agrees with the records, and searches give what the scan gives. For "dirty"
// nothing is done beyond the inserts, so all 120 records still wait.
void TestFindIndex::findsWhatTheScanFinds() {
    QFETCH(QString, state);
    Maker maker;
    CreateRecordFile(path_);
    insertRows(path_, maker, 120);
    if (state == "steps") {
        exec(path_, R"(DROP TABLE "ZembrelFindPostings")"); // an index to rebuild
        detail::IndexOptions small;
        small.buildStep = 7;
        // Built is expected because a table of the index is gone. Where records merely wait to be
        // folded in, as in the branches below, the update reports UpToDate.
        QCOMPARE(detail::UpdateFindIndexWith(path_, {}, small), FindIndexUpdate::Built);
        // In steps of 7, 120 records take 18 steps, so more than 10 segments shows that the build
        // really went in pieces.
        QVERIFY(scalar(path_, R"(SELECT segments FROM "ZembrelFindState")") > 10);
        // The first changes are folded in and the second left waiting, so the searches must
        // combine edited lists with records not yet in any list. On the second run no record has
        // rowid 9 any more, so that move does nothing.
        changeRows(path_);
        QVERIFY(detail::FoldFindIndex(path_, 1000));
        changeRows(path_);
    } else if (state == "folds") {
        QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
        // Forty folds of two new records and one edited, which is one of 1, 4, 7 up to 118 and so
        // exists from the start. The bound of 20 segments is checked after each fold and can only
        // hold to the end if folds are merged on the way.
        for (int round = 0; round < 40; ++round) {
            insertRows(path_, maker, 2);
            exec(path_, R"(UPDATE "Zembrel" SET "附注" = '文字' || "附注" WHERE rowid = )" +
                            std::to_string(1 + round * 3));
            QVERIFY(detail::FoldFindIndex(path_, 1000));
            QVERIFY(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindSegments")") <= 20);
        }
    } else if (state == "many") {
        // The same 120 waiting records are simply folded in with the default options; a step of 7
        // makes them too many for that, and the index is built anew.
        detail::IndexOptions small;
        small.buildStep = 7;
        QCOMPARE(detail::UpdateFindIndexWith(path_, {}, small), FindIndexUpdate::Built);
        QCOMPARE(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindDirty")"), 0);
    } else if (state == "session") {
        // Each write of the program takes its record in, in its own transaction.
        QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
        const std::unique_ptr<Session> session = OpenSession(path_);
        // The ids 2, 5, 8 up to 59 are all among the first 120 records, so the records added in
        // the loop do not shift them. The count of waiting records starts at 0 after the update
        // above and must be 0 again after each add and edit.
        for (std::int64_t id = 2; id < 60; id += 3) {
            session->add(maker.make(6), maker.make(30));
            const std::optional<StoredRecord> record = session->readRecord(id);
            QVERIFY(record);
            QVERIFY(
                session->update(id, *record, {record->title, maker.make(4) + record->text}).stored);
            QCOMPARE(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindDirty")"), 0);
        }
    } else if (state == "import") {
        // A few records are taken in with the import, many wait for the
        // keeper; the mark's new table leaves the index usable either way.
        QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
        // The first import leaves nothing waiting, so after the second the count is exactly its
        // own 100 records. Each turn has its own appender, gone before the next begins.
        for (const int records : {5, 100}) {
            RecordAppender appender(path_);
            for (int i = 0; i < records; ++i)
                appender.add(maker.make(6), maker.make(30));
            appender.commit();
            QVERIFY(appender.undoable());
            QVERIFY(InspectFindIndex(path_).usable);
            QCOMPARE(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindDirty")"),
                     records == 5 ? 0 : records);
        }
    } else if (state == "trash") {
        exec(path_, R"(DROP TABLE "ZembrelTrash")");
        QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::Built); // the schema changed
        const std::unique_ptr<Session> session = OpenSession(path_);
        // The removal is given the title the record has now, read over a separate connection.
        // Record 4 is one of the 120 inserted, so titleOf has a value to dereference.
        QVERIFY(session->remove(4, *titleOf(path_, 4)).result.deleted);
        QCOMPARE(scalar(path_, R"(SELECT count(*) FROM sqlite_master WHERE name = 'ZembrelTrash')"),
                 1);
    } else if (state != "dirty") {
        // The states "folded" and "changed" come here. For "changed" the edits follow the fold and
        // stay waiting.
        QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
        QCOMPARE(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindDirty")"), 0);
        if (state == "changed")
            changeRows(path_);
    }
    const FindIndexStatus status = InspectFindIndex(path_);
    // This holds for every state, also with records waiting: those alone do not make the index
    // unusable.
    QVERIFY(status.ours && status.usable);
    // As bits, 120 records need 15 bytes, while a list spends at least a byte on each rowid. Fewer
    // bytes than rowids can therefore only be a bitmap.
    if (state == "many") // pieces in most records are kept as bitmaps
        QVERIFY(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindPostings"
                                 WHERE length(rowids) < n AND token >= 0)") > 0);
    // The helper's text is compared with an empty string, and not reduced to a bool, so that a
    // failure prints what it found.
    QCOMPARE(QString::fromStdString(zembrel::testing::FindIndexDisagreement(path_)), QString());
    // QFAIL only leaves the function it stands in, so the helper throws and the failure is
    // reported here, with the query in its text.
    try {
        const int answered = compareWithScan(path_, maker, 600, true);
        QVERIFY(answered > 300);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

void TestFindIndex::damagedByAnotherToolIsPassedOverAndRebuilt_data() {
    QTest::addColumn<QString>("damage");
    // Through SQL, as any tool can.
    QTest::newRow("lists removed") << R"(DELETE FROM "ZembrelFindPostings" WHERE token % 3 = 0)";
    QTest::newRow("lists changed") << R"(UPDATE "ZembrelFindPostings" SET n = 1)";
    // The insert is noted as waiting and then the note is deleted. An index that went on answering
    // would miss the new record.
    QTest::newRow("written records forgotten")
        << R"(INSERT INTO "Zembrel" VALUES ('新', '新的字中'); DELETE FROM "ZembrelFindDirty")";
    // The damage flag is cleared after the lists are deleted, so the flag alone cannot decide
    // whether the index is usable.
    QTest::newRow("the damage mark undone")
        << R"(DELETE FROM "ZembrelFindPostings"; UPDATE "ZembrelFindState" SET damaged = 0)";
    // The trigger is absent only while the record is written and is then put back, so comparing
    // the triggers afterwards shows nothing. SQLite's schema cookie changes with each drop and
    // create, and that remains to be seen.
    QTest::newRow("written with the trigger dropped")
        << R"(DROP TRIGGER "ZembrelFindInsert"; INSERT INTO "Zembrel" VALUES ('新', '新的字中');
              CREATE TRIGGER "ZembrelFindInsert" AFTER INSERT ON "Zembrel" BEGIN INSERT OR IGNORE INTO "ZembrelFindDirty" (id) VALUES (new.rowid); END)";
    // The table has no INTEGER PRIMARY KEY, so VACUUM may number its rows afresh: with 3 removed,
    // 4 can become 3 and each later record moves down by one, while stored lists keep the old
    // numbers.
    QTest::newRow("compacted: rowids renumbered")
        << R"(DELETE FROM "Zembrel" WHERE rowid = 3; VACUUM)";
    // With writing set to 1 the guards take the change for the program's own and do not mark
    // damage. Only reading the lists can then show that something is wrong.
    QTest::newRow("lists garbled behind the program's own mark")
        << R"(UPDATE "ZembrelFindState" SET writing = 1;
              UPDATE "ZembrelFindPostings" SET rowids = x'ffffffffffffffffffff80', n = 3;
              UPDATE "ZembrelFindState" SET writing = 0)";
    QTest::newRow("lists out of order behind the program's own mark")
        << R"(UPDATE "ZembrelFindState" SET writing = 1;
              UPDATE "ZembrelFindPostings" SET rowids = x'0a00', n = 2;
              UPDATE "ZembrelFindState" SET writing = 0)";
    // A list shorter than its count is a bitmap; this one holds a rowid too few.
    QTest::newRow("a bitmap garbled behind the program's own mark")
        << R"(UPDATE "ZembrelFindState" SET writing = 1;
              UPDATE "ZembrelFindPostings" SET rowids = x'0201', n = 3;
              UPDATE "ZembrelFindState" SET writing = 0)";
    QTest::newRow("segments forgotten") << R"(DELETE FROM "ZembrelFindSegments")";
    QTest::newRow("a merge's sources forgotten")
        << R"(UPDATE "ZembrelFindSegments" SET tier = 0, target = NULL)";
    QTest::newRow("a segment added")
        << R"(INSERT INTO "ZembrelFindSegments" VALUES (99, 0, NULL, 0))";
    QTest::newRow("the state row doubled")
        << R"(INSERT INTO "ZembrelFindState" SELECT * FROM "ZembrelFindState")";
    // The new trigger has the old name and event but does nothing, so a check that looked only for
    // the names would be satisfied.
    QTest::newRow("a guard trigger changed") << R"(DROP TRIGGER "ZembrelFindGuardDirtyDelete";
              CREATE TRIGGER "ZembrelFindGuardDirtyDelete" AFTER DELETE ON "ZembrelFindDirty" BEGIN SELECT 1; END;
              DELETE FROM "ZembrelFindDirty")";
}

// Damages a folded index, searches, has it rebuilt and searches again. Before the rebuild the
// index may decline but may not give a wrong answer; after it, the index must answer again.
void TestFindIndex::damagedByAnotherToolIsPassedOverAndRebuilt() {
    QFETCH(QString, damage);
    Maker maker;
    CreateRecordFile(path_);
    insertRows(path_, maker, 80);
    // Folding comes first, so that the damage strikes finished lists and not records that are
    // still waiting.
    UpdateFindIndex(path_);
    exec(path_, damage.toStdString());
    try {
        compareWithScan(path_, maker, 200, false);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // After compaction nothing is asked about the state of the index or about a rebuild, only that
    // the searches stay right.
    const bool compacted = damage.contains("VACUUM");
    const bool behindTheMark = QString(QTest::currentDataTag()).contains("behind");
    if (!compacted) {
        // The guards and the schema cookie tell, except for lists garbled
        // behind the mark: those fail to decode (or decode out of order) and
        // the search scans.
        if (!behindTheMark)
            QVERIFY(!InspectFindIndex(path_).usable);
        // For lists changed behind the mark this call may find nothing to do, so its result is not
        // compared. Those cases are forced below by a change made without the mark, after which a
        // rebuild is certain.
        const FindIndexUpdate update = UpdateFindIndex(path_);
        if (!behindTheMark)
            QCOMPARE(update, FindIndexUpdate::Built);
        if (behindTheMark) {
            exec(path_, R"(UPDATE "ZembrelFindPostings" SET n = 0)"); // marks it damaged
            QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::Built);
        }
        QVERIFY(InspectFindIndex(path_).usable);
        QCOMPARE(QString::fromStdString(zembrel::testing::FindIndexDisagreement(path_)), QString());
    }
    try {
        compareWithScan(path_, maker, 200, !compacted);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

void TestFindIndex::aStoppedBuildGoesOn() {
    Maker maker;
    CreateRecordFile(path_);
    insertRows(path_, maker, 100);
    exec(path_, R"(DROP TABLE "ZembrelFindPostings")");
    detail::IndexOptions small;
    small.buildStep = 10;
    int steps = 0;
    // Returning false stops the build. The third call does so, which in steps of 10 leaves 30 of
    // the 100 records done.
    const auto stopEarly = [&](std::int64_t done, std::int64_t total) {
        // QVERIFY contains a plain return, which does not compile in a lambda returning bool; the
        // inner lambda takes it. A failed check is recorded, but the build is not stopped by it.
        [&] { QVERIFY(done <= total); }();
        return ++steps < 3;
    };
    QCOMPARE(detail::UpdateFindIndexWith(path_, stopEarly, small), FindIndexUpdate::Cancelled);
    QVERIFY(!InspectFindIndex(path_).usable);
    // Meanwhile the search scans, and other tools write.
    try {
        compareWithScan(path_, maker, 60, false);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    // The changes touch records on both sides of the stopping point, for instance 1 and 8 already
    // built and 36 and 43 not yet, so going on must also correct what was done before.
    changeRows(path_);
    // Keeps the first progress the second build reports. It stays -1 if the callback is never
    // called, and the check below then fails as well.
    std::int64_t first = -1;
    const auto watch = [&](std::int64_t done, std::int64_t) {
        if (first < 0)
            first = done;
        return true;
    };
    QCOMPARE(detail::UpdateFindIndexWith(path_, watch, small), FindIndexUpdate::Built);
    // A build from the beginning would report 10 first, so a value above 30 proves that the
    // earlier steps were kept.
    QVERIFY2(first > 30, "the build started over"); // it went on after the 30 done
    QVERIFY(InspectFindIndex(path_).usable);
    QCOMPARE(scalar(path_, R"(SELECT count(*) FROM "ZembrelFindDirty")"), 0);
    QCOMPARE(QString::fromStdString(zembrel::testing::FindIndexDisagreement(path_)), QString());
    try {
        compareWithScan(path_, maker, 300, true);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

// Saves go on for ever: each folds its record and does at most one step of a
// merge (its own row, and the eight sources' bucket and the eight buckets they
// become), the merges keep up so that every tier holds few segments, merges
// reach the higher tiers, and the index still finds what the scan finds.
void TestFindIndex::everySaveMergesABoundedPart() {
    Maker maker;
    CreateRecordFile(path_);
    insertRows(path_, maker, 40);
    QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
    // Takes the keys of all posting rows, as pairs of segment and token. The set keeps them
    // sorted, which set_symmetric_difference needs.
    const auto keys = [this] {
        std::set<std::pair<std::int64_t, std::int64_t>> keys;
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, R"(SELECT segment, token FROM "ZembrelFindPostings")", -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            keys.emplace(sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return keys;
    };
    std::set<std::pair<std::int64_t, std::int64_t>> before = keys();
    std::size_t mostChanged = 0;
    std::int64_t mostPerTier = 0;
    for (int save = 0; save < 200; ++save) {
        // Every third save edits one of the first 40 records, the others add one: save 2 edits
        // record 3, save 41 edits record 2.
        if (save % 3 == 2)
            exec(path_, R"(UPDATE "Zembrel" SET "附注" = '改' || "附注" WHERE rowid = )" +
                            std::to_string(1 + save % 40));
        else
            insertRows(path_, maker, 1);
        QVERIFY(detail::FoldFindIndex(path_, 1000));
        const std::set<std::pair<std::int64_t, std::int64_t>> after = keys();
        std::vector<std::pair<std::int64_t, std::int64_t>> changed;
        // Counts the rows that appeared and those that went in this save. A row rewritten under
        // the same key is not counted.
        std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                      std::back_inserter(changed));
        mostChanged = std::max(mostChanged, changed.size());
        // The next save is measured against this state, so the largest figure belongs to a single
        // save and not to a sum.
        before = after;
        mostPerTier = std::max(
            mostPerTier,
            scalar(
                path_,
                R"(SELECT max(n) FROM (SELECT count(*) AS n FROM "ZembrelFindSegments" GROUP BY tier))"));
    }
    QVERIFY2(mostChanged <= 1 + 8 + 8, qPrintable(QString::number(mostChanged)));
    QVERIFY2(mostPerTier <= 2 * 8 + 1, qPrintable(QString::number(mostPerTier)));
    // With eight segments merged into one of the next tier, tier 1 takes 8 folds, tier 2 takes 64
    // and tier 3 would take 512. After 200 saves the highest tier is therefore exactly 2.
    QCOMPARE(scalar(path_, R"(SELECT max(tier) FROM "ZembrelFindSegments")"), 2);
    QVERIFY(InspectFindIndex(path_).usable);
    QCOMPARE(QString::fromStdString(zembrel::testing::FindIndexDisagreement(path_)), QString());
    try {
        QVERIFY(compareWithScan(path_, maker, 300, true) > 150);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
}

void TestFindIndex::aFileMadeElsewhereGetsNothing() {
    // SQLite creates the file here and CreateRecordFile is not called, so the table has the right
    // name and columns but none of the index's tables or triggers.
    exec(path_, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);
                   INSERT INTO "Zembrel" VALUES ('标题', '正文中文'))");
    // The count covers tables, indexes and triggers alike, so an equal number after the update
    // shows that nothing was added.
    const std::int64_t objects = scalar(path_, "SELECT count(*) FROM sqlite_master");
    QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::NotOurs);
    QCOMPARE(scalar(path_, "SELECT count(*) FROM sqlite_master"), objects);
    QVERIFY(!InspectFindIndex(path_).ours);
    // The only record has rowid 1. The search still finds it, by scanning, while the index
    // declines in the check below.
    QCOMPARE(FindRecord(path_, "Zembrel", "中文", SearchFields::Texts, 0).value_or(-1), 1);
    QVERIFY(!detail::FindRecordIndexed(path_, "Zembrel", "中文", SearchFields::Texts, 0, {},
                                       nullptr, detail::DefaultIndexOptions()));
}

void TestFindIndex::aQueryTheIndexCannotNarrowIsScanned_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("scanned");
    // Every record holds 的 and 我们; only a few hold 鑫 or 们的世.
    QTest::newRow("common character") << "的" << true;
    QTest::newRow("common pair") << "我们" << true;
    // The texts hold "in" in small letters, so this piece is common only because searching ignores
    // letter case.
    QTest::newRow("common letters") << "In" << true;
    QTest::newRow("rare character") << "鑫" << false;
    QTest::newRow("rare among common ones") << "们的世" << false;
}

void TestFindIndex::aQueryTheIndexCannotNarrowIsScanned() {
    QFETCH(QString, query);
    QFETCH(bool, scanned);
    CreateRecordFile(path_);
    // The longer text goes to i = 5, 18 and 31, that is records 6, 19 and 32. The rare pieces thus
    // stand in 3 of 40 records and the common ones in all 40.
    for (int i = 0; i < 40; ++i)
        exec(path_, std::string(R"(INSERT INTO "Zembrel" VALUES ('t', ')") +
                        (i % 13 == 5 ? "我们的世界 in 鑫" : "我们的 in") + "')");
    QCOMPARE(UpdateFindIndex(path_), FindIndexUpdate::UpToDate);
    detail::IndexOptions options;
    // The limit lies between the two cases: 3 candidates are within 8 and 40 are not, so the limit
    // decides which queries are left to the scan.
    options.mostCandidates = 8;
    const std::string text = query.toStdString();
    const auto indexed = detail::FindRecordIndexed(path_, "Zembrel", text, SearchFields::Texts, 30,
                                                   {}, nullptr, options);
    QCOMPARE(!indexed, scanned);
    // Whichever way is taken, the program's own search must give the scan's result. Starting after
    // 30 leaves record 32 as the one rare match still ahead.
    const auto found = FindRecord(path_, "Zembrel", text, SearchFields::Texts, 30);
    QCOMPARE(found, detail::FindRecordScan(path_, "Zembrel", text, SearchFields::Texts, 30, {},
                                           kSequential));
    if (indexed)
        QCOMPARE(*indexed, found);
}

// Runs the tests without a GUI application, so no display is needed. The moc output is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFindIndex)
#include "test_find_index.moc"
