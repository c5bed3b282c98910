// Finding text: the folding matcher from tables (the store's UTF-8 form and the
// window's QString form must agree), the store's wrapping scan, and the find
// window and its menu items on a temporary record file with platform fakes.
#include "find/find_record.h"
#include "find/index.h"
#include "find/matcher.h"
#include "main_window/find_index_keeper.h"
#include "main_window/text_pane.h"
#include "main_window/text_search.h"
#include "main_window/title_list_model.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "tests/support/find_checks.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <memory>

#include <sqlite3.h>

using namespace zembrel;
using find::SearchFields;
using main_window::MainWindow;

Q_DECLARE_METATYPE(find::SearchFields)

namespace {

const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;

} // namespace

// Each test builds its own record file with makeFile(), opens the window on it, drives it by menu
// action, button or key, and reads the outcome from the list row, the marked text and the platform
// fakes. QtTest runs init() and cleanup() around each test function and again around each data
// row, so no row sees another's file or messages. A slot named with the suffix _data feeds the
// slot of the same name without it; rename both together.
class TestFind : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // The seed record, then these records: {title, text}.
    void makeFile(const QList<QStringList>& records) {
        // CreateRecordFile() already puts the seed record in, so the records given here land one
        // row lower than their place in the list: records[0] is row 1. The expected rows
        // throughout the tests count on that. Each entry needs both a title and a text, since r[0]
        // and r[1] are read unconditionally.
        store::CreateRecordFile(path_);
        for (const QStringList& r : records)
            store::AddRecord(path_, kTable, r[0].toStdString(), r[1].toStdString());
    }
    // Looked up by object name on each call, so the result is null once the window is gone.
    // Closing discards the window a little later, through the event loop, which is why tests wait
    // with QTRY_VERIFY(!findWindow()) and do not keep the pointer past a close.
    QWidget* findWindow() const { return w_->findChild<QWidget*>("frmFind"); }
    // Goes straight through findWindow(), as findButton() does, so both may be called only while
    // the find window exists.
    QPlainTextEdit* query() const { return findWindow()->findChild<QPlainTextEdit*>("txtFind"); }
    QPushButton* findButton() const { return findWindow()->findChild<QPushButton*>("cmdFindNext"); }
    // QTextCursor::selectedText() gives U+2029 where the text has a line break, so an expected
    // mark that spans lines must be written with that character and not with \n.
    QString marked() const { return text1()->textCursor().selectedText(); }
    // Opens the find window, types the query, chooses where and searches.
    void search(const QString& text, int where = 2) {
        // `where` picks the radio button: 0 looks in titles, 1 in texts, 2 in both.
        trigger("MNUCZ");
        // A QVERIFY that fails in this helper marks the test as failed but returns from the helper
        // only; the calling test runs on.
        QVERIFY(findWindow());
        query()->setPlainText(text);
        findWindow()->findChild<QRadioButton*>(QStringLiteral("optWhere_%1").arg(where))->click();
        findButton()->click();
        // Checks on the list row or the messages belong after this wait, when the outcome of the
        // search is in.
        QVERIFY(settle());
    }

private slots:
    void init();
    void cleanup();

    void matching_data();
    void matching();
    void occurrence_data();
    void occurrence();
    void titleRowWraps_data();
    void titleRowWraps();
    void storeScanWraps();

    void findSelects_data();
    void findSelects();
    void titleSearchFollowsTheListsChanges_data();
    void titleSearchFollowsTheListsChanges();
    void noMatch();
    void onlyMatchIsTheSelectedRecord_data();
    void onlyMatchIsTheSelectedRecord();
    void marksAcrossThePiecesOfALongLine();
    void findAgain();
    void findPrevious_data();
    void findPrevious();
    void findWindowKeys();
    void findWindowIsSingle();
    void menuStates();
    void shortcuts_data();
    void shortcuts();
    void indexBuiltBesideTheWindow();
};

void TestFind::init() {
    setUpWindowFixture();
}

void TestFind::cleanup() {
    tearDownWindowFixture();
}

void TestFind::matching_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("match");
    // Each row is one query, one text and whether they match; matching() puts the same row to the
    // UTF-8 matcher and to the QString one, so a row added here tests both.
    const auto row = [](const char* name, const QString& q, const QString& t, bool m) {
        QTest::newRow(name) << q << t << m;
    };
    row("one Chinese character", "库", "程序库说明", true);
    row("Chinese, absent", "书", "程序库说明", false);
    row("mixed case", "sqLite", "uses SQLITE here", true);
    row("case of Latin-1 letters", "école", "ÉCOLE", true);
    // × is U+00D7 and ÷ is U+00F7, 0x20 apart just like a capital and its small letter in Latin-1.
    // Folding that whole range by adding 0x20 would make these two equal; this row keeps them
    // apart.
    row("multiplication sign is no letter", "×", "÷", false);
    // Full-width forms lie 0xFEE0 above their ASCII counterparts: ２ is U+FF12, and U+FF12 less
    // 0xFEE0 is 0x32, the digit 2. The folding must work on either side, so the next row has the
    // wide digits in the query instead.
    row("full-width digits in the text", "2024", "第２０２４年", true);
    row("full-width digits in the query", "２０２４", "year 2024", true);
    row("full-width capitals", "ｑｔ", "ＱＴ and Qt", true);
    row("full-width letters, other word", "ｑｔ", "QX", false);
    // The characters % and _ are wildcards to SQL LIKE, and * is one to GLOB. These rows hold them
    // to their plain meaning, each with one text that contains the character and one that only a
    // wildcard would match.
    row("percent is plain", "50%", "rate 50% off", true);
    row("percent is no wildcard", "5%f", "5 off", false);
    row("underscore is plain", "a_b", "a_b", true);
    row("underscore is no wildcard", "a_b", "axb", false);
    row("quote", "it's", "IT'S here", true);
    row("star is no wildcard", "a*", "abc", false);
    row("star is plain", "a*", "xa*y", true);
    row("backslash", "c:\\x", "C:\\X", true);
    row("brackets", "[ab]", "a", false);
    // A \n in the query stands for a whole line break, whether the text has CR LF or a lone LF
    // there, but never for a space.
    row("line break matches CR LF", "一行\n二行", "一行\r\n二行", true);
    row("line break matches a lone LF", "a\nb", "a\nb", true);
    row("line break is no space", "a\nb", "a b", false);
    row("CR LF in the query", "a\r\nb", "A\r\nB", true);
    row("Chinese and Latin, case folded", "库Ab", "程序库aB说明", true);
    row("Chinese and Latin, apart", "库Ab", "程序库 aB", false);
    row("Chinese and full-width digit", "第2章", "第２章", true);
    row("Chinese only, apart", "程序说明", "程序库说明", false);
    row("longer than the text", "程序库说明书", "程序库说明", false);
    // An empty query is found nowhere, not at position 0, so FindOccurrence() has to give a
    // negative start for it as well.
    row("empty query matches nothing", "", "abc", false);
    // The ideographic space U+3000 and the comma 、 (U+3001, last row) lie outside the block of
    // full-width ASCII forms, so neither folds to its ASCII look-alike. The full-width ！ is U+FF01
    // and does fold, to 0x21.
    row("full-width space stays", QString::fromUtf8("a\u3000b"), "a b", false);
    row("full-width punctuation", "！", "!", true);
    row("ideographic comma stays", "、", ",", false);
}

void TestFind::matching() {
    QFETCH(QString, query);
    QFETCH(QString, text);
    QFETCH(bool, match);
    // The store's matcher on UTF-8 ...
    const find::TextMatcher matcher(main_window::NormalizeQuery(query).toStdString());
    QCOMPARE(matcher.matches(text.toStdString()), match);
    // ... and the window's on the shown text agree.
    QString shown = text;
    // The text pane holds line breaks as \n where the store has CR LF. The window's search is
    // tried on both forms and must give the store's answer each time.
    shown.replace("\r\n", "\n");
    QCOMPARE(main_window::FindOccurrence(shown, main_window::NormalizeQuery(query)).start >= 0,
             match);
    QCOMPARE(main_window::FindOccurrence(text, main_window::NormalizeQuery(query)).start >= 0,
             match);
}

void TestFind::occurrence_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    // Start and length count UTF-16 units of the text as given, not of the query, because the
    // window uses them to mark the text.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::newRow("first of two") << "ab库cd库"
                                  << "库" << 2 << 1;
    QTest::newRow("folded") << "xxＡＢc"
                            << "abC" << 2 << 3;
    // The match runs over b, CR, LF and c, so it is 4 long from position 1 although the query has
    // only 3 characters.
    QTest::newRow("across CR LF") << "ab\r\ncd"
                                  << "b\nc" << 1 << 4;
    QTest::newRow("ending on CR LF") << "ab\r\ncd"
                                     << "b\n"
                                     << 1 << 3;
    // Both CR LF pairs count as two units each: a is 0, the first pair 1 and 2, b is 3, the second
    // pair 4 and 5, which puts c at 6.
    QTest::newRow("after CR LF") << "a\r\nb\r\nc"
                                 << "c" << 6 << 1;
    QTest::newRow("absent") << "abc"
                            << "d" << -1 << 0;
}

void TestFind::occurrence() {
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(int, start);
    QFETCH(int, length);
    // The query goes in as written, without NormalizeQuery(), so the row with "abC" shows that
    // FindOccurrence() folds case in the query itself.
    QCOMPARE(main_window::FindOccurrence(text, query), (main_window::Occurrence{start, length}));
}

void TestFind::titleRowWraps_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("row");
    // Titles: 0 甲a, 1 乙, 2 甲b, 3 丙
    QTest::newRow("forward from the selected") << 0 << "甲" << 2;
    QTest::newRow("wraps around the end") << 2 << "甲" << 0;
    QTest::newRow("nothing selected starts at the first") << -1 << "甲" << 0;
    // The scan starts on the row after the selected one and comes to the selected row last: from 1
    // it visits 2, 3, 0 and then 1. So a lone match on the selected row is still reported as a row
    // and not as -1.
    QTest::newRow("only the selected one matches") << 1 << "乙" << 1;
    QTest::newRow("no match") << 1 << "丁" << -1;
    QTest::newRow("last selected wraps to the first") << 3 << "a" << 0;
}

void TestFind::titleRowWraps() {
    QFETCH(int, selected);
    QFETCH(QString, query);
    QFETCH(int, row);
    const std::vector<std::string> titles = {"甲a", "乙", "甲b", "丙"};
    const find::TextMatcher matcher(query.toStdString());
    // The 4 is the number of titles and has to follow that list. The callback hands out views into
    // `titles`, which must outlive the call.
    QCOMPARE(
        testing::FindTitleRow(
            4, selected, [&](int r) -> std::string_view { return titles[size_t(r)]; }, matcher),
        row);
}

void TestFind::storeScanWraps() {
    makeFile({{"甲", "红色"}, {"乙", "蓝色"}, {"红", "绿色"}, {"丁", "红色"}});
    const auto rows = store::LoadTitles(path_, kTable);
    // Ordinal 0 is the seed record, so id(1) to id(4) are the four records made above, in order.
    // Rowids are looked up, not assumed; at() throws if the file holds fewer records than
    // expected.
    const auto id = [&](int ordinal) { return rows.at(size_t(ordinal)).rowid; };
    // Turns "nothing found" into -1 so that each case fits on one line. `after` is the rowid the
    // scan starts behind.
    const auto find = [&](const char* q, SearchFields f, std::int64_t after) {
        return find::FindRecord(path_, kTable, q, f, after).value_or(-1);
    };
    // After record 1 come 蓝色 and 绿色, then 红色 in record 4. Searching both fields from the same
    // start stops earlier, at record 3, whose title is 红.
    QCOMPARE(find("红", SearchFields::Texts, id(1)), id(4));
    QCOMPARE(find("红", SearchFields::Texts, id(4)), id(1));
    QCOMPARE(find("红", SearchFields::Both, id(1)), id(3));
    QCOMPARE(find("红", SearchFields::Titles, id(3)), id(3)); // the start record comes last
    QCOMPARE(find("紫", SearchFields::Both, id(2)), -1);
    QCOMPARE(find("", SearchFields::Both, id(2)), -1);
    // Records the caller does not take are passed over.
    const auto notFour = [&](std::int64_t rowid) { return rowid != id(4); };
    // With record 4 refused, the scan goes on past the end and round to record 1, the very one it
    // started behind.
    QCOMPARE(find::FindRecord(path_, kTable, "红", SearchFields::Texts, id(1), notFour).value(),
             id(1));
    // A record that another tool wrote is found too.
    sqlite3* db = nullptr;
    // The row goes in by plain SQL, past store::AddRecord(), and the connection is closed before
    // the search. SQLite gives it the highest rowid plus one, hence id(4) + 1. Its wide capitals
    // also need folding to match "zem".
    QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, R"(INSERT INTO "Zembrel" VALUES ('外', 'ＺＥＭ'))", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(find("zem", SearchFields::Texts, id(0)), id(4) + 1);
    bool refused = false;
    try {
        // A table name other than the store's must raise StoreError. An exception of another type
        // is not caught here and fails the test.
        find::FindRecord(path_, "other", "x", SearchFields::Both, 0);
    } catch (const store::StoreError&) {
        refused = true;
    }
    QVERIFY(refused);
}

void TestFind::findSelects_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("mark");
    // Records: 0 seed, 1 苹果 "红色的果子\r\nSize 2", 2 红枣 "干果", 3 香蕉 "黄色\r\nsize ３"
    QTest::newRow("text, one character") << 0 << "黄" << 2 << 3 << "黄";
    QTest::newRow("title or text, first in order") << 0 << "红" << 2 << 1 << "红";
    // 苹果 has 红 only in its text, so a search of titles passes it and stops at 红枣. That record's
    // text, 干果, has no 红, so nothing is marked.
    QTest::newRow("titles only skips texts") << 0 << "红" << 0 << 2 << "";
    QTest::newRow("texts only skips titles") << 0 << "红" << 1 << 1 << "红";
    QTest::newRow("wraps around the end") << 3 << "果子" << 2 << 1 << "果子";
    // Row 1, the start, reads "Size 2", and row 3 has a full-width ３. The mark shows the text as
    // it is stored, not as the query spells it.
    QTest::newRow("mixed case and width") << 1 << "SIZE 3" << 1 << 3 << "size ３";
    QTest::newRow("line break") << 0 << "子\nsi" << 1 << 1 << QString::fromUtf8("子\u2029Si");
    QTest::newRow("title match marks nothing") << 0 << "枣" << 2 << 2 << "";
}

void TestFind::findSelects() {
    QFETCH(int, from);
    QFETCH(QString, query);
    QFETCH(int, where);
    QFETCH(int, row);
    QFETCH(QString, mark);
    makeFile({{"苹果", "红色的果子\r\nSize 2"}, {"红枣", "干果"}, {"香蕉", "黄色\r\nsize ３"}});
    QVERIFY(openWindow());
    select(from);
    search(query, where);
    QVERIFY(fakes_->messages.shown.isEmpty());
    QCOMPARE(listIndex(), row);
    // As a click: the caption and textPane follow.
    QCOMPARE(w_->windowTitle(),
             QStringLiteral("Zembrel1.0--共有4条记录-这是第%1条记录").arg(row + 1));
    // Indexed by list row; entry 0 is only a placeholder for the seed, whose text is not compared.
    const QString texts[] = {{}, "红色的果子\nSize 2", "干果", "黄色\nsize ３"};
    if (row > 0)
        QCOMPARE(text1()->toPlainText(), texts[row]);
    QCOMPARE(marked(), mark);
}

void TestFind::titleSearchFollowsTheListsChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("row");
    // Changes made in place, as after a save or another copy's change.
    QTest::newRow("a row removed above") << "remove"
                                         << "香蕉" << 2;
    QTest::newRow("a row added") << "insert"
                                 << "新果" << 4;
    QTest::newRow("a title replaced") << "replace"
                                      << "青枣" << 2;
}

void TestFind::titleSearchFollowsTheListsChanges() {
    QFETCH(QString, change);
    QFETCH(QString, query);
    QFETCH(int, row);
    makeFile({{"苹果", "一"}, {"红枣", "二"}, {"香蕉", "三"}});
    QVERIFY(openWindow());
    select(0);
    search("香蕉", 0); // folds the titles as they are now
    QCOMPARE(listIndex(), 3);
    // The change is made on the list's model alone and the file stays as it was, so the second
    // search can only come out right if it follows the model's titles.
    auto* model = qobject_cast<main_window::TitleListModel*>(list()->model());
    QVERIFY(model);
    if (change == QLatin1String("remove"))
        model->removeEntry(1);
    else if (change == QLatin1String("insert"))
        model->insertEntry({1000, "新果"});
    else
        model->replaceTitle(2, "青枣");
    // Back to the seed, so that the second search starts from the same place in each case.
    select(0);
    search(query, 0);
    QVERIFY(fakes_->messages.shown.isEmpty());
    QCOMPARE(listIndex(), row);
}

void TestFind::noMatch() {
    makeFile({{"甲", "一"}, {"乙", "二"}});
    QVERIFY(openWindow());
    // Row 1 and not row 0, so that a selection wrongly sent back to the top would show.
    select(1);
    const QString caption = w_->windowTitle();
    const QString text = text1()->toPlainText();
    search("100%_'*");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("找不到“100%_'*”"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(listIndex(), 1);
    QCOMPARE(w_->windowTitle(), caption);
    QCOMPARE(text1()->toPlainText(), text);
    // An empty query searches nothing and says nothing.
    query()->clear();
    findButton()->click();
    QVERIFY(settle());
    // Still the one message from the search before: the empty query added none.
    QCOMPARE(fakes_->messages.shown.size(), 1);
}

void TestFind::onlyMatchIsTheSelectedRecord_data() {
    QTest::addColumn<int>("where");
    QTest::newRow("titles") << 0;
    QTest::newRow("texts") << 1;
    QTest::newRow("both") << 2;
}

void TestFind::onlyMatchIsTheSelectedRecord() {
    QFETCH(int, where);
    // The word is in both the title and the text of one record, so the same steps and the same
    // message hold for all three choices of where to look.
    makeFile({{"甲钥匙", "有钥匙"}, {"乙", "二"}});
    QVERIFY(openWindow());
    select(0);
    search("钥匙", where);
    QCOMPARE(fakes_->messages.shown.size(), 0);
    QCOMPARE(listIndex(), 1);
    // F3: the search runs once around and meets only the selected record.
    trigger("MNUCZXYG");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("只有当前这条记录包含“钥匙”。"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(listIndex(), 1);
}

void TestFind::marksAcrossThePiecesOfALongLine() {
    QString line;
    // Long enough to be split into several pieces, none of which contains 目标 until it is put in
    // below.
    while (line.size() < 3 * main_window::kShownPieceLimit)
        line += QStringLiteral("甲乙丙丁");
    // `joint` is where the first piece ends. The two characters are written over the ones on
    // either side of it, so the word straddles the split and the line keeps its length.
    const qsizetype joint = main_window::ShownPieceEnd(line, 0);
    line[joint - 1] = u'目';
    line[joint] = u'标';
    makeFile({{"长行", line}});
    QVERIFY(openWindow());
    search(QStringLiteral("目标"), 1);
    QCOMPARE(listIndex(), 1);
    auto* pane = qobject_cast<main_window::TextPane*>(text1());
    QVERIFY(pane && pane->blockCount() > 1);
    // The pieces are separate blocks of the document, so the cursor's own selected text would have
    // a separator between the two characters. The pane's copy has to give the word unbroken, as it
    // stands in the record.
    pane->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("目标"));
    // The match begins in the first piece, ahead of any block boundary, so its document position
    // equals its offset in the line.
    QCOMPARE(pane->textCursor().selectionStart(), joint - 1);
}

void TestFind::findAgain() {
    makeFile({{"甲", "x"}, {"乙", "有钥匙"}, {"丙", "y"}, {"丁", "钥匙二"}});
    QVERIFY(openWindow());
    // With no search yet, F3 opens the find window.
    QVERIFY(!findWindow());
    trigger("MNUCZXYG");
    QVERIFY(findWindow() && findWindow()->isVisible());
    QCOMPARE(findWindow()->windowTitle(), QStringLiteral("查找记录"));
    query()->setPlainText("钥匙");
    // Return in the query box searches.
    QTest::keyClick(query(), Qt::Key_Return);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 2);
    QCOMPARE(query()->toPlainText(), QStringLiteral("钥匙"));
    // F3 repeats the search, also after the window is closed, and wraps.
    findWindow()->close();
    QTRY_VERIFY(!findWindow());
    trigger("MNUCZXYG");
    QCOMPARE(listIndex(), 4);
    // From row 4, the last, the search wraps past the seed and 甲 to row 2, without a message box.
    trigger("MNUCZXYG");
    QCOMPARE(listIndex(), 2);
    QVERIFY(!findWindow());
    QVERIFY(fakes_->messages.shown.isEmpty());
}

void TestFind::findWindowIsSingle() {
    makeFile({});
    QVERIFY(openWindow());
    trigger("MNUCZ");
    QWidget* first = findWindow();
    QVERIFY(first);
    query()->setPlainText("abc");
    first->findChild<QRadioButton*>("optWhere_0")->click();
    // Asking again while the window is open must bring back the same window, not make a second
    // one.
    trigger("MNUCZ");
    QCOMPARE(w_->findChildren<QWidget*>("frmFind").size(), 1);
    QCOMPARE(findWindow(), first);
    // Closing discards it; the next one holds the same query, all of it
    // selected, and looks in the same place.
    first->close();
    QTRY_VERIFY(!findWindow());
    trigger("MNUCZ");
    QCOMPARE(query()->toPlainText(), QStringLiteral("abc"));
    QCOMPARE(query()->textCursor().selectedText(), QStringLiteral("abc"));
    QVERIFY(findWindow()->findChild<QRadioButton*>("optWhere_0")->isChecked());
    // Typing replaces it; Shift+Return types a line break instead of searching.
    QTest::keyClicks(query(), "a");
    QTest::keyClick(query(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(query(), "b");
    QCOMPARE(query()->toPlainText(), QStringLiteral("a\nb"));
    QVERIFY(fakes_->messages.shown.isEmpty());
    // Esc closes it, also from the query box.
    QTest::keyClick(query(), Qt::Key_Escape);
    QTRY_VERIFY(!findWindow());
}

void TestFind::menuStates() {
    makeFile({{"甲", "一"}});
    QVERIFY(openWindow());
    trigger("MNUCZ");
    for (const char* name : {"MNUCZ", "MNUCZXYG", "MNUXG"})
        QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(findButton()->isEnabled());
    // Starts a new record, which puts the window in edit mode; command2_9 below leaves that mode
    // again. The find window stays open throughout, so its button has to follow the mode both
    // ways.
    click("command2_1");
    for (const char* name : {"MNUCZ", "MNUCZXYG", "MNUXG"})
        QVERIFY2(!action(name)->isEnabled(), name);
    // The open find window cannot search while the window edits.
    QVERIFY(!findButton()->isEnabled());
    click("command2_9");
    for (const char* name : {"MNUCZ", "MNUCZXYG", "MNUXG"})
        QVERIFY2(action(name)->isEnabled(), name);
    QVERIFY(findButton()->isEnabled());
}

// Shift+F3 goes backwards from the record before the selected one and wraps
// round the start, saying so.
void TestFind::findPrevious_data() {
    QTest::addColumn<int>("where");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("wrapped");
    // 甲 乙 丙 丁 (rows 1 to 4): 乙 and 丁 hold 钥匙 in their titles and texts.
    for (const int where : {0, 1}) {
        const char* in = where == 0 ? "titles" : "texts";
        // Row 4 matches too, but the selected record is not looked at first, so the search goes
        // through 3 and stops at 2. From row 1 it passes the seed, wraps to the end and stops at
        // 4.
        QTest::addRow("%s, back from the end", in) << where << 4 << 2 << false;
        QTest::addRow("%s, past the record before", in) << where << 3 << 2 << false;
        QTest::addRow("%s, round the start", in) << where << 1 << 4 << true;
    }
}

void TestFind::findPrevious() {
    QFETCH(int, where);
    QFETCH(int, selected);
    QFETCH(int, row);
    QFETCH(bool, wrapped);
    makeFile({{"甲", "x"}, {"乙钥匙", "有钥匙"}, {"丙", "y"}, {"丁钥匙", "钥匙二"}});
    QVERIFY(openWindow());
    // This search only sets the query and the place to look; select() then sets the row that the
    // backward search starts from.
    search("钥匙", where);
    findWindow()->close();
    QTRY_VERIFY(!findWindow());
    select(selected);
    // Drops what the first search announced, so that a wrap notice found below can only come from
    // Shift+F3.
    fakes_->screenReader.said.clear();
    trigger("MNUCZSYG");
    QCOMPARE(listIndex(), row);
    QVERIFY(fakes_->messages.shown.isEmpty());
    QCOMPARE(fakes_->screenReader.said.join(u'|').contains(QStringLiteral("从最后一条记录")),
             wrapped);
    if (where == 1)
        QCOMPARE(marked(), QStringLiteral("钥匙"));
}

// In the find window F3 and Shift+F3 search for what it holds, Return
// searches from any of its controls, and a screen reader hears the title
// found, the caption and a wrap round the end.
void TestFind::findWindowKeys() {
    makeFile({{"甲钥匙", "x"}, {"乙", "y"}, {"丙钥匙", "z"}});
    QVERIFY(openWindow());
    // Qt logs an "Ambiguous shortcut" warning and triggers neither action when two live shortcuts
    // share a key. F3 works in both the main window and the find window, so such a clash must fail
    // the test. It has to be set before the keys are sent.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Ambiguous")));
    trigger("MNUCZ");
    findWindow()->activateWindow();
    // Shortcuts and focus work only in the active window, so the keys must wait for this.
    QVERIFY(QTest::qWaitForWindowActive(findWindow()));
    query()->setFocus();
    query()->insertPlainText(QStringLiteral("钥匙"));
    QTest::keyClick(query(), Qt::Key_F3);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 1);
    const QString caption = w_->windowTitle();
    QCOMPARE(fakes_->screenReader.said.value(0), QStringLiteral("甲钥匙，") + caption);
    QTest::keyClick(query(), Qt::Key_F3);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 3);
    // Round the end: said first.
    fakes_->screenReader.said.clear();
    QTest::keyClick(query(), Qt::Key_F3);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 1);
    QVERIFY(fakes_->screenReader.said.value(0).startsWith(
        QStringLiteral("已从第一条记录开始查找。甲钥匙，")));
    // Backwards from row 1 comes the seed, then the wrap to the end, where row 3 matches.
    QTest::keyClick(query(), Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 3);
    // A new query is searched for at once, without Return.
    query()->selectAll();
    // F3 must take what the box holds now, not the query last searched for: from row 3 the search
    // for 乙 wraps round to row 2.
    query()->insertPlainText(QStringLiteral("乙"));
    QTest::keyClick(query(), Qt::Key_F3);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 2);
    // Return on a choice searches too (only the titles now).
    auto* titles = findWindow()->findChild<QRadioButton*>("optWhere_0");
    titles->click();
    titles->setFocus();
    QTest::keyClick(titles, Qt::Key_Return);
    QVERIFY(settle());
    // 乙 is already selected and is the only title that matches, so the message proves that Return
    // on the radio button ran a search. It is also the first message of the whole test.
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("只有当前这条记录包含“乙”。"));
    QCOMPARE(listIndex(), 2);
}

void TestFind::shortcuts_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("effect");
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // The same three keys are tried from each box that can hold the focus, as a text box might
    // take a key before the window's shortcut sees it. In edit mode none of them may do anything.
    for (const QString focus : {"Text1", "List1"}) {
        QTest::addRow("browse, %s, Ctrl+K", qPrintable(focus))
            << false << focus << int(Qt::Key_K) << ctrl << "window";
        QTest::addRow("browse, %s, F3", qPrintable(focus))
            << false << focus << int(Qt::Key_F3) << 0 << "next";
        QTest::addRow("browse, %s, Shift+F3", qPrintable(focus))
            << false << focus << int(Qt::Key_F3) << shift << "previous";
    }
    for (const QString focus : {"Text2", "Text3"}) {
        QTest::addRow("edit, %s, Ctrl+K", qPrintable(focus))
            << true << focus << int(Qt::Key_K) << ctrl << "nothing";
        QTest::addRow("edit, %s, F3", qPrintable(focus))
            << true << focus << int(Qt::Key_F3) << 0 << "nothing";
        QTest::addRow("edit, %s, Shift+F3", qPrintable(focus))
            << true << focus << int(Qt::Key_F3) << shift << "nothing";
    }
}

void TestFind::shortcuts() {
    QFETCH(bool, edit);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, effect);
    makeFile({{"甲", "目标"}, {"乙", "目标"}});
    QVERIFY(openWindow());
    // A first search, so that F3 has one to repeat.
    search("目标", 1);
    QCOMPARE(listIndex(), 1);
    findWindow()->close();
    QTRY_VERIFY(!findWindow());
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    if (edit)
        click("command2_1");
    QWidget* box = find<QWidget>(focus);
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    const QString before = text1()->toPlainText();

    QTest::keyClick(box, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(settle());

    // Backwards from 甲 wraps round the start to 乙.
    const bool moved = effect == "next" || effect == "previous";
    QCOMPARE(findWindow() != nullptr, effect == "window");
    // With the seed and two records, forward from row 1 is row 2, and backward goes by the seed
    // and wraps to row 2 as well.
    QCOMPARE(listIndex(), moved ? 2 : 1);
    QCOMPARE(text1()->toPlainText(), moved ? QStringLiteral("目标") : before);
    QVERIFY(fakes_->messages.shown.isEmpty());
}

// A file made without the find index gets it off the window thread, and find
// goes on finding the same; a file whose index is in order is not written.
void TestFind::indexBuiltBesideTheWindow() {
    makeFile({{"甲", "一条记录"}, {"乙", "有钥匙的记录"}, {"丙", "钥匙"}});
    {
        // Dropping one table of the index makes it unusable, as the inspection below confirms
        // before the window opens. The connection is closed first so that it holds nothing on the
        // file.
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        QCOMPARE(sqlite3_exec(db, R"(DROP TABLE "ZembrelFindPostings")", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    }
    QVERIFY(!find::InspectFindIndex(path_).usable);
    QVERIFY(openWindow());
    auto* keeper = w_->findChild<main_window::FindIndexKeeper*>();
    QVERIFY(keeper);
    // The spy must exist before start(), or a quick finish could go unrecorded. The 20000 ms below
    // is only an upper limit; wait() returns as soon as the signal comes.
    QSignalSpy finished(keeper, &main_window::FindIndexKeeper::finished);
    keeper->start();
    QVERIFY(finished.wait(20000));
    QVERIFY(find::InspectFindIndex(path_).usable);
    select(0);
    search("钥匙");
    QCOMPARE(listIndex(), 2);
    QCOMPARE(marked(), QStringLiteral("钥匙"));

    QFile file(QString::fromStdString(path_));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // A second run on an index in order still emits finished(), but must leave the file the same
    // byte for byte.
    keeper->start();
    QVERIFY(finished.wait(20000));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared as a bool, so a failure does not print the contents of the file.
    QCOMPARE(file.readAll() == before, true);
}

// Supplies main() with a QApplication, which the widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFind)
#include "test_find.moc"
