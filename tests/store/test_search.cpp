// The text search of the store: the matcher against the plain definition
// (the folded query within the folded text) on tricky texts and on random
// ones, the division of a scan into pieces, and the divided scan against a
// plain sequential one on small files cut into many pieces.
#include "find/find_record.h"
#include "find/matcher.h"
#include "find/scan.h"
#include "store/schema.h"
#include "store/store_error.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

using namespace zembrel::store;
using namespace zembrel::find;
using detail::RowidRange;
using detail::ScanOptions;

// Checks the folding, the matcher, the planning of pieces and the whole scan, each against an
// answer reached another way. QtTest runs a slot once for each row laid down by its partner ending
// in _data, and init gives each run a fresh directory. For the scan, writeFile puts rows into an
// SQLite file, FindRecordScan searches it under several divisions, and sequentialFind works out
// the answer from the same rows in memory. Both reference functions rest on FoldForSearch, so that
// is also tested by itself against written-out results. The types declared here as metatypes
// travel through columns of the test data.
Q_DECLARE_METATYPE(SearchFields)
Q_DECLARE_METATYPE(std::vector<RowidRange>)

namespace {

// SQLite rowids are signed 64-bit numbers, so these two are the ends of the range a search can
// start from or cover. At kMax there is no next rowid: adding one would overflow.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// What a match is: the folded query stands in the folded text.
bool definitionMatches(std::string_view query, std::string_view text) {
    // Both sides are folded whole, in fresh strings, before they are compared. That is slow but
    // leaves no special cases, so a difference from TextMatcher points to how the matcher folds as
    // it goes.
    const std::string q = FoldForSearch(query);
    const std::string t = FoldForSearch(text);
    // memmem finds an empty needle at the start of any text, so the test for an empty query has to
    // come first: here an empty query matches nothing. The lengths are passed along, so a zero
    // byte would not end the comparison early.
    return !q.empty() && ::memmem(t.data(), t.size(), q.data(), q.size()) != nullptr;
}

// Turns bytes into plain ASCII for a failure message. Line breaks and broken UTF-8 would otherwise
// be lost or replaced on the way through QString; a CR shows as %0D, while spaces stay readable.
std::string printable(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .toPercentEncoding(" ")
        .toStdString();
}

// Runs one or more statements and throws SQLite's message if one fails, so that a test does not go
// on with a half-made file.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message and leaves it to the caller to free, so it is copied before
        // sqlite3_free. The pointer can be null, hence the fallback text.
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

// One record, both as writeFile stores it and as sequentialFind reads it. The rowid is given
// rather than assigned by SQLite, so cases can have gaps, negative numbers and any order.
struct Row {
    std::int64_t rowid;
    std::string title;
    std::string text;
};

// A record file with just the record table, holding `rows`.
void writeFile(const std::string& path, const std::vector<Row>& rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open");
    // The BEGIN at the end leaves a transaction open for all the inserts, which the COMMIT below
    // closes. Without it each insert would be a transaction of its own, with its own write to
    // disk.
    exec(db, R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT); BEGIN)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, R"(INSERT INTO "Zembrel" (rowid, "程序名称", "附注") VALUES (?, ?, ?))",
                       -1, &insert, nullptr);
    for (const Row& row : rows) {
        sqlite3_bind_int64(insert, 1, row.rowid);
        // SQLITE_STATIC tells SQLite not to copy the bytes. They belong to `rows`, which outlives
        // the step below; binding a temporary string this way would leave a dangling pointer.
        sqlite3_bind_text(insert, 2, row.title.data(), static_cast<int>(row.title.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, row.text.data(), static_cast<int>(row.text.size()),
                          SQLITE_STATIC);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before new values can be bound to it for
        // the next row.
        sqlite3_reset(insert);
    }
    // The statement has to be finalized before the connection is closed: sqlite3_close refuses
    // with SQLITE_BUSY while one is still open.
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

// The search as it reads: every record in rowid order after `after`, then
// from the first up to `after`; the first that matches and `accept` takes.
std::int64_t sequentialFind(const std::vector<Row>& rows, std::string_view query,
                            SearchFields fields, std::int64_t after,
                            const std::function<bool(std::int64_t)>& accept) {
    // The rows may come in any order, as the list with gaps does, so a copy is sorted by rowid.
    // `order` points into this copy, which must not change from here on.
    std::vector<Row> sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [](const Row& a, const Row& b) { return a.rowid < b.rowid; });
    std::vector<const Row*> order;
    for (const Row& row : sorted)
        if (row.rowid > after)
            order.push_back(&row);
    // The record `after` itself falls into this second part and so comes last of all. With rowids
    // 1 to 50 and `after` 30 the order is 31 to 50, then 1 to 30.
    for (const Row& row : sorted)
        if (row.rowid <= after)
            order.push_back(&row);
    for (const Row* row : order) {
        // Titles are looked at unless the search is for Texts, and texts unless it is for Titles,
        // so Both tries the two. One hit in either is enough.
        const bool hit = (fields != SearchFields::Texts && definitionMatches(query, row->title)) ||
                         (fields != SearchFields::Titles && definitionMatches(query, row->text));
        // `accept` is asked about matching records alone, in search order, and an empty one takes
        // every match. A refused record does not end the search.
        if (hit && (!accept || accept(row->rowid)))
            return row->rowid;
    }
    // -1 stands for no match, as it does in the `found` column and in value_or(-1) below. A case
    // that expects a record should therefore expect another rowid, even where the table has a
    // record -1.
    return -1;
}

} // namespace

// QtTest calls the private slots by name through the meta-object: a slot ending in _data fills the
// table for the slot of the same name without it, and init runs before each row as well as before
// each plain test.
class TestSearch : public QObject {
    Q_OBJECT

private slots:
    void init();

    void foldsAtEveryPlaceOfALongRun_data();
    void foldsAtEveryPlaceOfALongRun();
    void matchesLikeTheDefinition_data();
    void matchesLikeTheDefinition();
    void matchesRandomTextsLikeTheDefinition();

    void plansPieces_data();
    void plansPieces();

    void dividedScanFindsWhatASequentialOneFinds_data();
    void dividedScanFindsWhatASequentialOneFinds();
    void damagedFileThrows();
    void whatAcceptThrowsIsPassedOn();

private:
    // Owns the directory and deletes it with its contents when it is replaced or destroyed, so
    // path_ is of use only as long as this object stays.
    std::unique_ptr<QTemporaryDir> dir_;
    std::string path_;
};

void TestSearch::init() {
    // The assignment destroys the directory of the run before, if there was one. The record file
    // itself is not made here; tests that need one call writeFile with path_.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    path_ = dir_->filePath("records.mdb").toStdString();
}

void TestSearch::foldsAtEveryPlaceOfALongRun_data() {
    QTest::addColumn<QByteArray>("character");
    QTest::addColumn<QByteArray>("folded");
    // Each kind of character that folding changes, the edges of each kind,
    // and characters beside them that it leaves alone.
    QTest::newRow("capital") << QByteArray("A") << QByteArray("a");
    QTest::newRow("last capital") << QByteArray("Z") << QByteArray("z");
    // @ and [ are the bytes directly before A and after Z. A range check that is off by one would
    // change one of them.
    QTest::newRow("before the capitals") << QByteArray("@") << QByteArray("@");
    QTest::newRow("after the capitals") << QByteArray("[") << QByteArray("[");
    // The pair must become a single break. Folding each byte by itself would give two, since a
    // lone CR is a break too.
    QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("\n");
    QTest::newRow("lone CR") << QByteArray("\r") << QByteArray("\n");
    QTest::newRow("Latin-1 capital") << QByteArray("À") << QByteArray("à");
    QTest::newRow("last Latin-1 capital") << QByteArray("Þ") << QByteArray("þ");
    // The sign is U+00D7, in the middle of the capitals U+00C0 to U+00DE that fold by adding 0x20.
    // It has no small form and must be left out of that range.
    QTest::newRow("multiplication sign") << QByteArray("×") << QByteArray("×");
    QTest::newRow("line separator") << QByteArray("\u2028") << QByteArray("\n");
    QTest::newRow("paragraph separator") << QByteArray("\u2029") << QByteArray("\n");
    // A full-width capital changes twice, to ASCII and to a small letter, and three bytes become
    // one. The text after it therefore moves forward in the result.
    QTest::newRow("full-width capital") << QByteArray("Ａ") << QByteArray("a");
    QTest::newRow("last full-width form") << QByteArray("～") << QByteArray("~");
    QTest::newRow("Chinese") << QByteArray("甲") << QByteArray("甲");
}

void TestSearch::foldsAtEveryPlaceOfALongRun() {
    // Texts are looked through a block of bytes at a time, the last block
    // overlapping the one before: a character that folding changes is found
    // at every place of a block, after ASCII and after Chinese, in short
    // texts and long ones, and however near their end.
    QFETCH(QByteArray, character);
    QFETCH(QByteArray, folded);
    // Neither filler is changed by folding, so the expected result can reuse `before` as it is.
    // One filler is a single byte, the other three.
    for (const std::string filler : {"x", "中"}) {
        for (std::size_t place = 0; place <= 33; ++place) {
            // The lengths lie around the block size: 15, 16 and 17 bytes after the character put
            // the end of the text just short of, at and just past a block, and 0 makes the
            // character the last thing in it.
            for (const std::size_t rest : {0, 1, 7, 15, 16, 17, 40}) {
                std::string before;
                // Whole fillers are added until `place` is reached, so the Chinese one can
                // overshoot: place 16 gives 18 bytes. The one-byte filler hits every place from 0
                // to 33 exactly.
                while (before.size() < place)
                    before += filler;
                const std::string after(rest, 'x');
                QCOMPARE(FoldForSearch(before + character.toStdString() + after),
                         before + folded.toStdString() + after);
            }
        }
    }
}

void TestSearch::matchesLikeTheDefinition_data() {
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("match");
    const auto row = [](const char* name, const QByteArray& q, const QByteArray& t, bool m) {
        QTest::newRow(name) << q << t << m;
    };
    const QByteArray pad(40, 'x'); // past the first blocks of sixteen bytes
    // Line breaks.
    row("CR LF where the match starts", "\nab", "x\r\nAB", true);
    row("CR LF ending the match", "a\n", "xA\r\nb", true);
    // The text folds to a, one break, b. A matcher that took the CR as one break and the LF as
    // another would wrongly find two.
    row("LF of a CR LF starts nothing", "\n\n", "a\r\nb", false);
    row("CR LF then LF", "\n\n", "\r\n\n", true);
    row("CR then CR LF", "\n\n", "\r\r\n", true);
    row("lone CR", "a\nb", "A\rB", true);
    row("two CRs are two breaks", "a\nb", "a\r\rb", false);
    // The literals here are split after the last escape because a hex escape takes in every hex
    // digit that follows: \xA8b would be read as one number, not as a byte and the letter b.
    row("LS", "a\nb",
        "a\xE2\x80\xA8"
        "b",
        true);
    row("PS", "a\nb",
        "a\xE2\x80\xA9"
        "b",
        true);
    // U+2026 shares its first two bytes, E2 80, with the two separators, so the third byte has to
    // be looked at before it counts as a break.
    row("other E2 character is no break", "a\nb",
        "a\xE2\x80\xA6"
        "b",
        false);
    row("LS in the query",
        "a\xE2\x80\xA8"
        "b",
        "A\r\nB", true);
    // The first CR, 40 bytes in, is a break followed by x. The search has to give up that start
    // and go on to the CR LF before Q.
    row("break far into the text", "\nq", pad + "\r" + pad + "\r\nQ", true);
    // Full-width and Latin-1 forms.
    row("full-width letters and digits", "z9", "\xEF\xBD\x9A\xEF\xBC\x99", true); // ｚ９
    // Capitals and digits of the full-width forms begin with EF BC, small letters with EF BD, so
    // the row above and this one need both prefixes handled.
    row("full-width capital", "z", "\xEF\xBC\xBA", true);                         // Ｚ
    row("full-width query", "\xEF\xBD\x9A", "Z", true);
    row("full-width punctuation", "\xEF\xBC\x8C", "a,b", true); // ，
    row("U+FF00 stays", "\xEF\xBC\x80", "\xEF\xBC\x80", true);
    // U+FF00 lies one before U+FF01, the first full-width form of an ASCII character, so it must
    // not be turned into ASCII.
    row("U+FF00 is no letter", "@", "\xEF\xBC\x80", false);
    row("full-width overlapping", "ab", "\xEF\xBD\x81\xEF\xBC\xA1\xEF\xBD\x82", true); // ａＡｂ
    row("Latin-1 capital in the text", "\xC3\xA9", "\xC3\x89", true);                  // é É
    row("Latin-1 capital in the query",
        "\xC3\x89"
        "a",
        "x\xC3\xA9"
        "A",
        true);
    row("thorn", "\xC3\xBE", "\xC3\x9E", true);
    row("sharp s stays", "\xC3\x9F", "\xC3\x9F", true);
    // The two signs are C3 97 and C3 B7, which differ by the same 0x20 as a capital and its small
    // letter. Folding the multiplication sign by mistake would make them match.
    row("multiplication sign stays", "\xC3\x97", "\xC3\xB7", false);
    // Starts that fail before one that succeeds.
    row("overlapping starts", "aab", "aaab", true);
    row("repeated halves", "abab", "abaabab", true);
    row("many wrong starts", "zq",
        pad + "zZzZ\xEF\xBD\x9A"
              "Q",
        true);
    row("wrong starts only", "zq",
        pad + "zZzZ\xEF\xBD\x9A"
              "x",
        false);
    // The A is byte 15, the last of the first sixteen, and the B is byte 16, the first of the
    // next, so the match lies across two blocks.
    row("match at a block's edge", "ab", QByteArray(15, 'x') + "AB" + pad, true);
    row("match at the very end", "ab", pad + "aB", true);
    row("match in a later block", "zq", pad + pad + pad + "xZQ" + pad, true);
    row("break in a later block", "\nq", pad + pad + pad + "x\r\nq" + pad, true);
    row("lone CR, far in", "a\nb", pad + "A\rB" + pad, true);
    row("lone CR then LF, far in", "\n\n", pad + "\r\r\n" + pad, true);
    row("CR LF then other, far in", "\nb", pad + "\r\na\rc\nd" + pad, false);
    row("full-width second letter, far in", "abc",
        pad +
            "a\xEF\xBC\xA2"
            "C" +
            pad,
        true);
    row("CR LF second, far in", "a\nb", pad + "A\r\nB" + pad, true);
    row("LF second, far in", "a\nb", pad + "xa\nb" + pad, true);
    row("third letter differs, far in", "abc",
        pad +
            "abd ab\xEF\xBC\xA2"
            "d" +
            pad,
        false);
    row("full-width, far in", "zq", pad + "\xEF\xBC\xBA\xEF\xBD\x91" + pad, true);
    // The second Chinese character differs from the first in its last byte alone, AD against AE.
    // The first one is right but is not followed by a, and the second, which is, must not pass for
    // it.
    row("Chinese start, far in",
        "\xE4\xB8\xAD"
        "a",
        pad +
            "\xE4\xB8\xAD\xE4\xB8\xAE"
            "A" +
            pad,
        false);
    row("cut off at the end", "abc", pad + "aB", false);
    // Chinese before, within and after.
    row("Chinese then Latin",
        "\xE4\xB8\xAD"
        "a",
        "\xE4\xB8\xAD\xE4\xB8\xAD"
        "A",
        true); // 中a
    row("Chinese then Latin, apart",
        "\xE4\xB8\xAD"
        "a",
        "\xE4\xB8\xAD a", false);
    row("Chinese then a break", "\xE4\xB8\xAD\n", "\xE4\xB8\xAD\r\n", true);
    row("Latin then Chinese", "a\xE4\xB8\xAD", "xA\xE4\xB8\xAD", true);
    row("Latin then Chinese, elsewhere", "a\xE4\xB8\xAD",
        "\xE4\xB8\xAD"
        "a",
        false);
    row("Chinese only", "\xE4\xB8\xAD\xE6\x96\x87", pad + "\xE4\xB8\xAD\xE6\x96\x87", true);
    // Lengths.
    row("query longer than the text", "abc", "ab", false);
    // The query has six bytes and the text two, yet both fold to ab. Lengths can be compared only
    // after the query is folded.
    row("full-width query longer than the text", "\xEF\xBD\x81\xEF\xBD\x82", "AB", true);
    // The opposite case: nine bytes of text fold to three, fewer than the four of the query. The
    // raw length suggests room for a match that is not there.
    row("folded text shorter than the query", "abcd", "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3",
        false);
    // Bytes that are not UTF-8.
    row("lone continuation byte in the text", "a",
        "\x80"
        "A",
        true);
    // EF BC followed by A is no full-width form. The broken bytes must not swallow the A, which
    // still folds to a.
    row("cut-off character in the text", "a",
        "\xEF\xBC"
        "A",
        true);
    row("cut-off character in both",
        "\xEF\xBC"
        "a",
        "x\xEF\xBC"
        "A",
        true);
    // A query of more than three characters is first looked for by its end.
    row("end only in folded form", "int mainq", pad + "int main int main INT MAIN\xEF\xBC\xB1",
        true); // Ｑ
    row("beginning everywhere, end nowhere", "int mainq", pad + "int main int main int mainx",
        false);
    // Both halves of the query occur in the text, but the q follows "in" after a comma. Finding
    // the end is not enough; the bytes before it have to be compared too.
    row("end, but not after the beginning", "int mainq", "int main, inq", false);
    row("end across a CR LF", "ab\nc", "xAB\r\nC", true);
    row("end in a Latin-1 capital", "abc\xC3\xA9", "ABC\xC3\x89", true);
    row("cut-off lead byte", "\xC3", "x\xC3", true);
    row("lead byte of a folded letter", "\xC3", "\xC3\x80", true);
    // The text is C3 80 and holds no byte A0, but it folds to C3 A0. A query may be a mere part of
    // a character, so a search of the raw bytes alone would miss this.
    row("continuation byte of a folded letter", "\xA0", "\xC3\x80", true);
    row("continuation byte, unfolded", "\xA0", "\xC3\xA0", true);
    row("continuation byte, absent", "\xA1", "\xC3\x80", false);
}

void TestSearch::matchesLikeTheDefinition() {
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, text);
    QFETCH(bool, match);
    const std::string_view q(query.constData(), static_cast<std::size_t>(query.size()));
    const std::string_view t(text.constData(), static_cast<std::size_t>(text.size()));
    // The reference is held against the written-out answer first. If this line fails, the
    // expectation or the folding is in question; if just the next one fails, it is the matcher.
    QCOMPARE(definitionMatches(q, t), match);
    QCOMPARE(TextMatcher(q).matches(t), match);
}

// Pieces are joined blindly, so broken ones can complete each other: C3 and then 80 is a Latin-1
// capital, E2 80 and then A9 a paragraph separator, and CR and then LF a single break. This
// reaches joins that the written rows do not list.
void TestSearch::matchesRandomTextsLikeTheDefinition() {
    // Pieces that folding treats specially, broken ones among them.
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "b",
                                             "z",
                                             "Z",
                                             " ",
                                             ",",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "\xE2\x80\xA8",
                                             "\xE2\x80",
                                             "\xC3\x89",
                                             "\xC3\xA9",
                                             "\xC3\x97",
                                             "\xC3",
                                             "\x80",
                                             "\xA9",
                                             "\xEF\xBC\xA1",
                                             "\xEF\xBD\x81",
                                             "\xEF\xBC\x8C",
                                             "\xEF\xBC",
                                             "\xEF\xBC\x80",
                                             "\xE4\xB8\xAD",
                                             "\xE6\x96\x87"};
    // The seed is fixed and the numbers are reduced with % rather than by a library distribution,
    // whose results may differ between implementations. A failure thus comes back on the next run.
    std::mt19937 random(20261222);
    // Joins between 1 and `most` pieces: n starts at 0 to most - 1 and the loop still runs at 0,
    // so the result is never empty.
    const auto make = [&](int most) {
        std::string s;
        for (int n = static_cast<int>(random() % static_cast<unsigned>(most)); n >= 0; --n)
            s += pieces[random() % pieces.size()];
        return s;
    };
    for (int i = 0; i < 30000; ++i) {
        // Short queries match often enough to test hits, and longer ones test starts that fail
        // late. Every tenth text may have 60 pieces, so that it runs over many blocks.
        const std::string query = make(i % 2 == 0 ? 4 : 8);
        const std::string text = make(i % 10 == 0 ? 60 : 12);
        if (TextMatcher(query).matches(text) != definitionMatches(query, text))
            QFAIL(qPrintable(
                QString::fromStdString("query " + printable(query) + " text " + printable(text))));
    }
}

void TestSearch::plansPieces_data() {
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<unsigned>("segments");
    // The fewest rowids a piece should span. The column is signed like the others and is converted
    // to unsigned when the planner is called.
    QTest::addColumn<qint64>("shortest");
    QTest::addColumn<std::vector<RowidRange>>("pieces");
    // Start 30 splits the table into 31 to 50 and 1 to 30. Of 4 pieces, 20 of 50 rowids earn 1.6
    // and 30 of 50 earn 2.4, so each stretch gets 2. The pieces stand in search order, not in
    // rowid order.
    QTest::newRow("wraps, shares by span")
        << qint64(1) << qint64(50) << qint64(30) << 4u << qint64(1)
        << std::vector<RowidRange>{{31, 40}, {41, 50}, {1, 15}, {16, 30}};
    QTest::newRow("from the start") << qint64(1) << qint64(8) << qint64(0) << 2u << qint64(1)
                                    << std::vector<RowidRange>{{1, 4}, {5, 8}};
    // With `after` at the greatest rowid there is no stretch behind it, and after + 1 must not be
    // computed. The plan is the same as from the start.
    QTest::newRow("after the end") << qint64(1) << qint64(8) << kMax << 2u << qint64(1)
                                   << std::vector<RowidRange>{{1, 4}, {5, 8}};
    QTest::newRow("after the last record") << qint64(1) << qint64(8) << qint64(8) << 3u << qint64(1)
                                           << std::vector<RowidRange>{{1, 2}, {3, 5}, {6, 8}};
    // Rowid 100 alone earns far less than one piece but still gets one, while 1 to 99 earns nearly
    // four. The result is five pieces although four were asked for.
    QTest::newRow("each stretch has a piece")
        << qint64(1) << qint64(100) << qint64(99) << 4u << qint64(1)
        << std::vector<RowidRange>{{100, 100}, {1, 24}, {25, 49}, {50, 74}, {75, 99}};
    QTest::newRow("more pieces than rowids")
        << qint64(5) << qint64(7) << qint64(0) << 8u << qint64(1)
        << std::vector<RowidRange>{{5, 5}, {6, 6}, {7, 7}};
    QTest::newRow("small table is one piece") << qint64(1) << qint64(50) << qint64(0) << 60u
                                              << qint64(1024) << std::vector<RowidRange>{{1, 50}};
    // 100 rowids hold three pieces of at least 30, so three are made rather than 60. The cuts at
    // 33 and 66 are 100/3 and 200/3 rounded down.
    QTest::newRow("pieces no shorter than asked")
        << qint64(1) << qint64(100) << qint64(0) << 60u << qint64(30)
        << std::vector<RowidRange>{{1, 33}, {34, 66}, {67, 100}};
    QTest::newRow("negative rowids") << qint64(-10) << qint64(9) << qint64(-1) << 2u << qint64(1)
                                     << std::vector<RowidRange>{{0, 9}, {-10, -1}};
    // The whole range holds 2^64 rowids, one more than an unsigned 64-bit number can count, so the
    // span has to be worked out without that sum.
    QTest::newRow("every rowid") << kMin << kMax << kMax << 2u << qint64(1)
                                 << std::vector<RowidRange>{{kMin, -2}, {-1, kMax}};
    QTest::newRow("every rowid, wrapping") << kMin << kMax << qint64(0) << 2u << qint64(1)
                                           << std::vector<RowidRange>{{1, kMax}, {kMin, 0}};
    QTest::newRow("one record") << qint64(7) << qint64(7) << qint64(7) << 4u << qint64(1)
                                << std::vector<RowidRange>{{7, 7}};
}

void TestSearch::plansPieces() {
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(qint64, after);
    QFETCH(unsigned, segments);
    QFETCH(qint64, shortest);
    QFETCH(std::vector<RowidRange>, pieces);
    const auto planned =
        detail::PlanSegments(first, last, after, segments, static_cast<std::uint64_t>(shortest));
    // On a mismatch the planned pieces are written out, as in [31, 40] [41, 50], so the message
    // shows where the cuts fell.
    if (planned != pieces) {
        QString shown;
        for (const RowidRange& r : planned)
            shown += QStringLiteral("[%1, %2] ").arg(r.first).arg(r.last);
        QFAIL(qPrintable(shown));
    }
}

// Each row names which records hold the query and which are refused, and the rowid that must come
// out. In "refused ones passed over" the search starts after 20, passes 25, 26 and 40 because they
// are refused, wraps, and finds 3.
void TestSearch::dividedScanFindsWhatASequentialOneFinds_data() {
    QTest::addColumn<QList<qint64>>("rowids");
    QTest::addColumn<QList<qint64>>("textHits");  // texts holding the query
    QTest::addColumn<QList<qint64>>("titleHits"); // titles holding it
    QTest::addColumn<QList<qint64>>("refused");   // records accept does not take
    QTest::addColumn<SearchFields>("fields");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<qint64>("found");
    QList<qint64> fifty;
    for (qint64 i = 1; i <= 50; ++i)
        fifty << i;
    // Every fifth entry lies far out, at i * 1000003, and the four after it lie near (i / 5) *
    // 1000003. The list is thus out of order, 5000015 standing before 1000009, and pieces cut
    // evenly by rowid can hold no record at all.
    QList<qint64> gaps; // clusters far apart
    for (qint64 i = 0; i < 50; ++i)
        gaps << (i % 5 == 0 ? i * 1000003 : (i / 5) * 1000003 + i);
    QList<qint64> signedIds;
    for (qint64 i = -20; i < 30; ++i)
        signedIds << i;
    QList<qint64> late;
    for (qint64 i = 100; i < 150; ++i)
        late << i;
    const auto texts = SearchFields::Texts;
    // Returns a pointer because a lambda's deduced return type drops the reference that newRow
    // gives, and the test data object cannot be copied.
    const auto row = [](const char* name) { return &QTest::newRow(name); };
    *row("wraps around") << fifty << QList<qint64>{5} << QList<qint64>{} << QList<qint64>{} << texts
                         << qint64(30) << qint64(5);
    *row("in the first piece") << fifty << QList<qint64>{32, 45} << QList<qint64>{}
                               << QList<qint64>{} << texts << qint64(30) << qint64(32);
    *row("in the last piece: the start record")
        << fifty << QList<qint64>{30} << QList<qint64>{} << QList<qint64>{} << texts << qint64(30)
        << qint64(30);
    *row("earliest of several wins") << fifty << QList<qint64>{3, 12, 25, 40, 49} << QList<qint64>{}
                                     << QList<qint64>{} << texts << qint64(20) << qint64(25);
    *row("earliest after the wrap") << fifty << QList<qint64>{3, 12} << QList<qint64>{}
                                    << QList<qint64>{} << texts << qint64(20) << qint64(3);
    *row("refused ones passed over")
        << fifty << QList<qint64>{3, 25, 26, 40} << QList<qint64>{} << QList<qint64>{25, 26, 40}
        << texts << qint64(20) << qint64(3);
    *row("all refused") << fifty << QList<qint64>{25} << QList<qint64>{} << QList<qint64>{25}
                        << texts << qint64(20) << qint64(-1);
    *row("no match") << fifty << QList<qint64>{} << QList<qint64>{} << QList<qint64>{} << texts
                     << qint64(20) << qint64(-1);
    *row("after beyond the last") << fifty << QList<qint64>{7, 20} << QList<qint64>{}
                                  << QList<qint64>{} << texts << qint64(1000) << qint64(7);
    *row("after the greatest rowid") << fifty << QList<qint64>{50, 7} << QList<qint64>{}
                                     << QList<qint64>{} << texts << kMax << qint64(7);
    *row("after before the first") << late << QList<qint64>{120, 140} << QList<qint64>{}
                                   << QList<qint64>{} << texts << qint64(5) << qint64(120);
    *row("gaps between rowids") << gaps << QList<qint64>{gaps[3], gaps[31], gaps[47]}
                                << QList<qint64>{} << QList<qint64>{} << texts << gaps[31]
                                << gaps[47];
    *row("gaps, wrapping") << gaps << QList<qint64>{gaps[3], gaps[31]} << QList<qint64>{}
                           << QList<qint64>{} << texts << gaps[40] << gaps[3];
    *row("negative rowids") << signedIds << QList<qint64>{-5, 10} << QList<qint64>{}
                            << QList<qint64>{} << texts << qint64(15) << qint64(-5);
    *row("empty table") << QList<qint64>{} << QList<qint64>{} << QList<qint64>{} << QList<qint64>{}
                        << texts << qint64(0) << qint64(-1);
    *row("one record") << QList<qint64>{7} << QList<qint64>{7} << QList<qint64>{} << QList<qint64>{}
                       << texts << qint64(7) << qint64(7);
    *row("titles are not texts") << fifty << QList<qint64>{40} << QList<qint64>{10}
                                 << QList<qint64>{} << texts << qint64(5) << qint64(40);
    *row("titles only") << fifty << QList<qint64>{8} << QList<qint64>{40} << QList<qint64>{}
                        << SearchFields::Titles << qint64(5) << qint64(40);
    *row("both fields") << fifty << QList<qint64>{40} << QList<qint64>{10} << QList<qint64>{}
                        << SearchFields::Both << qint64(5) << qint64(10);
}

void TestSearch::dividedScanFindsWhatASequentialOneFinds() {
    QFETCH(QList<qint64>, rowids);
    QFETCH(QList<qint64>, textHits);
    QFETCH(QList<qint64>, titleHits);
    QFETCH(QList<qint64>, refused);
    QFETCH(SearchFields, fields);
    QFETCH(qint64, after);
    QFETCH(qint64, found);
    // The query folds: the texts are read through the folding matcher.
    const std::string query = "目标\nAb";
    std::vector<Row> rows;
    for (qint64 id : rowids) {
        const std::string n = std::to_string(id);
        // Every text has a line break and ordinary words even without a hit, so records that do
        // not match still give the folding something to do.
        rows.push_back({id, textHits.contains(id) ? "标题" : "标题" + n,
                        "正文\r\n" + n + "号 filler text\r\n"});
        // The stored form has CR LF and aB where the query has LF and Ab. The two agree only once
        // both are folded.
        if (textHits.contains(id))
            rows.back().text += "又目标\r\naB!";
        if (titleHits.contains(id))
            rows.back().title += "目标\r\nab";
    }
    writeFile(path_, rows);
    // The window's accept may only run on its own thread.
    const std::thread::id caller = std::this_thread::get_id();
    // Set from whichever thread calls `accept`, hence atomic. It is a flag checked at the end
    // because QVERIFY leaves its function with a plain return, which does not fit a lambda
    // returning bool.
    std::atomic<bool> elsewhere = false;
    const auto accept = [&](std::int64_t rowid) {
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
        return !refused.contains(rowid);
    };
    // Checks the written answer against the plain scan before any divided one runs, so a mistake
    // in a row shows up here and not as a fault of the threads.
    QCOMPARE(sequentialFind(rows, query, fields, after, accept), found);
    // The divisions run from a single piece to far more than the fifty records most cases have, so
    // pieces of one record and pieces without any both occur.
    const std::vector<ScanOptions> divisions = {{1, 1, 1}, {1, 4, 1},  {4, 4, 1},
                                                {3, 7, 1}, {8, 50, 1}, {16, 200, 1}};
    for (const ScanOptions& division : divisions) {
        const auto result =
            detail::FindRecordScan(path_, "Zembrel", query, fields, after, accept, division);
        QVERIFY2(result.value_or(-1) == found,
                 qPrintable(QStringLiteral("%1 threads, %2 pieces: %3")
                                .arg(division.threads)
                                .arg(division.segments)
                                .arg(result.value_or(-1))));
    }
    // The same search through the plain entry point, where no division is given.
    QCOMPARE(FindRecord(path_, "Zembrel", query, fields, after, accept).value_or(-1), found);
    QVERIFY(!elsewhere);
}

void TestSearch::damagedFileThrows() {
    std::vector<Row> rows;
    // About 600 KB of text, so the table spreads over many pages and the one in the middle belongs
    // to its records rather than to the schema at the front.
    for (std::int64_t id = 1; id <= 300; ++id)
        rows.push_back({id, "标题", std::string(2000, 'x')});
    writeFile(path_, rows);
    {
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Dividing first and multiplying after rounds down to the start of a page: of 151 pages,
        // the one at 75 * kPageSize is overwritten. The block closes the file before it is
        // scanned.
        QVERIFY(file.seek((file.size() / kPageSize / 2) * kPageSize)); // a page in the middle
        file.write(QByteArray(kPageSize, '\x77'));
    }
    // The query stands in no record, so no early hit can end the scan before the damaged page. The
    // divided run also checks that an error met in one of many pieces reaches the caller as a
    // StoreError.
    for (const ScanOptions& division : {ScanOptions{1, 1, 1}, ScanOptions{4, 16, 1}}) {
        try {
            detail::FindRecordScan(path_, "Zembrel", "无", SearchFields::Both, 0, {}, division);
            QFAIL("a damaged file was scanned");
        } catch (const StoreError& e) {
            QCOMPARE(e.code(), SQLITE_CORRUPT);
        }
    }
}

void TestSearch::whatAcceptThrowsIsPassedOn() {
    std::vector<Row> rows;
    for (std::int64_t id = 1; id <= 50; ++id)
        rows.push_back({id, "标题", "目标"});
    writeFile(path_, rows);
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit a function returning bool.
    const auto refuse = [](std::int64_t) -> bool { throw std::logic_error("refused"); };
    try {
        // Every record matches, so `accept` is called and throws while the scan is divided. The
        // exception has to come out of the call with its own type and not as a missing result.
        detail::FindRecordScan(path_, "Zembrel", "目标", SearchFields::Texts, 0, refuse,
                               ScanOptions{4, 8, 1});
        QFAIL("nothing was thrown");
    } catch (const std::logic_error& e) {
        // Comparing the message shows that this is the very exception thrown by `refuse` and not
        // some other logic_error.
        QCOMPARE(std::string(e.what()), std::string("refused"));
    }
}

// Supplies a main with no GUI application, so the tests run without a display. The moc file
// included after it is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSearch)
#include "test_search.moc"
