// Delete, undo and the trash window, on real record files behind the window.
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <sqlite3.h>

using namespace zembrel;

namespace {

// Row 0 of each list in these tests. A new file of the program's own already holds it, so records
// added later start at row 1.
const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;
const QString kConfirmDelete = QStringLiteral("确定要删除这条记录吗？");

} // namespace

// Each test makes a file at path_, opens the window on it, then compares three views: the list,
// the stored titles and the trash. The file must exist with its records before openWindow(), and
// the trash helpers work only after MNUHSZ has opened the trash window.
class TestTrash : public QObject, protected testing::WindowFixture {
    Q_OBJECT

    // A file of the program's own, with the seed record and these.
    void makeOwnFile(const QStringList& titles) {
        store::CreateRecordFile(path_);
        for (const QString& title : titles)
            store::AddRecord(path_, kTable, title.toStdString(), (title + "的内容").toStdString());
    }
    QStringList listedTitles() const {
        QStringList titles;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            titles << list()->model()->index(row, 0).data().toString();
        return titles;
    }
    // Reads the file through the store, not the window's model, so a list that changed without its
    // file shows up as a difference.
    QStringList storedTitles() const {
        QStringList titles;
        for (const store::TitleEntry& entry : store::LoadTitles(path_, kTable))
            titles << QString::fromStdString(entry.title);
        return titles;
    }
    // Deletes the record at `row` through the menu, answering Yes.
    void deleteRow(int row) {
        select(row);
        // The answer has to be set before the command, because trigger() returns only after the
        // question was answered and the library work ended. It serves one question: a later one
        // without it gets No.
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        trigger("MNUSC");
    }
    QTreeView* trashList() const { return w_->findChild<QTreeView*>("lstTrash"); }
    int trashCount() const { return trashList()->model()->rowCount(); }
    QString trashText(int row, int column) const {
        return trashList()->model()->index(row, column).data().toString();
    }
    QPushButton* trashButton(const char* name) const {
        return w_->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // Chooses the trash window's rows by their titles.
    void chooseInTrash(const QStringList& titles) {
        QItemSelectionModel* selection = trashList()->selectionModel();
        // Drops the earlier choice; the loop then adds rows with Select, so several stay chosen
        // together. A title not in the trash is passed over.
        selection->clearSelection();
        for (int i = 0; i < trashCount(); ++i)
            if (titles.contains(trashText(i, 0)))
                selection->select(trashList()->model()->index(i, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private slots:
    void init() { setUpWindowFixture(); }
    void cleanup() { tearDownWindowFixture(); }

    void undoBringsRecordsBackInOrder();
    void trashWindowRestoresAndPurges();
    void otherToolsFileSaysTheDeleteIsFinal();
};

void TestTrash::undoBringsRecordsBackInOrder() {
    makeOwnFile({"甲", "乙", "丙"});
    const QStringList all{kSeed, "甲", "乙", "丙"};
    QVERIFY(openWindow());
    QVERIFY(!action("MNUCXSC")->isEnabled());

    // Rows are seed 0, 甲 1, 乙 2, 丙 3. This takes 乙, and the next delete takes 甲, leaving 丙 at row
    // 1, which the caption counts as record 2 of 2.
    deleteRow(2);
    QCOMPARE(fakes_->messages.shown.back().text, kConfirmDelete);
    deleteRow(1);
    QCOMPARE(listedTitles(), (QStringList{kSeed, "丙"}));
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有2条记录-这是第2条记录"));
    QVERIFY(action("MNUCXSC")->isEnabled());

    // Newest first, each selected and shown in its old place.
    trigger("MNUCXSC");
    QCOMPARE(listedTitles(), (QStringList{kSeed, "甲", "丙"}));
    QCOMPARE(listIndex(), 1);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("甲的内容"));
    // The shortcut goes straight to the window, not through trigger(), so the test must settle by
    // itself.
    QTest::keyClick(w_.get(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(settle());
    QCOMPARE(listedTitles(), all);
    QCOMPARE(listIndex(), 2);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("乙的内容"));
    QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有4条记录-这是第3条记录"));
    QCOMPARE(storedTitles(), all);
    QVERIFY(!action("MNUCXSC")->isEnabled());

    // Not while editing.
    deleteRow(3);
    trigger("MNUZJ");
    QVERIFY(!action("MNUCXSC")->isEnabled());
    trigger("MNUQX");
    QVERIFY(action("MNUCXSC")->isEnabled());
}

void TestTrash::trashWindowRestoresAndPurges() {
    makeOwnFile({"甲", "乙", "丙"});
    QVERIFY(openWindow());
    // The following record moves up into row 1 after each delete, so the same call removes 甲, 乙,
    // then 丙. The trash lists them in reverse.
    deleteRow(1);
    deleteRow(1);
    deleteRow(1);
    QCOMPARE(listedTitles(), QStringList{kSeed});

    trigger("MNUHSZ");
    QVERIFY(trashList());
    QStringList inTrash;
    for (int i = 0; i < trashCount(); ++i)
        inTrash << trashText(i, 0);
    QCOMPARE(inTrash, (QStringList{"丙", "乙", "甲"}));
    QCOMPARE(trashText(0, 2), QStringLiteral("丙的内容"));
    // Return closes the window, also with the focus on a button that deletes.
    QVERIFY(trashButton("cmdClose")->isDefault());
    for (const char* name : {"cmdRestore", "cmdPurge"})
        QVERIFY2(!trashButton(name)->autoDefault(), name);

    // Named out of file order on purpose: 甲 must still come back ahead of 丙.
    chooseInTrash({"丙", "甲"});
    trashButton("cmdRestore")->click();
    QVERIFY(settle());
    QCOMPARE(listedTitles(), (QStringList{kSeed, "甲", "丙"}));
    QCOMPARE(trashCount(), 1);

    // No, the default answer, keeps it; Yes deletes it for good.
    chooseInTrash({"乙"});
    trashButton("cmdPurge")->click();
    QVERIFY(settle());
    QCOMPARE(trashCount(), 1);
    // 乙 is still chosen after the No, so the second click needs no new choice.
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    trashButton("cmdPurge")->click();
    QVERIFY(settle());
    QCOMPARE(fakes_->messages.shown.back().style,
             platform::MessageStyle::YesNoQuestion | platform::MessageStyle::DefaultButton2);
    QCOMPARE(trashCount(), 0);
    // Three deletes came before, so this shows that restoring and purging in the trash window also
    // use up what undo could bring back.
    QVERIFY(!action("MNUCXSC")->isEnabled());
    QCOMPARE(storedTitles(), (QStringList{kSeed, "甲", "丙"}));
}

void TestTrash::otherToolsFileSaysTheDeleteIsFinal() {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // The seed is put in by hand because the window adds it to a file that lacks it. With it
    // present, 甲 is surely row 1.
    QCOMPARE(sqlite3_exec(db,
                          R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);
                             INSERT INTO "Zembrel" VALUES ('关于本软件', 'x'), ('甲', 'a');)",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(openWindow());
    QVERIFY(!action("MNUHSZ")->isEnabled());
    deleteRow(1);
    // In the program's own file the question is exactly kConfirmDelete; here a further line must
    // follow it.
    QVERIFY(fakes_->messages.shown.back().text.startsWith(kConfirmDelete + u'\n'));
    QCOMPARE(storedTitles(), QStringList{kSeed});
    QVERIFY(!action("MNUCXSC")->isEnabled());
    QVERIFY(!action("MNUHSZ")->isEnabled());
}

QTEST_MAIN(TestTrash)
#include "test_trash.moc"
