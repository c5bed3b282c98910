// The main window on a temporary record file, with scripted platform fakes.
// Controls are found by their object names; elements of the toolbar arrays are
// "command2_<index>" and "Command1_0".
#include "fake_services.h"
#include "main_window/main_window.h"
#include "platform/fonts.h"
#include "platform/twips.h"
#include "settings/display_settings.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/seed_memo.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <sqlite3.h>

using namespace zembrel;
using main_window::MainWindow;
using platform::pixelsToTwips;
using platform::twipsToPixels;

namespace {

// Title of the record that CreateRecordFile puts first into a new file. The tests expect it in the
// list, and a deletion goes by this title when it refuses.
const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;

// The memo is stored with CR LF line ends, while the text pane gives its text back with a bare LF.
// The expected text is converted the same way, or no comparison with the pane could match.
QString seedShown() {
    return QString::fromStdString(store::SeedMemo()).replace(QStringLiteral("\r\n"), "\n");
}

// The exact strings the desktop fake must receive. In the homepage form the escaped backslashes
// stand for two real backslashes after the colon, not slashes; the message shown when no browser
// exists gives the address with slashes instead.
const QString kMail = QStringLiteral("MailTo:") + QString::fromUtf8(settings::AuthorEmail);
const QString kHome = QStringLiteral("Http:\\\\") + QString::fromUtf8(settings::AuthorHomepage);

} // namespace

// Qt Test runs the private slots as tests, in the order declared; the helpers above them are plain
// methods and are not run. A test first writes the file at path_, then opens the window on it,
// drives it by object names, and compares both what the window shows and what the file holds.
// Order matters: the window takes its titles from the file when it loads.
class TestMainWindow : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // A new record file: the seed record, then these records (text "<title>的内容").
    void makeFile(const QStringList& titles = {}) {
        // The new file already holds the seed, so titles.at(i) ends up as record i + 1. With {"甲",
        // "乙"} the rows are 0 seed, 1 甲, 2 乙, and the row numbers in the tests count on that.
        store::CreateRecordFile(path_);
        for (const QString& title : titles)
            store::AddRecord(path_, kTable, title.toStdString(), (title + "的内容").toStdString());
    }
    // Removes whatever record stands first, which is the seed only on a file fresh from makeFile;
    // front() needs at least one record. Opening the window afterwards puts the seed back as the
    // last record, as startStates checks.
    void deleteSeed() {
        const auto entries = store::LoadTitles(path_, kTable);
        store::DelRecord(path_, kTable, entries.front().rowid, entries.front().title);
    }
    // Reads the file through the store functions, not through the window's model, so that a test
    // can tell a change that was only displayed from one that was saved.
    QStringList storedTitles() const {
        QStringList titles;
        for (const auto& entry : store::LoadTitles(path_, kTable))
            titles << QString::fromStdString(entry.title);
        return titles;
    }
    QString storedText(int ordinal) const {
        const auto entries = store::LoadTitles(path_, kTable);
        return QString::fromStdString(
            store::ViewMemo(path_, kTable, entries.at(static_cast<size_t>(ordinal)).rowid)
                .value_or("<none>"));
    }

    QToolButton* button(const QString& name) const { return find<QToolButton>(name); }
    QWidget* widget(const QString& name) const { return find<QWidget>(name); }

    // Asks the model row by row for its display text, so rows scrolled out of view are included as
    // well.
    QStringList listedTitles() const {
        QStringList titles;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            titles << list()->model()->index(row, 0).data().toString();
        return titles;
    }
    // visualRect is given in the coordinates of the viewport, so the click has to go to the
    // viewport and not to the list itself. The text of a record comes from the library worker
    // later than the click; settle waits for it, and a test may compare caption and text right
    // after this call.
    void clickRow(int row) {
        const QRect place = list()->visualRect(list()->model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
        QVERIFY(settle());
    }
    // Uses isHidden, which tells whether a control was itself hidden, rather than isVisible, which
    // would also be false while its window is not shown. Both halves must hold: the list gone and
    // the title box there.
    bool inEditMode() const { return list()->isHidden() && !text2()->isHidden(); }
    // Converts pixels back to twips, at 15 twips to the pixel in the sizes used here. What was
    // asked for in twips has been rounded to pixels once already: 3040 becomes 203 pixels and
    // reads back as 3045. Expected values therefore take the same way through twipsToPixels and
    // pixelsToTwips.
    QRect twipsOf(const QWidget* widget) const {
        const QRect g = widget->geometry();
        return {pixelsToTwips(g.x()), pixelsToTwips(g.y()), pixelsToTwips(g.width()),
                pixelsToTwips(g.height())};
    }
    // Widths in the layout are reckoned from the outer width with the window frame, heights from
    // the client area below the menu bar. Mixing the two up would shift every expected pane size.
    int outerWidth() const { return pixelsToTwips(w_->frameGeometry().width()); }
    int clientHeight() const { return pixelsToTwips(w_->centralWidget()->height()); }

private slots:
    // Qt Test calls init before and cleanup after each data row as well, so every row starts with
    // a fresh fixture and its own record file.
    void init();
    void cleanup();

    // A function with the suffix _data fills the table for the test of the same name. The column
    // names and types have to agree with the QFETCH lines of that test.
    void startStates_data();
    void startStates();
    void selectionShowsRecord();
    void userCannotSelectNothing();
    void restoredPlacement();
    void completePaintSeam();
    void storeFailuresPropagate();
    void countsBeyondSixteenBits();
    void steps_data();
    void steps();
    void modeTable_data();
    void modeTable();
    void editModeBoxesStartEmpty();
    void controls_data();
    void controls();
    void menus();
    void tabOrder();
    void iconsDiffer();
    void accessibleNames();
    void save_data();
    void save();
    void saveTypedLineBreaks();
    void deleteReselects_data();
    void deleteReselects();
    void deleteDeclined();
    void deleteRefused_data();
    void deleteRefused();
    void deleteEqualTitlesTakesSelected();
    void deleteWithNothingSelected();
    void deleteOfVanishedRecord();
    void shortcuts_data();
    void shortcuts();
    void firstLayout();
    void splitRequests_data();
    void splitRequests();
    void leastWidth();
    void toolbarStaysInReach();
    void shortClientKeepsHeights();
    void editModeLayout();
    void editModeResizeReachesListLater();
    void dragSplitter();
    void addresses_data();
    void addresses();
    void addressWithNoProgramIsShown_data();
    void addressWithNoProgramIsShown();
    void exitEndsProcess_data();
    void exitEndsProcess();
};

void TestMainWindow::init() {
    setUpWindowFixture();
}

void TestMainWindow::cleanup() {
    tearDownWindowFixture();
}

// index is the row expected to be selected after the start, -1 for none; titles is expected both
// in the list and in the file.
void TestMainWindow::startStates_data() {
    QTest::addColumn<QString>("store");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("normal") << "normal" << QStringList{kSeed, "甲", "乙"} << 0
                            << "Zembrel1.0--共有3条记录-这是第1条记录" << seedShown();
    // The table was empty when the window loaded it. The seed is written back, yet nothing is
    // selected: the caption gives the count without a position, and the pane stays empty.
    QTest::newRow("empty table") << "empty" << QStringList{kSeed} << -1 << "Zembrel1.0--共有1条记录"
                                 << QString();
    // The seed comes back behind the two user records, at row 2, and is the one selected, so the
    // caption counts it as record 3.
    QTest::newRow("no seed record") << "noSeed" << QStringList{"甲", "乙", kSeed} << 2
                                    << "Zembrel1.0--共有3条记录-这是第3条记录" << seedShown();
    // With two records of the seed's title the first is selected. The text decides it, since only
    // the first holds the seed memo.
    QTest::newRow("two seed records") << "twoSeeds" << QStringList{kSeed, "甲", kSeed} << 0
                                      << "Zembrel1.0--共有3条记录-这是第1条记录" << seedShown();
}

void TestMainWindow::startStates() {
    QFETCH(QString, store);
    QFETCH(QStringList, titles);
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    // The store column only names the case; the file for it is built here, before the window is
    // opened.
    if (store == "normal") {
        makeFile({"甲", "乙"});
    } else if (store == "empty") {
        makeFile();
        deleteSeed();
    } else if (store == "noSeed") {
        makeFile({"甲", "乙"});
        deleteSeed();
    } else {
        makeFile({"甲"});
        // The same title as the seed but another text, so that the pane shows which of the two was
        // selected.
        store::AddRecord(path_, kTable, kSeed.toStdString(), "second seed");
    }
    QVERIFY(openWindow());
    QCOMPARE(listedTitles(), titles);
    // The seed must be in the file again, not merely in the list.
    QCOMPARE(storedTitles(), titles);
    QCOMPARE(w_->recordCount(), titles.size());
    QCOMPARE(listIndex(), index);
    QCOMPARE(w_->windowTitle(), caption);
    QCOMPARE(text1()->toPlainText(), text);
    // Putting the seed back happens without a word to the user.
    QVERIFY(fakes_->messages.shown.isEmpty());
}

void TestMainWindow::selectionShowsRecord() {
    makeFile({"甲"});
    // Stored with CR LF; the pane must give a single line break back, not an empty line or a stray
    // character.
    store::AddRecord(path_, kTable, "乙", "第一行\r\n第二行");
    store::AddRecord(path_, kTable, "丙", "x\ny"); // a lone LF, as another tool writes it
    QVERIFY(openWindow());

    // The window starts with row 0 selected, so row 0 is clicked last: by then it is a real change
    // of selection, and each click in the table moves to a row other than the current one.
    const struct {
        int row;
        QString caption;
        QString text;
    } clicks[] = {
        {2, "Zembrel1.0--共有4条记录-这是第3条记录", "第一行\n第二行"},
        {3, "Zembrel1.0--共有4条记录-这是第4条记录", "x\ny"},
        {1, "Zembrel1.0--共有4条记录-这是第2条记录", "甲的内容"},
        {0, "Zembrel1.0--共有4条记录-这是第1条记录", seedShown()},
    };
    for (const auto& click : clicks) {
        clickRow(click.row);
        QCOMPARE(listIndex(), click.row);
        QCOMPARE(w_->windowTitle(), click.caption);
        QCOMPARE(text1()->toPlainText(), click.text);
    }
}

// In a Qt list with single selection, a click with Ctrl on the selected row normally takes the
// selection away. The window must not let that happen, and must not read the record again either.
void TestMainWindow::userCannotSelectNothing() {
    makeFile({"甲"});
    QVERIFY(openWindow());
    clickRow(1);
    // A marker that is stored nowhere. If the Ctrl click made the window show the record afresh,
    // the stored text would replace it.
    text1()->setPlainText("typed over");
    const QRect place = list()->visualRect(list()->model()->index(1, 0));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, place.center());
    QVERIFY(settle());
    QCOMPARE(listIndex(), 1);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("typed over"));
    // Keyboard moves select like clicks.
    list()->setFocus();
    // From row 1 up to row 0. This time the selection does change, so the typed marker gives way
    // to the stored text.
    QTest::keyClick(list(), Qt::Key_Up);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 0);
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有2条记录-这是第1条记录"));
    QCOMPARE(text1()->toPlainText(), seedShown());
}

// Opened without an argument the window is not maximised, so its own size and place can be
// measured.
void TestMainWindow::restoredPlacement() {
    makeFile();
    QVERIFY(openWindow());
    // The client size in twips, rounded to pixels: 8508 gives 567 and 5724 gives 382.
    QCOMPARE(w_->centralWidget()->size(), QSize(twipsToPixels(8508), twipsToPixels(5724)));
    const QPoint centre = w_->screen()->availableGeometry().center();
    // One pixel of play, because halving an odd width or height rounds.
    QVERIFY(qAbs(w_->frameGeometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(w_->frameGeometry().center().y() - centre.y()) <= 1);
}

void TestMainWindow::completePaintSeam() {
    // The start-up benchmark's stop: called at a paint that shows the list, the
    // selected record and its caption.
    makeFile({"甲", "乙"});
    // Built by hand and not with openWindow, because the callback has to be in place before the
    // window is loaded and shown.
    w_ = std::make_unique<MainWindow>(path_);
    QStringList captions;
    w_->setAfterCompletePaint([&] { captions << w_->windowTitle(); });
    w_->load();
    w_->show();
    QTRY_VERIFY(!captions.isEmpty());
    // Only the first call counts here. If an earlier paint, with the titles or the selected record
    // still to come, were reported, its caption would lack the count or the position. Later paints
    // may add further captions.
    QCOMPARE(captions.first(), QStringLiteral("Zembrel1.0--共有3条记录-这是第1条记录"));
}

// Draws the line between a start and a command: load lets a StoreError through to its caller,
// while a save or a step on the same kind of broken file ends in a message and the window goes on.
void TestMainWindow::storeFailuresPropagate() {
    // A file that is no database, or whose table lacks a column, fails the
    // load with the engine's error: never the column's name shown as text.
    const auto refusedLoad = [this](const std::function<void()>& prepare, int code,
                                    const QString& text) {
        // Prepares the file first; the window is then built on it without being shown, and load is
        // called directly so that the exception arrives in this try block.
        prepare();
        MainWindow broken(path_);
        try {
            broken.load();
            QFAIL("the load passed");
        } catch (const store::StoreError& e) {
            // Both the engine's number and its wording are compared, so an error replaced by a
            // general one on the way would be noticed.
            QCOMPARE(e.code(), code);
            QVERIFY2(QString::fromStdString(e.text()).contains(text), e.what());
        }
        // The path is used again by the next case, which has to start without the broken file.
        QVERIFY(QFile::remove(QString::fromStdString(path_)));
    };
    refusedLoad(
        [this] {
            // 4096 bytes of x have no SQLite header, so the engine itself refuses the file as no
            // database. The file is closed at the end of the lambda, which brings the bytes to the
            // disk before the load.
            QFile junk(QString::fromStdString(path_));
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(4096, 'x'));
        },
        SQLITE_NOTADB, "file is not a database");
    // SQLite can take a name in double quotes that matches no column for a string, and a query
    // would then answer with the column's name as if it were the text. Dropping the column shows
    // that the load reports an error instead.
    refusedLoad(
        [this] {
            makeFile({"甲"});
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
            const int rc = sqlite3_exec(db, R"(ALTER TABLE "Zembrel" DROP COLUMN "附注")", nullptr,
                                        nullptr, nullptr);
            // Closed before the result is compared, since a failed QCOMPARE returns at once and
            // would leave the connection open.
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
        },
        SQLITE_ERROR, "no such column: 附注");

    // A save that meets a broken file says so, stores nothing and keeps the
    // edit mode with both boxes as typed ...
    makeFile({"甲"});
    QVERIFY(openWindow());
    // Edit mode is entered and both boxes are filled while the file is still whole; it is broken
    // only afterwards, so the save is the first command to meet the damage.
    trigger("command2_1");
    text2()->setText("标题");
    text3()->setPlainText("正文");
    {
        // Truncating keeps the path but loses the records. The block ends before the save so that
        // the bytes are written out by then.
        QFile junk(QString::fromStdString(path_));
        QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write(QByteArray(4096, 'x'));
    }
    w_->save();
    QVERIFY(settle());
    QCOMPARE(fakes_->messages.shown.size(), 1);
    // 26 is the number of SQLITE_NOTADB, the same code the first refused load was checked for.
    QVERIFY2(fakes_->messages.shown[0].text.startsWith("数据库错误 26："),
             qPrintable(fakes_->messages.shown[0].text));
    QVERIFY(fakes_->messages.shown[0].text.endsWith("记录没有保存，您输入的内容仍在编辑框中。"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QVERIFY(text2()->isVisible());
    QCOMPARE(text2()->text(), QStringLiteral("标题"));
    QCOMPARE(text3()->toPlainText(), QStringLiteral("正文"));
    // ... any other command that meets it says so, names the file and goes
    // on; only a start lets the failure through.
    trigger("command2_9");
    // The list still holds the titles read at the start, so row 1 can be selected; reading its
    // text is what fails and brings the second message.
    select(1);
    QCOMPARE(fakes_->messages.shown.size(), 2);
    QVERIFY(fakes_->messages.shown[1].text.contains(QString::fromStdString(path_)));
    QVERIFY(fakes_->messages.shown[1].text.contains(QStringLiteral("数据库错误 26：")));
    QVERIFY(fakes_->process.exitCodes.isEmpty());
    // Loading the same window again throws, although the commands before it did not.
    QVERIFY_THROWS_EXCEPTION(store::StoreError, w_->load());
}

// Counts and positions have to stay right above 32767, the largest signed 16-bit number. With
// 40000 records added to the seed a narrow integer would wrap in the count, the caption or the
// row.
void TestMainWindow::countsBeyondSixteenBits() {
    makeFile();
    // Written in one go, as another tool would.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // Record i is titled t followed by i and has the text x followed by i. After the seed at row 0
    // it lands at row i, so row 40000 must show x40000. One transaction keeps the inserts quick.
    const char* sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
        " INSERT INTO \"Zembrel\" SELECT 't' || i, 'x' || i FROM n;"
        "COMMIT;";
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);

    QVERIFY(openWindow());
    QCOMPARE(w_->recordCount(), 40001);
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有40001条记录-这是第1条记录"));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_End);
    QVERIFY(settle());
    QCOMPARE(listIndex(), 40000);
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有40001条记录-这是第40001条记录"));
    QCOMPARE(text1()->toPlainText(), QStringLiteral("x40000"));
    // Next at the last row stays there; Previous then goes to row 39999, whose text is x39999.
    trigger("MNUXYT");
    QCOMPARE(listIndex(), 40000);
    trigger("MNUSYT");
    QCOMPARE(listIndex(), 39999);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("x39999"));
}

// Each step is tested through its toolbar button and through its menu item. from and to are rows
// counted from 0, with -1 for no selection; a filled start has four records, so 3 is the last row.
void TestMainWindow::steps_data() {
    QTest::addColumn<bool>("emptyStart");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("to");
    for (const QString previous : {"command2_0", "MNUSYT"}) {
        QTest::addRow("previous at first, %s", qPrintable(previous)) << false << 0 << previous << 0;
        QTest::addRow("previous in the middle, %s", qPrintable(previous))
            << false << 2 << previous << 1;
        // With nothing selected both directions lead to row 0, the only record after an empty
        // start.
        QTest::addRow("previous, nothing selected, %s", qPrintable(previous))
            << true << -1 << previous << 0;
    }
    for (const QString next : {"Command1_0", "MNUXYT"}) {
        QTest::addRow("next at last, %s", qPrintable(next)) << false << 3 << next << 3;
        QTest::addRow("next in the middle, %s", qPrintable(next)) << false << 1 << next << 2;
        QTest::addRow("next, nothing selected, %s", qPrintable(next)) << true << -1 << next << 0;
    }
}

// Previous and Next differ at their ends. Previous at row 0 selects row 0 again and shows its
// stored text, while Next at the last row leaves even the text typed into the pane alone.
void TestMainWindow::steps() {
    QFETCH(bool, emptyStart);
    QFETCH(int, from);
    QFETCH(QString, command);
    QFETCH(int, to);
    if (emptyStart) {
        makeFile();
        deleteSeed();
    } else {
        makeFile({"甲", "乙", "丙"});
    }
    QVERIFY(openWindow());
    // A start without selection comes only from the emptied table, as the user cannot clear a
    // selection; there is no row to click then.
    if (from >= 0)
        clickRow(from);
    QCOMPARE(listIndex(), from);
    // The pane is editable; a step that selects a title shows its stored text again,
    // also when the step keeps the position.
    text1()->setPlainText("typed over");
    // Taken just before the step, for the one case in which nothing may change.
    const QString captionBefore = w_->windowTitle();

    trigger(command);
    QCOMPARE(listIndex(), to);
    const int count = w_->recordCount();
    const bool nextStep = command == "Command1_0" || command == "MNUXYT";
    // True for the "next at last" rows only, from 3 to 3. "previous at first" also keeps its row
    // but belongs to the other branch.
    if (from == to && nextStep) {
        // Next at the last title does nothing at all.
        QCOMPARE(w_->windowTitle(), captionBefore);
        QCOMPARE(text1()->toPlainText(), QStringLiteral("typed over"));
    } else {
        // From row 2 one step back, with four records: to is 1, so the caption must give a count
        // of 4 and position 2.
        QCOMPARE(w_->windowTitle(),
                 QStringLiteral("Zembrel1.0--共有%1条记录-这是第%2条记录").arg(count).arg(to + 1));
        // Row 0 holds the seed, whose memo does not follow the pattern of title plus "的内容" that
        // makeFile uses.
        QCOMPARE(text1()->toPlainText(), to == 0 ? seedShown() : listedTitles().at(to) + "的内容");
    }
}

namespace {

// Every control the modes switch: visible or enabled in browse mode; the edit
// mode is the opposite.
const QStringList kBrowseOn = {"List1",      "Text1",  "command2_0", "command2_1", "command2_2",
                               "Command1_0", "MNUSYT", "MNUXYT",     "MNUZJ",      "MNUSC"};
// On in edit mode and off in browse mode. A control that changes with the mode belongs here or in
// the list above, by its object name.
const QStringList kEditOn = {"Text2", "Text3", "command2_3", "command2_9", "MNUBC", "MNUQX"};
// Usable in both modes, so modeTable expects them on whatever path was taken.
const QStringList kAlwaysOn = {"command2_4", "command2_5", "command2_6", "command2_7", "command2_8",
                               "MNUEXIT",    "MNUABOUT",   "MNUXIE",     "MNUFW",      "MNUBZHU"};

} // namespace

// path is the way by which the window reached its state, edit the mode it must then be in. A
// refused save is the one attempt to leave that stays in edit mode.
void TestMainWindow::modeTable_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("edit");
    QTest::newRow("at start") << "start" << false;
    QTest::newRow("after entering edit mode") << "enter" << true;
    QTest::newRow("after save") << "save" << false;
    QTest::newRow("after cancel") << "cancel" << false;
    QTest::newRow("after a refused save") << "refused" << true;
}

void TestMainWindow::modeTable() {
    QFETCH(QString, path);
    QFETCH(bool, edit);
    makeFile({"甲", "乙"});
    QVERIFY(openWindow());
    clickRow(2);
    const QString captionBefore = w_->windowTitle();
    // The four other paths all go through edit mode and part only after it.
    if (path != "start") {
        trigger("command2_1");
        QCOMPARE(QApplication::focusWidget(), text2());
        // Entering edit mode leaves the list, its selection and the caption.
        QCOMPARE(listIndex(), 2);
        QCOMPARE(w_->windowTitle(), captionBefore);
    }
    if (path == "save" || path == "refused") {
        // Two spaces are no title once trimmed, so the save is refused; the text is valid, which
        // leaves the title as the only reason.
        text2()->setText(path == "save" ? "新记录" : "  ");
        text3()->setPlainText("内容");
        trigger("command2_3");
    }
    if (path == "cancel")
        trigger("command2_9");

    // Menu actions are looked up first, then widgets. The list and the text boxes are switched by
    // being shown or hidden, the buttons by being enabled, so on asks a different question for
    // each kind.
    const auto on = [this](const QString& name) {
        if (QAction* a = w_->findChild<QAction*>(name))
            return a->isEnabled();
        QWidget* control = widget(name);
        if (name.startsWith("Text") || name == "List1")
            return control->isVisible();
        return control->isEnabled();
    };
    for (const QString& name : kBrowseOn)
        QVERIFY2(on(name) == !edit, qPrintable(name));
    for (const QString& name : kEditOn)
        QVERIFY2(on(name) == edit, qPrintable(name));
    for (const QString& name : kAlwaysOn)
        QVERIFY2(on(name), qPrintable(name));
    // The grey bar belongs to a drag of the splitter and has no place in either mode.
    QVERIFY(!widget("picSplitter")->isVisible());

    // Returning takes the user back to the record that was selected, with its text and caption,
    // and the file still has its three records.
    if (path == "cancel") {
        QCOMPARE(listIndex(), 2);
        QCOMPARE(w_->windowTitle(), captionBefore);
        QCOMPARE(text1()->toPlainText(), QStringLiteral("乙的内容"));
        QCOMPARE(storedTitles().size(), 3);
    }
    // The new record goes to the end, but the selection returns to the seed at row 0 and does not
    // follow the record just saved.
    if (path == "save") {
        QCOMPARE(listedTitles(), (QStringList{kSeed, "甲", "乙", "新记录"}));
        QCOMPARE(listIndex(), 0);
        QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有4条记录-这是第1条记录"));
        QCOMPARE(text1()->toPlainText(), seedShown());
        QCOMPARE(w_->recordCount(), 4);
    }
}

// The boxes are cleared on entering edit mode, not on leaving it. The same visit is made twice to
// tell the two apart: after the cancel the title is still there, after the second entry it is
// gone.
void TestMainWindow::editModeBoxesStartEmpty() {
    makeFile();
    QVERIFY(openWindow());
    trigger("MNUZJ");
    text2()->setText("标题");
    text3()->setPlainText("正文");
    trigger("MNUQX");
    // The boxes keep their texts while hidden ...
    QCOMPARE(text2()->text(), QStringLiteral("标题"));
    trigger("MNUZJ");
    // ... until edit mode is entered again.
    QCOMPARE(text2()->text(), QString());
    QCOMPARE(text3()->toPlainText(), QString());
}

// left is in twips from the inner edge of the toolbar. The rows stand in the order seen on the
// screen, which is not that of the array indexes: command2_9 lies between command2_3 and
// command2_4. enabled is the state in browse mode.
void TestMainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("enabled");
    const struct {
        const char* name;
        int left;
        const char* caption;
        const char* tooltip;
        bool enabled;
    } rows[] = {
        {"command2_0", 0, "上一个", "", true},
        {"Command1_0", 730, "下一个", "", true},
        {"command2_1", 1450, "增加", "增加记录", true},
        {"command2_2", 2180, "删除", "删除记录", true},
        {"command2_3", 2920, "保存", "保存记录", false},
        {"command2_9", 3650, "返回", "取消", false},
        {"command2_4", 4380, "关于", "关于本软件", true},
        {"command2_5", 5110, "E-Mail", "给我写信", true},
        {"command2_6", 5840, "主页", "访问我的主页", true},
        {"command2_7", 6580, "帮助", "帮助", true},
        {"command2_8", 7310, "退出", "退出", true},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.name << r.left << QString::fromUtf8(r.caption)
                              << QString::fromUtf8(r.tooltip) << r.enabled;
}

// Runs once for each button; the checks of the rest of the form would only repeat themselves, so
// they follow for the first row alone.
void TestMainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(int, left);
    QFETCH(QString, caption);
    QFETCH(QString, tooltip);
    QFETCH(bool, enabled);
    makeFile();
    QVERIFY(openWindow(true));
    QToolButton* b = button(name);
    QVERIFY(b);
    QCOMPARE(b->parentWidget(), widget("Picture2"));
    QCOMPARE(b->text(), caption);
    QCOMPARE(b->toolTip(), tooltip);
    QCOMPARE(b->isEnabled(), enabled);
    QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(b->iconSize(), QSize(32, 32));
    QVERIFY(!b->icon().isNull());
    // Leaves out the frame of the toolbar, as the buttons are placed within it. The second button
    // at 730 twips starts 49 pixels from the inner edge, and a button of 732 twips is 49 pixels
    // wide, so the two meet without a gap.
    const QRect inside = widget("Picture2")->contentsRect();
    QCOMPARE(b->geometry(), QRect(inside.x() + twipsToPixels(left), inside.y(), twipsToPixels(732),
                                  twipsToPixels(732)));

    // The rest of the form, once.
    if (name != "command2_0")
        return;
    QCOMPARE(widget("Picture2")->geometry(),
             QRect(0, 0, twipsToPixels(8090), twipsToPixels(775))); // even when maximised
    for (const char* label : {"Label1", "Label2"}) {
        auto* l = find<QLabel>(label);
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0xFF, 0, 0));
        // Compared with the font that FaceFont gives for the same face name, not with the name
        // itself, so that any families FaceFont adds or puts in its place are accepted.
        QCOMPARE(l->font().families(),
                 platform::FaceFont(QStringLiteral("楷体_GB2312"), 13.8).families());
        QCOMPARE(l->font().pointSizeF(), 13.8);
        QCOMPARE(l->font().weight(), QFont::Bold);
        QCOMPARE(l->alignment(), Qt::AlignCenter);
        QCOMPARE(l->frameShape(), QFrame::Box);
        QVERIFY(!l->autoFillBackground());
        QCOMPARE(l->y(), twipsToPixels(780));
        QCOMPARE(l->height(), twipsToPixels(324));
    }
    QCOMPARE(find<QLabel>("Label1")->text(), QStringLiteral("程序名称"));
    QCOMPARE(find<QLabel>("Label2")->text(),
             QStringLiteral("程序释疑(软件设计：") + QString::fromUtf8(settings::AuthorName) + ")");
    QCOMPARE(list()->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(list()->palette().color(QPalette::Text), QColor(0xC0, 0, 0));
    QVERIFY(list()->uniformItemSizes());
    QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(text1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!text1()->isReadOnly());
    QCOMPARE(text3()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // A QLineEdit stops at 32767 characters unless told otherwise. The limit has to be raised, so
    // that a long title arrives whole at the save, which tells the user of the 100 characters
    // allowed.
    QVERIFY(text2()->maxLength() > 100000);
    QWidget* handle = widget("imgSplitter");
    QCOMPARE(handle->cursor().shape(), Qt::SplitHCursor);
    // 150 twips are 10 pixels, more than the gap between the panes; lying beneath them, the handle
    // can be grasped only in that gap.
    QCOMPARE(handle->width(), twipsToPixels(150));
    // The handle lies beneath every other control.
    QCOMPARE(w_->centralWidget()->children().indexOf(handle), 0);
    QCOMPARE(widget("picSplitter")->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    QVERIFY(w_->isMaximized());
}

// Each menu item is turned into one string and the whole list is compared, so a missing, added or
// moved item fails just as a changed text or shortcut does.
void TestMainWindow::menus() {
    makeFile();
    QVERIFY(openWindow());
    const QList<QAction*> menus = w_->menuBar()->actions();
    QCOMPARE(menus.size(), 2);
    QCOMPARE(menus[0]->text(), QStringLiteral("数据库操作(&F)"));
    QCOMPARE(menus[0]->menu()->objectName(), QStringLiteral("SJKCZ"));
    QCOMPARE(menus[1]->text(), QStringLiteral("帮助(&H)"));
    QCOMPARE(menus[1]->menu()->objectName(), QStringLiteral("MNUHELP"));

    // Object name, text, shortcut and enabled state, parted by bars. An item without a shortcut
    // has an empty third field, a separator an empty second one too. The states are those of
    // browse mode right after the start.
    const QStringList expected[] = {
        {"MNUSYT|上一条记录|Ctrl+U|1",
         "MNUXYT|下一条记录|Ctrl+N|1",
         "MNUY1|||1",
         "MNUZJ|增加记录|Ctrl+A|1",
         "MNUXG|修改记录|Ctrl+R|1",
         "MNUSC|删除记录|Ctrl+D|1",
         "MNUCXSC|撤销删除|Ctrl+Z|0",
         "MNUHSZ|回收站…||1",
         "MNULSBB|历史版本…|Ctrl+Y|1",
         "MNUCZ|查找记录|Ctrl+K|1",
         "MNUCZXYG|查找下一个|F3|1",
         "MNUCZSYG|查找上一个|Shift+F3|1",
         "MNUY2|||1",
         "MNUBC|保存记录|Ctrl+S|0",
         "MNUQX|取消保存|Ctrl+Q|0",
         "MNUHF|从备份恢复…||1",
         "MNUZLWJ|压缩记录文件…||1",
         "MNUY7|||1",
         "MNUDC|导出…||1",
         "MNUDR|导入…||1",
         "MNUCXDR|撤销导入||0",
         "MNUY3|||1",
         "MNUEXIT|退出|Ctrl+E|1"},
        {"MNUABOUT|关于|Ctrl+B|1", "MNUY4|||1", "MNUXIE|给我写信|Ctrl+X|1",
         "MNUFW|访问作者主页|Ctrl+F|1", "MNUY6|||1", "MNUBZHU|帮助|Ctrl+H|1"},
    };
    for (int m = 0; m < 2; ++m) {
        QStringList items;
        for (QAction* a : menus[m]->menu()->actions()) {
            items << QStringLiteral("%1|%2|%3|%4")
                         .arg(a->objectName(), a->text(),
                              a->shortcut().toString(QKeySequence::PortableText),
                              QString::number(a->isEnabled()));
            // The names beginning with MNUY are kept for separators; the string alone would not
            // tell a separator from an item without text.
            if (a->objectName().startsWith("MNUY"))
                QVERIFY(a->isSeparator());
        }
        QCOMPARE(items, expected[m]);
    }
}

// Tab has to leave the text pane and not put a tab character into it. Each walk goes far enough
// round to show that the circle closes.
void TestMainWindow::tabOrder() {
    makeFile({"甲"});
    QVERIFY(openWindow());
    text1()->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    // In browse mode there are 12 stops: the text, nine enabled buttons, the list and the handle.
    // 13 steps from the text come back to it and go on to the first button again.
    for (int i = 0; i < 13; ++i) {
        // The key goes to whichever control has the focus by now, so each step starts where the
        // last one ended.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    // As the screen shows them: the toolbar from left to right, the list,
    // the splitter handle and the text; disabled and hidden controls are
    // passed over.
    QCOMPARE(visited, (QStringList{"Text1", "command2_0", "Command1_0", "command2_1", "command2_2",
                                   "command2_4", "command2_5", "command2_6", "command2_7",
                                   "command2_8", "List1", "imgSplitter", "Text1", "command2_0"}));
    trigger("command2_1");
    QStringList editing{QApplication::focusWidget()->objectName()};
    // In edit mode there are 10 stops, with Save and Return enabled and the three browse-only
    // buttons and the list left out, so the 11 steps end on the text box after passing the title
    // box again.
    for (int i = 0; i < 11; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        editing << QApplication::focusWidget()->objectName();
    }
    // The title box and the text box one after the other; the handle moves
    // the split between them too.
    QCOMPARE(editing, (QStringList{"Text2", "Text3", "command2_3", "command2_9", "command2_4",
                                   "command2_5", "command2_6", "command2_7", "command2_8",
                                   "imgSplitter", "Text2", "Text3"}));
}

void TestMainWindow::iconsDiffer() {
    makeFile();
    QVERIFY(openWindow());
    QList<QImage> seen;
    for (QToolButton* b : widget("Picture2")->findChildren<QToolButton*>()) {
        // Asked for without a mode, the icon is drawn as for an enabled button, so two buttons
        // cannot differ merely because one is disabled.
        const QImage image = b->icon().pixmap(32, 32).toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        // QImage compares by pixels, so two icons drawn alike are found even when they are
        // separate objects.
        QVERIFY2(!seen.contains(image), qPrintable(b->objectName()));
        seen << image;
    }
    // Makes sure that the loop saw the whole toolbar; with no buttons found it would have passed
    // without a check.
    QCOMPARE(seen.size(), 11);
}

void TestMainWindow::accessibleNames() {
    makeFile({"甲"});
    QVERIFY(openWindow());
    for (QToolButton* b : widget("Picture2")->findChildren<QToolButton*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(b);
        // A screen reader must say what the button shows, so the name is compared with the text
        // itself and not just tested for being there.
        QCOMPARE(iface->text(QAccessible::Name), b->text());
    }
    // These controls have no single caption to compare with, so it is enough that a name is given.
    for (const char* name :
         {"List1", "Text1", "Text2", "Text3", "imgSplitter", "Picture2", "Label1", "Label2"})
        QVERIFY2(
            !QAccessible::queryAccessibleInterface(widget(name))->text(QAccessible::Name).isEmpty(),
            name);
    // The entries of the list are its accessible children, one for each row, and must be read out
    // by their titles.
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(list());
    QStringList entries;
    for (int i = 0; i < listIface->childCount(); ++i)
        entries << listIface->child(i)->text(QAccessible::Name);
    QCOMPARE(entries, (QStringList{kSeed, "甲"}));
}

// A row with a message is refused and leaves storedTitle and wantText empty, since they are not
// looked at. The other rows show that the title is trimmed at both ends while the text is stored
// as typed, apart from its line ends.
void TestMainWindow::save_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: saved
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QString>("wantText");
    const QString empty = QStringLiteral("字段名称不能为空值，请重输！");
    const QString tooLong = QStringLiteral("字段名称不能超过100个字符，请重输！");
    QTest::newRow("spaces around") << "  新 标题  "
                                   << "  正文 \n第二行  " << QString() << "新 标题"
                                   << "  正文 \r\n第二行  ";
    // U+3000, the wide space of Chinese typing, counts as a space at the ends of a title; in the
    // text it is kept.
    QTest::newRow("ideographic spaces")
        << QString::fromUtf8("\u3000标题\u3000 ") << QString::fromUtf8("\u3000x") << QString()
        << "标题" << QString::fromUtf8("\u3000x");
    // Line breaks alone count as a text and are saved, each LF becoming CR LF. A text of spaces
    // alone is refused, as a row further down shows.
    QTest::newRow("text of line breaks only") << "标题"
                                              << "\n\n"
                                              << QString() << "标题"
                                              << "\r\n\r\n";
    // The longest title allowed. This character takes three bytes in UTF-8, so the title has 300
    // bytes; a limit counted in bytes would refuse it.
    QTest::newRow("100 characters")
        << QString(100, QChar(0x5B57)) << "x" << QString() << QString(100, QChar(0x5B57)) << "x";
    QTest::newRow("empty title") << ""
                                 << "x" << empty << ""
                                 << "";
    QTest::newRow("title of spaces") << QString::fromUtf8(" \u3000 ") << "x" << empty << ""
                                     << "";
    QTest::newRow("text of spaces") << "标题"
                                    << "   " << empty << ""
                                    << "";
    QTest::newRow("empty text") << "标题"
                                << "" << empty << ""
                                << "";
    // One character over the limit, which has a message of its own.
    QTest::newRow("101 characters") << QString(101, QChar(0x5B57)) << "x" << tooLong << ""
                                    << "";
    // 102 characters are typed, and 100 are left once the space at each end is gone. It is saved,
    // so the length is measured after the trimming.
    QTest::newRow("101 with spaces trimmed to 100")
        << " " + QString(100, QChar(0x5B57)) + " "
        << "x" << QString() << QString(100, QChar(0x5B57)) << "x";
}

void TestMainWindow::save() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, storedTitle);
    QFETCH(QString, wantText);
    makeFile({"甲"});
    QVERIFY(openWindow());
    trigger("command2_1");
    text2()->setText(title);
    text3()->setPlainText(text);
    trigger("command2_3");
    // An empty message column means that the save must succeed without a word.
    if (message.isEmpty()) {
        QVERIFY(fakes_->messages.shown.isEmpty());
        QVERIFY(!inEditMode());
        QCOMPARE(storedTitles(), (QStringList{kSeed, "甲", storedTitle}));
        // Record 2 is the new one, behind the seed and 甲.
        QCOMPARE(storedText(2), wantText);
        QCOMPARE(listIndex(), 0);
        return;
    }
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, message);
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("Zembrel"));
    QVERIFY(inEditMode());
    // The boxes keep what was typed, with its spaces: the trimming is for the check and the
    // storing, not for the display.
    QCOMPARE(text2()->text(), title);
    QCOMPARE(text3()->toPlainText(), text);
    QCOMPARE(storedTitles(), (QStringList{kSeed, "甲"}));
}

// The same conversion as in the save rows, but through real key presses and back again: Return
// puts an LF into the box, the file gets CR LF, and the pane shows a single line break once more.
// The spaces at the ends of the text survive the round trip.
void TestMainWindow::saveTypedLineBreaks() {
    makeFile();
    QVERIFY(openWindow());
    trigger("MNUZJ");
    QTest::keyClicks(text2(), "note");
    QTest::keyClick(text2(), Qt::Key_Tab);
    // Tab in the title box leads to the text box, so a record can be typed without the mouse.
    QCOMPARE(QApplication::focusWidget(), text3());
    QTest::keyClicks(text3(), " a");
    QTest::keyClick(text3(), Qt::Key_Return);
    QTest::keyClicks(text3(), "b ");
    trigger("MNUBC");
    QCOMPARE(storedTitles(), (QStringList{kSeed, "note"}));
    QCOMPARE(storedText(1), QStringLiteral(" a\r\nb "));
    clickRow(1);
    QCOMPARE(text1()->toPlainText(), QStringLiteral(" a\nb "));
}

// position is the row deleted, selected the row expected afterwards. In the middle the row number
// stays and the following record moves into it: deleting 2 of rows 0 to 3 leaves 丙 at 2. At the
// end there is none to follow, so deleting 3 selects 2.
void TestMainWindow::deleteReselects_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("middle") << 2 << "command2_2" << 2 << QStringList{kSeed, "甲", "丙"};
    QTest::newRow("middle, menu") << 1 << "MNUSC" << 1 << QStringList{kSeed, "乙", "丙"};
    QTest::newRow("end") << 3 << "command2_2" << 2 << QStringList{kSeed, "甲", "乙"};
}

void TestMainWindow::deleteReselects() {
    QFETCH(int, position);
    QFETCH(QString, command);
    QFETCH(int, selected);
    QFETCH(QStringList, remaining);
    makeFile({"甲", "乙", "丙"});
    QVERIFY(openWindow());
    clickRow(position);
    // No answer is set here, and the question is answered with Yes, as the check of deleteAnswer
    // below confirms.
    trigger(command);
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("确定要删除这条记录吗？"));
    QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("删除记录"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::YesNoQuestion);
    QCOMPARE(w_->deleteAnswer(), platform::MessageAnswer::Yes);
    QCOMPARE(storedTitles(), remaining);
    QCOMPARE(listedTitles(), remaining);
    QCOMPARE(listIndex(), selected);
    QCOMPARE(w_->recordCount(), 3);
    QCOMPARE(w_->windowTitle(),
             QStringLiteral("Zembrel1.0--共有3条记录-这是第%1条记录").arg(selected + 1));
    // The pattern of title plus "的内容" holds because none of the rows ends on the seed.
    QCOMPARE(text1()->toPlainText(), remaining.at(selected) + "的内容");
}

void TestMainWindow::deleteDeclined() {
    makeFile({"甲", "乙"});
    QVERIFY(openWindow());
    clickRow(1);
    const QString caption = w_->windowTitle();
    // The question is asked while the command runs, so the answer has to be laid ready before it.
    fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
    trigger("command2_2");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(w_->deleteAnswer(), platform::MessageAnswer::No);
    QCOMPARE(storedTitles(), (QStringList{kSeed, "甲", "乙"}));
    QCOMPARE(listedTitles(), (QStringList{kSeed, "甲", "乙"}));
    QCOMPARE(listIndex(), 1);
    QCOMPARE(w_->windowTitle(), caption);
    // A declined deletion leaves even the pane alone, as the record shown is still the one
    // selected.
    QCOMPARE(text1()->toPlainText(), QStringLiteral("甲的内容"));
}

// The refusal goes by title: a record of the user's own that bears the seed's title is kept as
// well, whatever its place or text.
void TestMainWindow::deleteRefused_data() {
    QTest::addColumn<int>("position");
    QTest::newRow("the seed record") << 0;
    QTest::newRow("a user record titled like the seed") << 2;
}

void TestMainWindow::deleteRefused() {
    QFETCH(int, position);
    makeFile({"甲"});
    store::AddRecord(path_, kTable, kSeed.toStdString(), "mine");
    QVERIFY(openWindow());
    clickRow(position);
    trigger("MNUSC");
    QCOMPARE(fakes_->messages.shown.size(), 1); // no confirmation asked
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("对不起，该记录您不能够删除！"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("Zembrel"));
    QCOMPARE(storedTitles(), (QStringList{kSeed, "甲", kSeed}));
    QCOMPARE(listIndex(), position);
}

// Two records share a title, at rows 1 and 2. The deletion must take the one selected; one that
// looked for the title alone could take the first instead.
void TestMainWindow::deleteEqualTitlesTakesSelected() {
    makeFile();
    store::AddRecord(path_, kTable, "同名", "first");
    store::AddRecord(path_, kTable, "同名", "second");
    store::AddRecord(path_, kTable, "后", "last");
    QVERIFY(openWindow());
    clickRow(2);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("second"));
    trigger("command2_2");
    QCOMPARE(storedTitles(), (QStringList{kSeed, "同名", "后"}));
    // The titles left behind would be the same whichever of the two had gone, so the text has to
    // show that the first survived.
    QCOMPARE(storedText(1), QStringLiteral("first"));
    // The old position now holds the record that followed.
    QCOMPARE(listIndex(), 2);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("last"));
}

// An emptied table is the way to a window without a selection. Delete then does nothing at all: it
// neither asks nor touches the seed that was put back.
void TestMainWindow::deleteWithNothingSelected() {
    makeFile();
    deleteSeed();
    QVERIFY(openWindow());
    QCOMPARE(listIndex(), -1);
    trigger("command2_2");
    QVERIFY(fakes_->messages.shown.isEmpty());
    QCOMPARE(storedTitles(), QStringList{kSeed});
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有1条记录"));
}

// The window still lists a record that is no longer in the file. Deleting it must not fall on the
// neighbour that has moved up in its place.
void TestMainWindow::deleteOfVanishedRecord() {
    makeFile({"甲", "乙"});
    QVERIFY(openWindow());
    clickRow(1);
    // Another copy removes the record behind this window's back.
    const auto entries = store::LoadTitles(path_, kTable);
    // Entry 1 of the file is the record selected at row 1, since list and file still agree at this
    // moment.
    store::DelRecord(path_, kTable, entries[1].rowid, entries[1].title);
    trigger("command2_2");
    // The question alone: that the record had already gone is not reported.
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(storedTitles(), (QStringList{kSeed, "乙"}));
    QCOMPARE(listedTitles(), (QStringList{kSeed, "乙"}));
    QCOMPARE(w_->recordCount(), 2);
    // The row leaves the list and the count falls from 3 to 2. No other record is selected, so the
    // caption has no position, and the pane keeps the text of the record that is gone.
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有2条记录"));
    QCOMPARE(text1()->toPlainText(), QStringLiteral("甲的内容"));
}

// effect is a word that shortcuts turns into expectations about the desktop, the exit, the
// messages, the mode, the file and the selection. The keys are pressed in each control that can
// have the focus, because a text box has its own use for some of them.
void TestMainWindow::shortcuts_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    for (const QString focus : {"Text1", "List1"}) {
        const auto row = [&](const char* what, int key, const char* effect) {
            QTest::addRow("browse, %s, %s", qPrintable(focus), what)
                << false << focus << key << QString::fromLatin1(effect);
        };
        // In the text pane, where the text is edited in place, Ctrl+A and
        // Ctrl+X select and cut; outside it they add a record and write mail.
        const bool pane = focus == "Text1";
        row("Ctrl+A", Qt::Key_A, pane ? "nothing" : "edit");
        row("Ctrl+D", Qt::Key_D, "confirm");
        row("Ctrl+U", Qt::Key_U, "previous");
        row("Ctrl+N", Qt::Key_N, "next");
        // Save and Cancel are disabled in browse mode, so their keys must do nothing, and must not
        // reach the text as editing either.
        row("Ctrl+S", Qt::Key_S, "nothing");
        row("Ctrl+Q", Qt::Key_Q, "nothing");
        row("Ctrl+X", Qt::Key_X, pane ? "edited" : "mail");
        row("Ctrl+F", Qt::Key_F, "home");
        row("Ctrl+H", Qt::Key_H, "help");
        row("Ctrl+E", Qt::Key_E, "exit");
    }
    for (const QString focus : {"Text2", "Text3"}) {
        const auto row = [&](const char* what, int key, const char* effect) {
            QTest::addRow("edit, %s, %s", qPrintable(focus), what)
                << true << focus << key << QString::fromLatin1(effect);
        };
        row("Ctrl+S", Qt::Key_S, "saved");
        row("Ctrl+Q", Qt::Key_Q, "cancelled");
        // The keys of editing edit the box: select all, copy, cut, paste,
        // undo (nothing to undo in a box filled by the program).
        row("Ctrl+A", Qt::Key_A, "nothing");
        row("Ctrl+C", Qt::Key_C, "nothing");
        row("Ctrl+X", Qt::Key_X, "edited");
        row("Ctrl+V", Qt::Key_V, "edited");
        row("Ctrl+Z", Qt::Key_Z, "nothing");
        // Delete, Previous and Next are disabled in edit mode; their keys must not change the
        // title or the text being written.
        row("Ctrl+D", Qt::Key_D, "nothing");
        row("Ctrl+U", Qt::Key_U, "nothing");
        row("Ctrl+N", Qt::Key_N, "nothing");
        row("Ctrl+H", Qt::Key_H, "help");
        row("Ctrl+E", Qt::Key_E, "exit");
    }
}

void TestMainWindow::shortcuts() {
    QFETCH(bool, edit);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, effect);
    makeFile({"甲", "乙"});
    QVERIFY(openWindow());
    // Row 1 of three, so that a step in either direction can be seen.
    clickRow(1);
    if (edit) {
        trigger("command2_1");
        text2()->setText("标题");
        text3()->setPlainText("正文");
    }
    QWidget* box = widget(focus);
    box->setFocus();
    QCOMPARE(QApplication::focusWidget(), box);
    // Selected text that a cut would take away.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->selectAll();
    else if (auto* line = qobject_cast<QLineEdit*>(box))
        line->selectAll();
    const QString textBefore =
        edit ? text3()->toPlainText() + text2()->text() : text1()->toPlainText();
    // Gives no value for the list, which has no text of its own to cut or paste into.
    const auto boxText = [box]() -> std::optional<QString> {
        if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
            return plain->toPlainText();
        if (auto* line = qobject_cast<QLineEdit*>(box))
            return line->text();
        return std::nullopt;
    };
    const std::optional<QString> boxBefore = boxText();
    // With No as the answer, Ctrl+D shows that it asks without changing the number of records.
    fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
    // A known content: a paste must bring just this into the box, and a key that cuts nothing must
    // leave it on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板"));

    QTest::keyClick(box, static_cast<Qt::Key>(key), Qt::ControlModifier);
    QVERIFY(settle());

    const QStringList wantDesktop = effect == "mail"   ? QStringList{kMail}
                                    : effect == "home" ? QStringList{kHome}
                                                       : QStringList{};
    QCOMPARE(fakes_->desktop.opened, wantDesktop);
    QCOMPARE(fakes_->process.exitCodes, effect == "exit" ? QList<int>{0} : QList<int>{});
    QCOMPARE(fakes_->messages.shown.size(), effect == "confirm" ? 1 : 0);
    // Edit mode is expected when the key has entered it, or when the test began in it and the key
    // neither saved nor cancelled. Ctrl+H in the title box, for one, must leave it open.
    QCOMPARE(inEditMode(),
             effect == "edit" || (edit && effect != "saved" && effect != "cancelled"));
    QCOMPARE(storedTitles().size(), effect == "saved" ? 4 : 3);
    // A save goes back to row 0 as it does from the toolbar; a cancelled edit and the commands
    // that do not move stay at row 1.
    const int wantIndex = effect == "previous" ? 0
                          : effect == "next"   ? 2
                          : effect == "saved"  ? 0
                                               : 1;
    QCOMPARE(listIndex(), wantIndex);
    // The effects under which the text must be as before. A step changes the pane, and a save or a
    // cancel leaves the boxes, so those are not compared.
    if (effect == "mail" || effect == "home" || effect == "nothing" || effect == "exit" ||
        effect == "help") {
        // The key ran the command (or nothing), not an edit of the text.
        const QString textAfter =
            edit ? text3()->toPlainText() + text2()->text() : text1()->toPlainText();
        QCOMPARE(textAfter, textBefore);
    }
    // Cut or pasted over the selection, in the box with the focus; what was
    // cut or copied is on the clipboard.
    if (effect == "edited")
        QCOMPARE(boxText(), key == Qt::Key_V ? QStringLiteral("剪贴板") : QString());
    // Ctrl+C and Ctrl+X put the whole selected content of the box on the clipboard. In the list
    // Ctrl+X writes a mail instead, and the text laid there before must still be in place.
    if (key == Qt::Key_C || key == Qt::Key_X)
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 effect == "mail" ? QStringLiteral("剪贴板") : boxBefore.value_or(QString()));
}

// The layout of a maximised window at its first split. Sizes that the layout rounds to pixels are
// compared after the same rounding.
void TestMainWindow::firstLayout() {
    makeFile({"甲"});
    QVERIFY(openWindow(true));
    const int width = outerWidth();
    const int split = 3000;
    QCOMPARE(twipsOf(list()).width(), split);
    QCOMPARE(twipsOf(widget("imgSplitter")).x(), split);
    QCOMPARE(twipsOf(text1()).x(), pixelsToTwips(twipsToPixels(split + 40)));
    // Of the 140 twips taken off, 40 are the gap beside the split and 100 remain free on the
    // right.
    QCOMPARE(twipsOf(text1()).width(), pixelsToTwips(twipsToPixels(width - (split + 140))));
    QCOMPARE(twipsOf(widget("Label1")).width(), split);
    QCOMPARE(twipsOf(widget("Label2")).x(), twipsOf(text1()).x());
    QCOMPARE(twipsOf(widget("Label2")).width(),
             pixelsToTwips(twipsToPixels(twipsOf(text1()).width() - 40)));
    // Panes start below the toolbar and the labels as the toolkit placed them.
    const int top = twipsOf(widget("Picture2")).height() + twipsOf(widget("Label1")).height();
    QCOMPARE(twipsOf(list()).y(), top);
    QCOMPARE(twipsOf(text1()).y(), top);
    // The list shows whole rows: at most one row short of client height - 1000.
    const int paneHeight = pixelsToTwips(twipsToPixels(clientHeight() - 1000));
    QVERIFY(twipsOf(list()).height() <= paneHeight);
    QVERIFY(twipsOf(list()).height() > paneHeight - pixelsToTwips(list()->sizeHintForRow(0)));
    QCOMPARE(twipsOf(text1()).height(), twipsOf(list()).height());
    QCOMPARE(twipsOf(widget("imgSplitter")).y(), top);
    QCOMPARE(twipsOf(widget("imgSplitter")).height(), twipsOf(list()).height());
    // Laying out again changes nothing.
    const QRect listBefore = list()->geometry();
    w_->layOut();
    QCOMPARE(list()->geometry(), listBefore);
}

// Requests in twips and the list width expected in pixels. One below 2000 is not raised to 2000
// but goes back to 3000, which is 200 pixels; one that is too large stops at the outer width less
// 3000.
void TestMainWindow::splitRequests_data() {
    QTest::addColumn<double>("requested");
    QTest::addColumn<int>("splitPixels"); // -1: outer width - 3000
    QTest::newRow("1999 becomes 3000") << 1999.0 << 200;
    QTest::newRow("2000 stays") << 2000.0 << 133;
    QTest::newRow("4500") << 4500.0 << 300;
    // The result depends on the size of the screen, so -1 tells the test to work it out from the
    // window.
    QTest::newRow("beyond width - 3000") << 100000.0 << -1;
}

void TestMainWindow::splitRequests() {
    QFETCH(double, requested);
    QFETCH(int, splitPixels);
    makeFile();
    QVERIFY(openWindow(true));
    w_->placeControls(requested);
    const int want = splitPixels >= 0 ? splitPixels : twipsToPixels(outerWidth() - 3000);
    QCOMPARE(list()->width(), want);
    QCOMPARE(widget("imgSplitter")->x(), want);
    QCOMPARE(find<QLabel>("Label1")->width(), want);
    // A split of 2000 survives the next resize although it is no whole pixel.
    w_->layOut();
    // 2000 twips are 133 pixels, and those are only 1995 twips. Reading the split back from the
    // list's width would fall below 2000 and jump to 3000, so the split has to be remembered as it
    // was requested.
    QCOMPARE(list()->width(), want);
}

void TestMainWindow::leastWidth() {
    makeFile();
    QVERIFY(openWindow());
    // A wide split at first, 400 pixels, which no longer fits once the window has shrunk.
    w_->placeControls(6000);
    w_->resize(300, 400);
    // 300 pixels were asked for, but the window stops at 496, which is 7440 twips. The new size
    // arrives with later events, hence the repeated tries.
    QTRY_COMPARE(outerWidth(), 7440);
    // At the least width the split moves to 7440 - 3000.
    QTRY_COMPARE(pixelsToTwips(list()->width()), pixelsToTwips(twipsToPixels(4440)));
    // 4440 + 140 = 4580 twips are taken, and 2860 are left for the text.
    QCOMPARE(twipsOf(text1()).width(), pixelsToTwips(twipsToPixels(7440 - (4440 + 140))));
}

// At the least width the row of buttons is wider than the window: the ones
// cut off go into the menu of a button at the right end, which runs them.
void TestMainWindow::toolbarStaysInReach() {
    makeFile();
    QVERIFY(openWindow());
    QWidget* toolbar = widget("Picture2");
    auto* more = find<QToolButton>("cmdMore");
    QVERIFY(more);
    // At the normal size the client area is 8508 twips wide and the toolbar 8090, so no button is
    // cut off and the extra one stays hidden.
    QVERIFY(!more->isVisibleTo(w_.get()));
    w_->resize(300, 400);
    QTRY_COMPARE(outerWidth(), 7440);
    QTRY_VERIFY(more->isVisibleTo(w_.get()));
    const int clientRight = widget("client")->width();
    QVERIFY(more->geometry().right() < clientRight);
    QMenu* menu = more->menu();
    // The signal a menu sends just before it opens, given here by hand, so that the entries can be
    // read without a menu popping up.
    emit menu->aboutToShow();
    QStringList inMenu;
    for (const QAction* entry : menu->actions())
        inMenu << entry->text();
    QStringList shown;
    for (QToolButton* button :
         toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        // isVisibleTo tells whether the button itself was hidden. One still shown must end left of
        // the extra button, or the two would overlap.
        if (button->isVisibleTo(w_.get())) {
            QVERIFY2(toolbar->x() + button->geometry().right() < more->x(),
                     qPrintable(button->text()));
            shown << button->text();
        } else {
            // A button that was cut off has to be in the menu, or its command would be out of
            // reach of the toolbar.
            QVERIFY2(inMenu.contains(button->text()), qPrintable(button->text()));
        }
    }
    QVERIFY(inMenu.contains(QStringLiteral("退出")));
    // Eleven buttons in all. As each hidden one was found in the menu, this sum also rules out an
    // entry for a button that is still shown.
    QCOMPARE(shown.size() + inMenu.size(), 11);
    // An entry does what its button does, and is enabled as it is.
    for (QAction* entry : menu->actions())
        if (entry->text() == QStringLiteral("退出"))
            entry->trigger();
    QCOMPARE(fakes_->process.exitCodes, QList<int>{0});

    // 1000 pixels are 15000 twips, ample for the whole row, so the buttons come back and the extra
    // one goes.
    w_->resize(1000, 600);
    QTRY_VERIFY(!more->isVisibleTo(w_.get()));
    for (QToolButton* button :
         toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        QVERIFY(button->isVisibleTo(w_.get()));
}

// With a client area of 900 twips the usual reckoning, height less 1000, would give -100. The
// heights are then left as they were, while the widths still follow the split.
void TestMainWindow::shortClientKeepsHeights() {
    makeFile();
    QVERIFY(openWindow());
    const int listHeight = list()->height();
    const int textHeight = text1()->height();
    // The menu bar takes its part of the window, so its height is added to have the client area
    // come out at 60 pixels, 900 twips.
    w_->resize(w_->width(), w_->menuBar()->height() + twipsToPixels(900));
    QTRY_COMPARE(clientHeight(), 900);
    w_->placeControls(4500);
    QCOMPARE(list()->width(), 300);
    QCOMPARE(list()->height(), listHeight);
    QCOMPARE(text1()->height(), textHeight);
    QCOMPARE(widget("imgSplitter")->height(), listHeight);
}

void TestMainWindow::editModeLayout() {
    makeFile();
    QVERIFY(openWindow(true));
    w_->placeControls(4500);
    trigger("command2_1");
    // The title box takes the place of the list: the same top and the width of the split, 4500
    // twips or 300 pixels.
    QCOMPARE(text2()->geometry(), QRect(0, list()->y(), 300, text2()->height()));
    QCOMPARE(text3()->x(), twipsToPixels(4540));
    QCOMPARE(text3()->width(), twipsToPixels(outerWidth() - (4500 + 140)));
    // The boxes use the full height, client less 1000, whereas the list in the same place is cut
    // down to whole rows.
    QCOMPARE(text2()->height(), twipsToPixels(clientHeight() - 1000));
    QCOMPARE(text3()->height(), text2()->height());
    QCOMPARE(find<QLabel>("Label2")->x(), text3()->x());
}

// While editing, a new split moves only what is in view and the handle. The hidden list keeps its
// old place even after the return to browse mode, until the next layout brings it to the split
// that was remembered.
void TestMainWindow::editModeResizeReachesListLater() {
    makeFile();
    QVERIFY(openWindow());
    const QRect listBefore = list()->geometry();
    trigger("command2_1");
    w_->placeControls(4500);
    QCOMPARE(text2()->width(), 300);
    trigger("command2_9");
    // Leaving edit mode lays nothing out.
    QCOMPARE(list()->geometry(), listBefore);
    QCOMPARE(widget("imgSplitter")->x(), 300);
    w_->layOut();
    QCOMPARE(list()->width(), 300);
}

void TestMainWindow::dragSplitter() {
    makeFile({"甲"});
    QVERIFY(openWindow(true));
    // The mouse events go to the window and not to a widget, so Qt itself has to find the control
    // under the pointer and keep sending it the moves during the drag, as with a real mouse.
    QWindow* window = w_->windowHandle();
    QWidget* bar = widget("picSplitter");
    // The window's coordinates include the menu bar; adding this turns a place in the client area
    // into one the events understand.
    const QPoint origin = w_->centralWidget()->mapTo(w_.get(), QPoint(0, 0));
    // The handle is reached only in the gap between the panes: titleList ends at
    // pixel 200, textPane begins at 203.
    const QPoint gap = origin + QPoint(201, list()->y() + 20);
    QCOMPARE(w_->centralWidget()->childAt(gap - origin), widget("imgSplitter"));

    // Any button drags; the pointer is captured wherever it goes.
    QTest::mousePress(window, Qt::RightButton, {}, gap);
    QVERIFY(w_->splitterMoving());
    QVERIFY(bar->isVisible());
    // The bar appears where the split is. It is 5 pixels wide and one pixel shorter than the list.
    QCOMPARE(bar->geometry(), QRect(200, list()->y(), 5, list()->height() - 1));

    // Pixel 2 is only 30 twips from the left. The bar stops at 500 twips, 33 pixels, and on the
    // right at the outer width less 500.
    QTest::mouseMove(window, origin + QPoint(2, gap.y() - origin.y()));
    QCOMPARE(bar->x(), twipsToPixels(500));
    // The pointer also moves down by 300 pixels here. The bar follows sideways only, as its
    // unchanged top shows below.
    QTest::mouseMove(window, origin + QPoint(w_->width() - 1, gap.y() - origin.y() + 300));
    QCOMPARE(bar->x(), twipsToPixels(outerWidth() - 500));
    QTest::mouseMove(window, origin + QPoint(300, gap.y() - origin.y()));
    QCOMPARE(bar->x(), 300);
    QCOMPARE(bar->y(), list()->y());
    QCOMPARE(list()->width(), 200); // nothing laid out while dragging

    QTest::mouseRelease(window, Qt::RightButton, {}, origin + QPoint(300, gap.y() - origin.y()));
    QVERIFY(!w_->splitterMoving());
    QVERIFY(!bar->isVisible());
    // Only the release lays the panes out, at the last place of the bar: 300 pixels, or 4500
    // twips.
    QCOMPARE(list()->width(), 300);
    QCOMPARE(text1()->x(), twipsToPixels(4540));

    // Released at the left limit, the split goes to 3000.
    const QPoint gap2 = origin + QPoint(301, gap.y() - origin.y());
    QTest::mousePress(window, Qt::LeftButton, {}, gap2);
    QTest::mouseMove(window, origin + QPoint(0, gap.y() - origin.y()));
    QTest::mouseRelease(window, Qt::LeftButton, {}, origin + QPoint(0, gap.y() - origin.y()));
    // The bar stopped at 500 twips, but a split below 2000 goes to 3000, as in splitRequests, so
    // the list is back at 200 pixels.
    QCOMPARE(list()->width(), 200);

    // A move without a press does nothing.
    QTest::mouseMove(window, gap);
    QVERIFY(!bar->isVisible());
}

// Two commands each for mail and homepage, in both modes: they must open the same address and be
// usable while a record is being written.
void TestMainWindow::addresses_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("address");
    for (const bool edit : {false, true}) {
        const char* mode = edit ? "edit" : "browse";
        QTest::addRow("%s, command2_5", mode) << edit << "command2_5" << kMail;
        QTest::addRow("%s, MNUXIE", mode) << edit << "MNUXIE" << kMail;
        QTest::addRow("%s, command2_6", mode) << edit << "command2_6" << kHome;
        QTest::addRow("%s, MNUFW", mode) << edit << "MNUFW" << kHome;
    }
}

// told is the kind of program the message must name as missing; toCopy is the address in a form
// fit for pasting, without the prefix used for opening a mail.
void TestMainWindow::addressWithNoProgramIsShown_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("toCopy");
    QTest::newRow("e-mail") << "command2_5"
                            << "电子邮件程序"
                            << "linxiaozhou@zembrel.example";
    QTest::newRow("homepage") << "MNUFW"
                              << "浏览器"
                              << "http://www.zembrel.example";
}

// With no e-mail program or browser on the machine, a message says so and
// gives the address to copy; the window stays as it was.
void TestMainWindow::addressWithNoProgramIsShown() {
    QFETCH(QString, command);
    QFETCH(QString, told);
    QFETCH(QString, toCopy);
    makeFile();
    QVERIFY(openWindow());
    // The fake still notes the attempt, so one entry in opened together with one message shows
    // that the window tried first and only then spoke.
    fakes_->desktop.noProgram = true;
    trigger(command);
    QCOMPARE(fakes_->desktop.opened.size(), 1);
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QVERIFY2(fakes_->messages.shown[0].text.contains(told),
             qPrintable(fakes_->messages.shown[0].text));
    // The address to copy is handed over in a field of its own, apart from the sentence.
    QCOMPARE(fakes_->messages.shown[0].subject, toCopy);
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QVERIFY(!inEditMode());
}

void TestMainWindow::addresses() {
    QFETCH(bool, edit);
    QFETCH(QString, command);
    QFETCH(QString, address);
    makeFile();
    QVERIFY(openWindow());
    if (edit)
        trigger("command2_1");
    trigger(command);
    QCOMPARE(fakes_->desktop.opened, QStringList{address});
    // The expected addresses are built from the settings, so a wrong setting would change both
    // sides alike. The literals here pin them down.
    QVERIFY(address == QStringLiteral("MailTo:linxiaozhou@zembrel.example") ||
            address == QStringLiteral("Http:\\\\www.zembrel.example"));
    // Opening an address must not leave edit mode, or what was typed so far would be out of sight.
    QCOMPARE(inEditMode(), edit);
}

// The button, the menu item and closing the window are three ways to one end, and none is held
// back by an edit that was not saved.
void TestMainWindow::exitEndsProcess_data() {
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("command");
    for (const bool edit : {false, true}) {
        const char* mode = edit ? "edit" : "browse";
        QTest::addRow("%s, command2_8", mode) << edit << "command2_8";
        QTest::addRow("%s, MNUEXIT", mode) << edit << "MNUEXIT";
        QTest::addRow("%s, closing the window", mode) << edit << "close";
    }
}

void TestMainWindow::exitEndsProcess() {
    QFETCH(bool, edit);
    QFETCH(QString, command);
    makeFile();
    QVERIFY(openWindow());
    if (edit)
        trigger("command2_1");
    if (command == "close")
        w_->close();
    else
        trigger(command);
    // The fake only notes the exit code, so the test lives on to read it. The list must hold a
    // single 0: a way out that asked twice would show up as two entries.
    QCOMPARE(fakes_->process.exitCodes, QList<int>{0});
}

// Starts a QApplication and runs the slots. The moc file included after it is needed because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
