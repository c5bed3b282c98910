// Editing a record in place: the store's guarded update, and "修改记录" in the
// main window on a temporary record file with platform fakes.
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <sqlite3.h>

using namespace zembrel;
using main_window::MainWindow;

namespace {

// Title of the record that can't be edited, and one that an edit in place can't give to another
// record.
const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;
const QString kEmptyField = QStringLiteral("字段名称不能为空值，请重输！");
const QString kTooLong = QStringLiteral("字段名称不能超过100个字符，请重输！");
const QString kChanged = QStringLiteral("该记录已被其他程序修改或删除，未能保存！");

} // namespace

// Most tests follow one path: makeFile() writes four records, the window opens, select() picks
// one, MNUXG loads it into the boxes, and a save or cancel follows. command2_3 and MNUBC save,
// command2_9 and MNUQX cancel, command2_1 and MNUZJ begin a new record. Results are read back from
// the file, not from the window. Rows count from 0: seed, 甲, 乙, 丙.
class TestEditInPlace : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // The seed record, then 甲, 乙, 丙 with texts "<title>的内容\r\n第二行".
    void makeFile() {
        // Comes first because it creates the table with the seed as row 0. The tests rely on the
        // three titles following in this order.
        store::CreateRecordFile(path_);
        for (const char* title : {"甲", "乙", "丙"})
            store::AddRecord(path_, kTable, title, std::string(title) + "的内容\r\n第二行");
    }
    // isHidden() reports a widget's own state whether or not its parent is on screen. Both halves
    // are needed, since edit mode swaps the list for the boxes.
    bool inEditMode() const { return list()->isHidden() && !text2()->isHidden(); }
    std::vector<store::TitleEntry> stored() const { return store::LoadTitles(path_, kTable); }
    std::string storedText(std::int64_t rowid) const {
        return store::ViewMemo(path_, kTable, rowid).value_or("<none>");
    }
    // Plays the part of another program by using a connection of its own. Each statement commits
    // by itself, so the change is in the file when this returns.
    void exec(const char* sql) {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

private slots:
    void init();
    void cleanup();

    void storeUpdate();
    void entersEditMode();
    void save_data();
    void save();
    void cancelChangesNothing();
    void seedRefused_data();
    void seedRefused();
    void seedTitleIsRefused();
    void untouchedTextStaysAsStored_data();
    void untouchedTextStaysAsStored();
    void pastedLineBreaksInTitleBecomeSpaces_data();
    void pastedLineBreaksInTitleBecomeSpaces();
    void nothingSelected();
    void changedBehindOurBack_data();
    void changedBehindOurBack();
    void menuItem();
};

// The window isn't opened here, because each test must first put its own records into the file.
void TestEditInPlace::init() {
    setUpWindowFixture();
}

void TestEditInPlace::cleanup() {
    tearDownWindowFixture();
}

void TestEditInPlace::storeUpdate() {
    makeFile();
    const auto before = stored();
    const std::int64_t id = before[2].rowid;
    // The expected text must match the stored one to the byte, CR LF included. Each of the three
    // stale calls below differs from a valid one in one point only: the title, the text or the
    // rowid.
    const std::string text = "乙的内容\r\n第二行";
    // Stale expectations write nothing.
    QVERIFY(!store::UpdateRecord(path_, kTable, id, "甲", text, "新", "x"));
    QVERIFY(!store::UpdateRecord(path_, kTable, id, "乙", "old", "新", "x"));
    QVERIFY(!store::UpdateRecord(path_, kTable, id + 100, "乙", text, "新", "x"));
    QCOMPARE(stored(), before);
    // Values are bound, never read as SQL.
    const std::string odd = "'); DROP TABLE \"Zembrel\"; --";
    QVERIFY(store::UpdateRecord(path_, kTable, id, "乙", text, odd, "新\r\n内容"));
    // Starting from the old list and changing one title also checks that no other entry was
    // changed, added or moved.
    auto after = before;
    after[2].title = odd;
    QCOMPARE(stored(), after);
    QCOMPARE(storedText(id), std::string("新\r\n内容"));
    QCOMPARE(store::ReadRecord(path_, kTable, id)->title, odd);
    QVERIFY(!store::ReadRecord(path_, kTable, id + 100));
    // A field that holds no value counts as empty.
    exec(R"(UPDATE "Zembrel" SET "附注" = NULL WHERE "程序名称" = '丙')");
    QVERIFY(store::UpdateRecord(path_, kTable, before[3].rowid, "丙", "", "丙", "有了"));
    // An invalid title throws, while a stale expectation returns false. The old title and text
    // passed here are current, so only the 101 characters can cause the refusal.
    bool refused = false;
    try {
        store::UpdateRecord(path_, kTable, id, odd, "新\r\n内容", std::string(101, 'x'), "x");
    } catch (const store::InvalidRecord&) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(stored()[2].title, odd);
}

void TestEditInPlace::entersEditMode() {
    makeFile();
    QVERIFY(openWindow());
    select(2);
    const QString caption = w_->windowTitle();
    trigger("MNUXG");
    QVERIFY(inEditMode());
    QCOMPARE(text2()->text(), QStringLiteral("乙"));
    // The stored CR LF shows as a single line feed in the box; a save has to turn it back.
    QCOMPARE(text3()->toPlainText(), QStringLiteral("乙的内容\n第二行"));
    QCOMPARE(w_->windowTitle(), caption);
    QCOMPARE(QApplication::focusWidget(), text2());
    for (const char* on : {"command2_3", "command2_9"})
        QVERIFY2(find<QToolButton>(on)->isEnabled(), on);
    for (const char* on : {"MNUBC", "MNUQX"})
        QVERIFY2(action(on)->isEnabled(), on);
    // Adding and starting another edit are both disabled, so the record being edited can't be
    // swapped for another before a save or cancel.
    for (const char* off : {"MNUZJ", "MNUXG", "MNUSC", "MNUSYT", "MNUXYT"})
        QVERIFY2(!action(off)->isEnabled(), off);
    QVERIFY(fakes_->messages.shown.isEmpty());
}

// An empty message marks a row that must be saved. For the refused rows storedTitle and wantText
// stay empty, as save() returns before it uses them.
void TestEditInPlace::save_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // empty: saved
    QTest::addColumn<QString>("storedTitle");
    QTest::addColumn<QString>("wantText");
    const QString none;
    // Only the title loses the spaces at its ends; those of the text are part of it and are
    // stored.
    QTest::newRow("new title and text") << "  改后  "
                                        << " 第一\n第二 " << none << "改后"
                                        << " 第一\r\n第二 ";
    QTest::newRow("unchanged") << "乙"
                               << "乙的内容\n第二行" << none << "乙"
                               << "乙的内容\r\n第二行";
    // The character takes 3 bytes in UTF-8, so this title is 300 bytes long and passes only if the
    // limit counts characters.
    QTest::newRow("100 characters")
        << QString(100, QChar(0x5B57)) << "x" << none << QString(100, QChar(0x5B57)) << "x";
    QTest::newRow("empty title") << "   "
                                 << "x" << kEmptyField << ""
                                 << "";
    // A text of nothing but spaces counts as empty and gets the same message as an empty title.
    QTest::newRow("empty text") << "乙"
                                << "  " << kEmptyField << ""
                                << "";
    QTest::newRow("101 characters") << QString(101, QChar(0x5B57)) << "x" << kTooLong << ""
                                    << "";
}

void TestEditInPlace::save() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QFETCH(QString, storedTitle);
    QFETCH(QString, wantText);
    makeFile();
    QVERIFY(openWindow());
    const auto before = stored();
    select(2);
    trigger("MNUXG");
    text2()->setText(title);
    text3()->setPlainText(text);
    click("command2_3");

    // Refused rows end in this branch: one message, the boxes still open as typed, and the file
    // unchanged.
    if (!message.isEmpty()) {
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, message);
        QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
        QVERIFY(inEditMode());
        QCOMPARE(text2()->text(), title);
        QCOMPARE(text3()->toPlainText(), text);
        QCOMPARE(stored(), before);
        return;
    }
    QVERIFY(fakes_->messages.shown.isEmpty());
    QVERIFY(!inEditMode());
    // The same record, at the same place, holds the new fields.
    auto want = before;
    want[2].title = storedTitle.toStdString();
    QCOMPARE(stored(), want);
    QCOMPARE(storedText(before[2].rowid), wantText.toStdString());
    // The list reloaded and keeps the edited record selected, as a click would.
    QCOMPARE(list()->model()->index(2, 0).data().toString(), storedTitle);
    QCOMPARE(listIndex(), 2);
    // The caption counts from 1, so list row 2 is record 3, out of 4 with the seed.
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有4条记录-这是第3条记录"));
    QCOMPARE(text1()->toPlainText(), QString(wantText).replace("\r\n", "\n"));
    QCOMPARE(w_->recordCount(), 4);
    // A following add is a new record again.
    trigger("MNUZJ");
    QVERIFY(text2()->text().isEmpty());
    text2()->setText("新的");
    text3()->setPlainText("内容");
    trigger("MNUBC");
    // If the window still held on to the edited record, this save would overwrite row 2 and the
    // count would stay at 4.
    QCOMPARE(stored().size(), size_t(5));
    QCOMPARE(stored()[2], want[2]);
}

void TestEditInPlace::cancelChangesNothing() {
    makeFile();
    QVERIFY(openWindow());
    select(1);
    const QString caption = w_->windowTitle();
    const auto before = stored();
    trigger("MNUXG");
    text2()->setText("别的");
    text3()->setPlainText("别的内容");
    trigger("MNUQX");
    QVERIFY(!inEditMode());
    QCOMPARE(stored(), before);
    // The list of titles doesn't show texts, so the text is checked separately.
    QCOMPARE(storedText(before[1].rowid), std::string("甲的内容\r\n第二行"));
    QCOMPARE(listIndex(), 1);
    QCOMPARE(w_->windowTitle(), caption);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("甲的内容\n第二行"));
    // A save after cancel and add stores a new record, the edited one stays.
    click("command2_1");
    QVERIFY(text2()->text().isEmpty() && text3()->toPlainText().isEmpty());
    text2()->setText("新");
    text3()->setPlainText("新内容");
    click("command2_3");
    QCOMPARE(stored().size(), size_t(5));
    QCOMPARE(stored()[1], before[1]);
}

void TestEditInPlace::seedRefused_data() {
    QTest::addColumn<int>("row");
    QTest::newRow("the seed record") << 0;
    // Row 4 is the record the test adds after the seed, 甲, 乙 and 丙. The refusal must therefore go
    // by title, not by position.
    QTest::newRow("a record titled like the seed") << 4;
}

void TestEditInPlace::seedRefused() {
    QFETCH(int, row);
    makeFile();
    store::AddRecord(path_, kTable, kSeed.toStdString(), "another");
    QVERIFY(openWindow());
    select(row);
    trigger("MNUXG");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("对不起，该记录您不能够修改！"));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QVERIFY(!inEditMode());
    // The refusal must leave the selection where it was.
    QCOMPARE(listIndex(), row);
}

void TestEditInPlace::seedTitleIsRefused() {
    makeFile();
    QVERIFY(openWindow());
    select(3);
    const auto before = stored();
    trigger("MNUXG");
    // The spaces check that the title is compared with the seed's after trimming; compared as
    // typed, it would slip through.
    text2()->setText(" " + kSeed + " ");
    text3()->setPlainText("新的内容");
    click("command2_3");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(stored(), before);
    // The boxes keep what was typed.
    QVERIFY(text2()->isVisible());
    QCOMPARE(text2()->text(), " " + kSeed + " ");
    QCOMPARE(text3()->toPlainText(), QStringLiteral("新的内容"));
    // A new record of that title is the design's, and stays allowed.
    click("command2_9");
    click("command2_1");
    text2()->setText(kSeed);
    text3()->setPlainText("另一个");
    click("command2_3");
    // The fakes keep their messages for the whole test, so a count still at 1 means this second
    // save raised none.
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(stored().back().title, kSeed.toStdString());
}

void TestEditInPlace::untouchedTextStaysAsStored_data() {
    QTest::addColumn<QString>("newTitle");
    QTest::addColumn<QString>("typedText"); // empty: the text box is left as loaded
    QTest::addColumn<QByteArray>("storedText");
    // The box shows all three kinds of line break as a line feed. Writing its content back would
    // turn "a\nb\rc\r\nd" into CR LF throughout, so an untouched text has to keep its stored
    // bytes.
    QTest::newRow("nothing changed") << "丁"
                                     << "" << QByteArray("a\nb\rc\r\nd");
    QTest::newRow("only the title changed") << "新丁"
                                            << "" << QByteArray("a\nb\rc\r\nd");
    // Once the text is changed, every line break is written as CR LF, those of the untouched lines
    // too.
    QTest::newRow("the text retyped") << "丁"
                                      << "a\nb\nc\nd!" << QByteArray("a\r\nb\r\nc\r\nd!");
}

void TestEditInPlace::untouchedTextStaysAsStored() {
    QFETCH(QString, newTitle);
    QFETCH(QString, typedText);
    QFETCH(QByteArray, storedText);
    makeFile();
    // Written by another tool: bare LF, a lone CR and CR LF.
    exec("INSERT INTO \"Zembrel\" VALUES ('丁', 'a' || char(10) || 'b' || char(13) || 'c' || "
         "char(13, 10) || 'd')");
    QVERIFY(openWindow());
    select(4);
    trigger("MNUXG");
    text2()->setText(newTitle);
    if (!typedText.isEmpty())
        text3()->setPlainText(typedText);
    click("command2_3");
    QVERIFY(fakes_->messages.shown.isEmpty());
    const auto titles = stored();
    QCOMPARE(QString::fromStdString(titles[4].title), newTitle);
    // The fetched column storedText hides the method of that name, hence this->.
    QCOMPARE(QByteArray::fromStdString(this->storedText(titles[4].rowid)), storedText);
}

void TestEditInPlace::pastedLineBreaksInTitleBecomeSpaces_data() {
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("new record") << false;
    QTest::newRow("edit in place") << true;
}

void TestEditInPlace::pastedLineBreaksInTitleBecomeSpaces() {
    QFETCH(bool, inPlace);
    makeFile();
    QVERIFY(openWindow());
    if (inPlace) {
        select(1);
        trigger("MNUXG");
    } else {
        click("command2_1");
        // A new record starts with an empty text, which would be refused. In place, the text of 甲
        // is already loaded.
        text3()->setPlainText("正文");
    }
    // CR LF must give one space, not two. U+2028 and U+2029 count as line breaks as well, and the
    // space at the end is trimmed.
    text2()->setText(QString::fromUtf8("行一\r\n行二\r行三\n行四\u2028行五\u2029行六 "));
    click("command2_3");
    QVERIFY(fakes_->messages.shown.isEmpty());
    bool found = false;
    // Searched by title because the row differs: 1 when edited in place, 4 when added.
    for (const store::TitleEntry& entry : stored())
        found = found || entry.title == "行一 行二 行三 行四 行五 行六";
    QVERIFY(found);
}

void TestEditInPlace::nothingSelected() {
    // A start on an empty table re-adds the seed record and selects nothing.
    makeFile();
    exec(R"(DELETE FROM "Zembrel")");
    QVERIFY(openWindow());
    QCOMPARE(listIndex(), -1);
    // With no record selected the command does nothing at all, not even show a message.
    trigger("MNUXG");
    QVERIFY(!inEditMode());
    QVERIFY(fakes_->messages.shown.isEmpty());
}

void TestEditInPlace::changedBehindOurBack_data() {
    QTest::addColumn<QString>("sql");
    // Each row breaks one thing a save relies on: the old text, the old title or the record's
    // existence. These are the mismatches for which UpdateRecord returns false in storeUpdate().
    QTest::newRow("text changed") << R"(UPDATE "Zembrel" SET "附注" = 'x' WHERE "程序名称" = '乙')";
    QTest::newRow("title changed")
        << R"(UPDATE "Zembrel" SET "程序名称" = '乙2' WHERE "程序名称" = '乙')";
    QTest::newRow("deleted") << R"(DELETE FROM "Zembrel" WHERE "程序名称" = '乙')";
}

void TestEditInPlace::changedBehindOurBack() {
    QFETCH(QString, sql);
    makeFile();
    QVERIFY(openWindow());
    select(2);
    trigger("MNUXG");
    text2()->setText("我的标题");
    text3()->setPlainText("我的内容");
    // Has to run between entering edit mode and saving, so that the window still holds the values
    // it loaded before the change.
    exec(sql.toUtf8().constData());
    // Taken after the outside change: the failed save must leave that change alone, not bring back
    // the earlier state.
    const auto behind = stored();
    // After the delete only 3 entries are left and index 2 would be 丙, so the text is compared
    // only while 乙 still has its row.
    const std::string behindText = behind.size() == 4 ? storedText(behind[2].rowid) : "";

    click("command2_3");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, kChanged);
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    // Nothing stored, nothing typed lost.
    QCOMPARE(stored(), behind);
    if (behind.size() == 4)
        QCOMPARE(storedText(behind[2].rowid), behindText);
    QVERIFY(inEditMode());
    QCOMPARE(text2()->text(), QStringLiteral("我的标题"));
    QCOMPARE(text3()->toPlainText(), QStringLiteral("我的内容"));
    // Cancel leaves edit mode as always.
    trigger("MNUQX");
    QVERIFY(!inEditMode());
}

void TestEditInPlace::menuItem() {
    makeFile();
    QVERIFY(openWindow());
    QAction* edit = action("MNUXG");
    QCOMPARE(edit->text(), QStringLiteral("修改记录"));
    QCOMPARE(edit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    select(1);
    // Ctrl+R with the focus in textPane runs the item.
    text1()->setFocus();
    // Sent to the pane itself, to show that a text widget with the focus doesn't swallow the
    // shortcut.
    QTest::keyClick(text1(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(settle());
    QVERIFY(inEditMode());
    QCOMPARE(text2()->text(), QStringLiteral("甲"));
    // In edit mode the key does nothing.
    text3()->setFocus();
    // A text that differs from the stored one: if the key loaded the record again, "typed" would
    // be replaced.
    text3()->setPlainText("typed");
    QTest::keyClick(text3(), Qt::Key_R, Qt::ControlModifier);
    QVERIFY(settle());
    QCOMPARE(text3()->toPlainText(), QStringLiteral("typed"));
    QCOMPARE(text2()->text(), QStringLiteral("甲"));
    QVERIFY(!edit->isEnabled());
    click("command2_9");
    // Cancelling has to enable the item again, or no second edit could be started.
    QVERIFY(edit->isEnabled());
}

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TestEditInPlace)
#include "test_edit_in_place.moc"
