// The history window on real record files behind the window, through the
// keyboard; the comparison it shows; the tooltip of the shown record.
#include "main_window/version_compare.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include <sqlite3.h>

using namespace zembrel;
using Kind = main_window::ComparedLine::Kind;

// Lets the vector be a column type: addColumn and QFETCH carry values through QVariant, which
// needs the type declared to Qt's meta-type system, at global scope.
Q_DECLARE_METATYPE(std::vector<main_window::ComparedLine>)

class TestHistoryWindow : public QObject, protected testing::WindowFixture {
    Q_OBJECT

    QWidget* history() const { return QApplication::activeWindow(); }
    // Searches whichever window is active at the moment of the call, so a pointer from it belongs
    // to the history window only while that window is in front. Null when no window is active or
    // no child has that name and type.
    template <typename T> T* inHistory(const char* name) const {
        return history() ? history()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QTreeView* versions() const { return inHistory<QTreeView>("lstVersions"); }
    QString cell(int row, int column) const {
        return versions()->model()->index(row, column).data().toString();
    }
    // Types a key into whatever has the focus and lets the work end.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QVERIFY(settle());
    }

private slots:
    void init() { setUpWindowFixture(); }
    void cleanup() { tearDownWindowFixture(); }

    void comparisonMarksChangedLines_data();
    void comparisonMarksChangedLines();
    void versionsAreListedComparedAndRestoredByKeyboard();
    void anotherToolsFileSaysItKeepsNone();
};

void TestHistoryWindow::comparisonMarksChangedLines_data() {
    using Lines = std::vector<main_window::ComparedLine>;
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("current");
    QTest::addColumn<Lines>("expected");
    QTest::newRow("the same") << "一\r\n二"
                              << "一\r\n二" << Lines{{Kind::Same, "一"}, {Kind::Same, "二"}};
    // The line break is no part of a line, so "一\r\n" equals "一\n". A changed line has no kind of
    // its own: it comes out as the version's line followed by the current one.
    QTest::newRow("a line changed, CR LF or LF alike") << "一\r\n二\r\n三"
                                                       << "一\n贰\n三"
                                                       << Lines{{Kind::Same, "一"},
                                                                {Kind::OnlyInVersion, "二"},
                                                                {Kind::OnlyInCurrent, "贰"},
                                                                {Kind::Same, "三"}};
    // An empty text counts as no lines at all, so no empty OnlyInVersion line precedes the added
    // one.
    QTest::newRow("from nothing") << ""
                                  << "新" << Lines{{Kind::OnlyInCurrent, "新"}};
    // A final line break leaves an empty last line: the version splits into 一, 二 and "", the
    // current text into 一 and "", and the empty lines match.
    QTest::newRow("a line removed at the end")
        << "一\r\n二\r\n"
        << "一\r\n"
        << Lines{{Kind::Same, "一"}, {Kind::OnlyInVersion, "二"}, {Kind::Same, ""}};
}

void TestHistoryWindow::comparisonMarksChangedLines() {
    QFETCH(QString, version);
    QFETCH(QString, current);
    QFETCH(std::vector<main_window::ComparedLine>, expected);
    QVERIFY(main_window::CompareLines(version.toStdString(), current.toStdString()) == expected);
}

// Ctrl+Y opens the selected record's versions with the newest chosen; the
// arrows choose another, whose text and comparison follow; Alt+R saves it
// as the current text, itself a version then.
void TestHistoryWindow::versionsAreListedComparedAndRestoredByKeyboard() {
    store::CreateRecordFile(path_);
    {
        // The inner scope ends this session before the window opens the same file.
        store::LibrarySession session(path_);
        const std::int64_t id = session.add("甲", "第一稿\r\n不变").rowid;
        // Each update passes the text it replaces along with the new one. The replaced text
        // becomes a version, so two updates leave 第一稿 and 第二稿 as versions and 第三稿 as the current
        // text.
        QVERIFY(session.update(id, {"甲", "第一稿\r\n不变"}, {"甲", "第二稿\r\n不变"}).stored);
        QVERIFY(
            session.update(id, {"甲", "第二稿\r\n不变"}, {"甲", "第三稿\r\n不变\r\n加的"}).stored);
    }
    QVERIFY(openWindow());
    // Row 0 is the seed record; 甲 is at row 1.
    select(1);
    QVERIFY(list()->model()->index(1, 0).data(Qt::ToolTipRole).toString().contains("最后修改："));
    QVERIFY(text1()->toolTip().startsWith("最后修改："));
    // key() types into the focused widget, so the list must have the focus before Ctrl+Y.
    list()->setFocus();
    key(Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(history());
    QCOMPARE(history()->objectName(), QStringLiteral("frmHistory"));
    QCOMPARE(QApplication::focusWidget(), versions());
    QCOMPARE(versions()->model()->rowCount(), 2);
    QCOMPARE(cell(0, 3), QStringLiteral("第二稿"));
    QCOMPARE(cell(1, 3), QStringLiteral("第一稿"));
    // The line break counts as its two stored characters: 3 for 第二稿, 2 for CR LF, 2 for 不变.
    QCOMPARE(cell(0, 2), QStringLiteral("7 字"));
    QVERIFY(versions()->isColumnHidden(1)); // no author on a record file
    QVERIFY(inHistory<QLabel>("lblRecord")->text().contains("共 2 个"));
    QCOMPARE(inHistory<QPlainTextEdit>("txtVersion")->toPlainText(),
             QStringLiteral("第二稿\n不变"));
    // Compared with the current text, not with the next version: － marks a line only in the
    // version, ＋ one only in the current text, and a full-width space one in both.
    QCOMPARE(inHistory<QTextEdit>("txtCompare")->toPlainText(),
             QStringLiteral("－ 第二稿\n＋ 第三稿\n　 不变\n＋ 加的"));
    for (const char* name : {"lstVersions", "txtVersion", "txtCompare"})
        QVERIFY2(!inHistory<QWidget>(name)->accessibleName().isEmpty(), name);

    key(Qt::Key_Down);
    QCOMPARE(inHistory<QPlainTextEdit>("txtVersion")->toPlainText(),
             QStringLiteral("第一稿\n不变"));
    QVERIFY(inHistory<QPushButton>("cmdRestoreVersion")->isEnabled());
    // The access key presses the button as a click shown for a moment would.
    key(Qt::Key_R, Qt::AltModifier);
    // The press takes effect after a short delay, so the result is polled for instead of being
    // read at once.
    QTRY_COMPARE(text1()->toPlainText(), QStringLiteral("第一稿\n不变"));
    QVERIFY(settle());
    QCOMPARE(fakes_->screenReader.said.back(), QStringLiteral("已恢复此版本"));
    // Restoring is a save like any other: the replaced 第三稿 joins the two older versions as the
    // newest, and nothing is dropped from the list.
    QCOMPARE(versions()->model()->rowCount(), 3);
    QCOMPARE(cell(0, 3), QStringLiteral("第三稿"));
    // Read through a new session, so this checks the file and not the window. The pane gives line
    // breaks as LF, while the stored record has its CR LF back.
    QCOMPARE(store::LibrarySession(path_).readRecord(
                 store::LoadTitles(path_, store::kTableName)[1].rowid),
             std::optional<store::StoredRecord>({"甲", "第一稿\r\n不变"}));

    // Not while the main window edits.
    QTest::keyClick(history(), Qt::Key_Escape);
    // Once the history window has closed, there may be no active window for a moment, or the main
    // window may already have the activation.
    QVERIFY(!history() || history() == w_.get());
    trigger("MNUXG");
    QVERIFY(!action("MNULSBB")->isEnabled());
    trigger("MNUQX");
    QVERIFY(action("MNULSBB")->isEnabled());
}

void TestHistoryWindow::anotherToolsFileSaysItKeepsNone() {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // Only the plain two-column table, with nothing that could hold versions or times of change.
    // The first row stands where the seed record would, so 甲 is again row 1.
    sqlite3_exec(db,
                 R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);
                    INSERT INTO "Zembrel" VALUES ('关于本软件', '说明'), ('甲', '一');)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QVERIFY(openWindow());
    select(1);
    // With no time of change on record, the tooltip is left empty instead of showing its label
    // without a date.
    QVERIFY(text1()->toolTip().isEmpty());
    trigger("MNULSBB");
    QCOMPARE(versions()->model()->rowCount(), 0);
    QVERIFY(inHistory<QLabel>("lblEmpty")->isVisible());
    QVERIFY(inHistory<QLabel>("lblEmpty")->text().contains("不保存历史版本"));
    // The list's description repeats the label, so a screen reader on the empty list can tell why
    // it is empty.
    QCOMPARE(versions()->accessibleDescription(), inHistory<QLabel>("lblEmpty")->text());
    QVERIFY(!inHistory<QPushButton>("cmdRestoreVersion")->isEnabled());
}

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
