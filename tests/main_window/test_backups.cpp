// The automatic backups of the main window and "从备份恢复…", on a temporary
// record file with platform fakes and a clock the test moves.
#include "main_window/automatic_backups.h"
#include "main_window/restore_command.h"
#include "store/backup.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeView>

#include <sqlite3.h>

#include <filesystem>

using namespace zembrel;
using namespace std::chrono;
using main_window::AutomaticBackups;
using main_window::BackupListing;

namespace {

const std::string kTable = store::kTableName;
// Compared as the start of a message, so the detail that follows the colon may differ.
const QString kFailedStart = QStringLiteral("自动备份未能完成：数据库错误");
const QString kNoSpace = QStringLiteral("磁盘剩余空间不足记录文件的三倍，这次没有做自动备份。");

// Day 0 is 2026-11-02 and `n` may be negative: onDay(-1) is 2026-11-01 09:00, which a backup's
// file name shows as 2026-11-01-090000.
store::LocalTime onDay(int n, int hour = 9) {
    return store::LocalTime{local_days{2026y / November / 2}.time_since_epoch() + days(n) +
                            hours(hour)};
}

// Reads the file itself, not the window's list, so a test can tell what was written apart from
// what is displayed. The seed record 关于本软件 comes first in the result.
std::vector<std::string> titles(const std::string& path) {
    std::vector<std::string> found;
    for (const store::TitleEntry& entry : store::LoadTitles(path, kTable))
        found.push_back(entry.title);
    return found;
}

// Whether a message box shows each line of `text` whole: it breaks lines only
// once it would be wider than 500 pixels (on a screen of 1000 and more).
int widthOfBox(const QString& text) {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // With wrapping off, the label's minimum width is that of its longest line; with it on, the
    // layout could report a narrower box. The label is found by the object name Qt gives it, and
    // the result is used without a null check.
    box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->setWordWrap(false);
    // The layout has to be recalculated after the changes above, or the size read next could be an
    // earlier one.
    box.layout()->activate();
    return box.layout()->totalMinimumSize().width();
}

} // namespace

// Each test opens a window on a new set of records with openOn, acts through the window's own
// buttons and menu items, and then checks the file, the backup folder and the recorded messages.
// Backups report through a signal, so tests wait with waitForBackup or noBackupRuns before they
// look at results.
class TestBackups : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // QTest runs the test functions on one object and init() does not set this back, so a test
    // begins with the time an earlier one left. A test whose expected values contain dates
    // therefore sets it first. A test that has started a backup waits for that run before moving
    // it, as the backup's thread may read it.
    store::LocalTime now_ = onDay(0);

    // The window on a file of the seed and `extra` records, backups on this
    // test's clock and with plenty of room unless told otherwise.
    bool openOn(std::initializer_list<const char*> extra,
                std::optional<std::uintmax_t> freeBytes = std::nullopt) {
        // The new file already holds the seed record, so openOn({"甲"}) gives two records. The
        // extras are written through the store before the window opens, so they don't count as
        // changes made through the window.
        store::CreateRecordFile(path_);
        for (const char* title : extra)
            store::AddRecord(path_, kTable, title, std::string(title) + "的内容");
        if (!openWindow())
            return false;
        store::BackupSeams seams;
        // Captures `this`, not the time, so assigning now_ later moves the clock the backups see.
        seams.now = [this] { return now_; };
        // Captured by value because the function is called long after openOn has returned.
        seams.freeBytes = [freeBytes](const std::string&) { return freeBytes; };
        w_->backups().setSeams(seams);
        return true;
    }
    // Waits for the running backup's report.
    bool waitForBackup(QSignalSpy& spy, int count) {
        // `count` is the total since the spy was created, not the number of further reports: a
        // test waiting for its second backup passes 2. Waiting runs the event loop, which lets a
        // report from the other thread arrive. It gives up after 20 seconds.
        return QTest::qWaitFor([&] { return spy.count() >= count; }, 20000);
    }
    AutomaticBackups& backups() { return w_->backups(); }
    // Waits until no backup runs: whether one is due is read on its thread.
    bool noBackupRuns() {
        // For the cases where no backup is due: no report comes then, so waitForBackup would only
        // run into its time limit.
        return QTest::qWaitFor([&] { return !backups().running(); }, 20000);
    }
    // Goes through the add mode: command2_1 enters it, command2_3 saves. The window must be in
    // browse mode when this is called.
    void addThroughWindow(const QString& title) {
        click("command2_1");
        text2()->setText(title);
        text3()->setPlainText(QStringLiteral("内容"));
        click("command2_3");
    }
    // Matches by prefix, so a test can count messages of one kind whatever detail follows.
    QList<testing::FakeMessages::Shown> messagesLike(const QString& start) const {
        QList<testing::FakeMessages::Shown> found;
        for (const auto& shown : fakes_->messages.shown) {
            if (shown.text.startsWith(start))
                found << shown;
        }
        return found;
    }

private slots:
    // QTest calls this before each test function, and before each data row of one, so a row never
    // sees the records of the row before it.
    void init() { setUpWindowFixture(); }
    void cleanup() { tearDownWindowFixture(); }

    void aBackupAtTheFirstStartOfEachDay();
    void aBackupAfterEveryFiftyChangesThroughTheWindow();
    void everyWriteOfTheWindowCounts_data();
    void everyWriteOfTheWindowCounts();
    void aFailingBackupIsSaidOnceAndEndsNothing();
    void aSkippedBackupIsSaidOnce();

    void theMenuItemIsOnInBrowseModeOnly();
    void restoreFromTheMenu();
    void aRestoredBackupBringsItsTrash();
    void restoreWithoutBackups();
    void restoreNotConfirmedChangesNothing();
    void aFailingRestoreChangesNothingAndEndsNothing();
    void theRestoreWindowListsTimeAndCount();
    void restoreFromTheCommandLine();

    void compactFromTheMenu();
    void theQuestionNamesTheBackupAndTheCopyKept();
    void aBackupFolderThatIsALinkIsSaidAndNeverUsed();
};

void TestBackups::aBackupAtTheFirstStartOfEachDay() {
    QVERIFY(openOn({"甲"}));
    // The spy has to exist before start(), or a quick report could be missed.
    QSignalSpy spy(&backups(), &AutomaticBackups::finished);
    backups().start();
    QVERIFY(waitForBackup(spy, 1));
    const auto report = spy.at(0).at(0).value<main_window::BackupReport>();
    QVERIFY(!report.failed);
    QCOMPARE(int(report.outcome), int(store::BackupOutcome::Made));
    // The seed record and 甲.
    QCOMPARE(store::CountRecords(report.path), 2);

    // Later the same day, another start makes none.
    now_ = onDay(0, 20);
    // 20:00 on the day whose backup was made at 09:00, so none is due and no further report is
    // expected.
    backups().start();
    QVERIFY(noBackupRuns());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(store::ListBackups(path_).size(), std::size_t(1));
    // The next day's first start does.
    now_ = onDay(1, 7);
    // 07:00 the next day is just 22 hours after the first backup, so this shows that the calendar
    // day decides, not 24 hours gone by.
    backups().start();
    QVERIFY(waitForBackup(spy, 2));
    QCOMPARE(store::ListBackups(path_).size(), std::size_t(2));
    // A backup that succeeds shows no message.
    QVERIFY(fakes_->messages.shown.isEmpty());
}

void TestBackups::aBackupAfterEveryFiftyChangesThroughTheWindow() {
    QVERIFY(openOn({"甲", "乙"}));
    // Made directly through the store, so that start() finds today's backup and makes none. The
    // reports counted below then come from the changes alone.
    store::MakeBackup(path_, backups().seams()); // today's is there already
    QSignalSpy spy(&backups(), &AutomaticBackups::finished);
    backups().start();
    QVERIFY(noBackupRuns());
    QCOMPARE(spy.count(), 0);

    // Adds, an edit in place and a delete all count.
    for (int i = 0; i < AutomaticBackups::kChangesPerBackup - 2; ++i)
        addThroughWindow(QStringLiteral("新%1").arg(i));
    select(1);
    trigger("MNUXG");
    text3()->setPlainText(QStringLiteral("改过的内容"));
    click("command2_3");
    // One change short of a backup. With 50 changes per backup: 48 adds and 1 edit make 49.
    QCOMPARE(backups().changesSinceBackup(), AutomaticBackups::kChangesPerBackup - 1);
    QVERIFY(!backups().running());
    QCOMPARE(spy.count(), 0);

    select(2);
    // The answer is set before the click because the question is asked while the click is being
    // handled.
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    click("command2_2");
    // The count is already back at 0 when the click returns, before the backup has reported.
    QCOMPARE(backups().changesSinceBackup(), 0);
    QVERIFY(waitForBackup(spy, 1));
    const auto report = spy.at(0).at(0).value<main_window::BackupReport>();
    QCOMPARE(int(report.outcome), int(store::BackupOutcome::Made));
    // With 50 changes per backup: 3 records at the start, plus 48 added, less 1 deleted, gives 50.
    // The backup thus includes the delete that set it off.
    QCOMPARE(store::CountRecords(report.path), 3 + AutomaticBackups::kChangesPerBackup - 2 - 1);
}

void TestBackups::everyWriteOfTheWindowCounts_data() {
    QTest::addColumn<QString>("write");
    // How much the write must add to changesSinceBackup: 1 if it reached the file, 0 if the user
    // backed out of it.
    QTest::addColumn<int>("counted");
    QTest::newRow("add") << "add" << 1;
    QTest::newRow("edit in place") << "edit" << 1;
    QTest::newRow("delete") << "delete" << 1;
    QTest::newRow("undo a delete") << "undo" << 1;
    QTest::newRow("restore from the trash") << "restore" << 1;
    QTest::newRow("purge from the trash") << "purge" << 1;
    QTest::newRow("a save left with 返回") << "cancel" << 0;
    QTest::newRow("a delete not confirmed") << "no" << 0;
}

void TestBackups::everyWriteOfTheWindowCounts() {
    QFETCH(QString, write);
    QFETCH(int, counted);
    QVERIFY(openOn({"甲", "乙"}));
    // The day's first backup is over before anything is counted, so it can't run in the middle of
    // the measurement.
    backups().start();
    QVERIFY(noBackupRuns());
    const auto deleteFirst = [&](platform::MessageAnswer answer) {
        select(1);
        fakes_->messages.setNextAnswer(answer);
        click("command2_2");
    };
    // These three writes need a record in the trash, so a delete goes before them.
    const bool fromTrash = write == "undo" || write == "restore" || write == "purge";
    if (fromTrash) {
        deleteFirst(platform::MessageAnswer::Yes);
        // Undo works from the main window; the other two act on the row selected in the trash
        // list, which holds just the one record deleted above.
        if (write != "undo") {
            trigger("MNUHSZ");
            auto* trash = w_->findChild<QTreeView*>("lstTrash");
            QVERIFY(trash && trash->model()->rowCount() == 1);
            trash->selectionModel()->select(trash->model()->index(0, 0),
                                            QItemSelectionModel::Select |
                                                QItemSelectionModel::Rows);
        }
    }
    // Read after the preparing delete, which counts as a change too, so the difference below
    // belongs to the tested write alone.
    const int before = backups().changesSinceBackup();
    if (write == "add") {
        addThroughWindow(QStringLiteral("新"));
    } else if (write == "edit" || write == "cancel") {
        select(1);
        trigger("MNUXG");
        text3()->setPlainText(QStringLiteral("改过的内容"));
        // Both cases type the same new text; what differs is whether it is saved or left with
        // command2_9.
        click(write == "edit" ? "command2_3" : "command2_9");
    } else if (write == "delete" || write == "no") {
        deleteFirst(write == "delete" ? platform::MessageAnswer::Yes : platform::MessageAnswer::No);
    } else if (write == "undo") {
        trigger("MNUCXSC");
    } else {
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        w_->findChild<QPushButton*>(write == "restore" ? "cmdRestore" : "cmdPurge")->click();
        QVERIFY(settle());
    }
    QCOMPARE(backups().changesSinceBackup() - before, counted);
    // The file starts with 3 records. An add gives 4 and a delete 2. Undo and restore go from 3 to
    // 2 and back to 3. A purge stays at 2, as its record had already left the table, yet it counts
    // as a write. Edit, cancel and an unconfirmed delete leave 3.
    QCOMPARE(titles(path_).size(), std::size_t(write == "add"                          ? 4
                                               : write == "delete" || write == "purge" ? 2
                                                                                       : 3));
}

void TestBackups::aFailingBackupIsSaidOnceAndEndsNothing() {
    QVERIFY(openOn({"甲"}));
    // A file where the backup folder belongs: no backup can be made.
    QFile blocker(QString::fromStdString(store::BackupFolder(path_)));
    // Opening for writing creates the plain file, and a folder of the same name can't be created
    // while it is there.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy spy(&backups(), &AutomaticBackups::finished);
    backups().start();
    QVERIFY(waitForBackup(spy, 1));
    // Notes the changes directly, without writing records, which is enough to set off a second
    // backup.
    for (int i = 0; i < AutomaticBackups::kChangesPerBackup; ++i)
        main_window::NoteRecordChange();
    QVERIFY(waitForBackup(spy, 2));
    QVERIFY(spy.at(1).at(0).value<main_window::BackupReport>().failed);

    // Two backups failed, but the user is told once.
    const auto said = messagesLike(kFailedStart);
    QCOMPARE(said.size(), 1);
    QCOMPARE(said[0].style, platform::MessageStyle::Exclamation);
    QVERIFY(said[0].text.contains(QStringLiteral("记录文件没有受到影响")));
    QVERIFY(fakes_->process.exitCodes.isEmpty());
    // The window goes on writing.
    addThroughWindow(QStringLiteral("之后"));
    // A new record comes last in the titles, so back() is the one just added.
    QCOMPARE(titles(path_).back(), std::string("之后"));
}

void TestBackups::aSkippedBackupIsSaidOnce() {
    // An SQLite file with a table has at least two pages of 512 bytes or more, so 1000 free bytes
    // are fewer than three times its size.
    QVERIFY(openOn({"甲"}, 1000));
    QSignalSpy spy(&backups(), &AutomaticBackups::finished);
    backups().start();
    QVERIFY(waitForBackup(spy, 1));
    now_ = onDay(1);
    // A skipped backup leaves nothing in the folder, so one is due again and a second report
    // comes, this time without a message.
    backups().start();
    QVERIFY(waitForBackup(spy, 2));
    QCOMPARE(messagesLike(kNoSpace).size(), 1);
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QVERIFY(store::ListBackups(path_).empty());
}

void TestBackups::theMenuItemIsOnInBrowseModeOnly() {
    QVERIFY(openOn({"甲"}));
    QAction* item = action("MNUHF");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("从备份恢复…"));
    QVERIFY(item->isEnabled());
    click("command2_1");
    QVERIFY(!item->isEnabled());
    click("command2_9");
    QVERIFY(item->isEnabled());
}

void TestBackups::restoreFromTheMenu() {
    QVERIFY(openOn({"甲"}));
    // The backup is dated a day earlier so that it sorts before the copy the restore will keep,
    // which gets day 0.
    now_ = onDay(-1);
    const store::BackupResult backup = store::MakeBackup(path_, backups().seams());
    now_ = onDay(0);
    addThroughWindow(QStringLiteral("乙"));
    QCOMPARE(w_->recordCount(), 3);

    std::vector<BackupListing> offered;
    // Stands in for the modal dialog, which would block the test until someone clicked. The
    // offered list is copied out to be checked after the restore.
    w_->restoreCommand().setChooser(
        [&](const std::vector<BackupListing>& listings, QWidget*) -> std::optional<std::string> {
            offered = listings;
            return listings.front().path;
        });
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    trigger("MNUHF");

    QCOMPARE(offered.size(), std::size_t(1));
    QCOMPARE(offered[0].time, QStringLiteral("2026-11-01 09:00:00"));
    QCOMPARE(offered[0].records, 2);
    // 乙 was added after the backup was made, so it is gone from the file.
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲"}));
    // The file, the window's count, the list and the title are checked separately, as each could
    // be left showing the old state.
    QCOMPARE(w_->recordCount(), 2);
    QCOMPARE(list()->model()->rowCount(), 2);
    QCOMPARE(w_->windowTitle().contains(QStringLiteral("2")), true);
    QVERIFY(
        fakes_->messages.shown.last().text.contains(QStringLiteral("已从备份恢复，共 2 条记录")));
    // What the file held is a backup now: today's, beside the restored one.
    const auto after = store::ListBackups(path_);
    // ListBackups gives the oldest first: front() is the restored backup, back() the copy of the
    // three records held before. The list handed to a chooser runs the other way, newest first.
    QCOMPARE(after.size(), std::size_t(2));
    QCOMPARE(store::CountRecords(after.back().path), 3);
    QCOMPARE(after.front().path, backup.path);
    // The window writes into the restored file.
    addThroughWindow(QStringLiteral("丙"));
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲", "丙"}));
    QCOMPARE(w_->recordCount(), 3);
}

void TestBackups::aRestoredBackupBringsItsTrash() {
    QVERIFY(openOn({"甲", "乙"}));
    select(1);
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    click("command2_2");
    now_ = onDay(-1);
    // Made while 甲 is in the trash, so the backup carries a trash of one record.
    store::MakeBackup(path_, backups().seams());
    now_ = onDay(0);
    trigger("MNUCXSC");
    // The undo has emptied the trash of the current file. If the item is on again after the
    // restore, that can come only from the backup's trash.
    QVERIFY(!action("MNUCXSC")->isEnabled());

    w_->restoreCommand().setChooser(
        [](const std::vector<BackupListing>& listings, QWidget*) -> std::optional<std::string> {
            return listings.back().path; // the oldest
        });
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    trigger("MNUHF");
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "乙"}));
    QVERIFY(action("MNUCXSC")->isEnabled());
    trigger("MNUCXSC");
    // The undone record returns to its old place before 乙, not to the end.
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲", "乙"}));
}

void TestBackups::restoreWithoutBackups() {
    QVERIFY(openOn({"甲"}));
    bool asked = false;
    // An empty result means that nothing was chosen. Here the chooser must not be called at all:
    // with no backups, the message takes its place.
    w_->restoreCommand().setChooser([&](const auto&, QWidget*) {
        asked = true;
        return std::optional<std::string>();
    });
    trigger("MNUHF");
    QVERIFY(!asked);
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("还没有任何备份。"));
}

void TestBackups::restoreNotConfirmedChangesNothing() {
    QVERIFY(openOn({"甲"}));
    store::MakeBackup(path_, backups().seams());
    addThroughWindow(QStringLiteral("乙"));
    w_->restoreCommand().setChooser(
        [](const auto& listings, QWidget*) { return std::optional(listings.front().path); });
    fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
    trigger("MNUHF");
    // Restoring would have left 2 records, without 乙.
    QCOMPARE(titles(path_).size(), std::size_t(3));
    // The copy of the current file is made only after a Yes, so refusing adds nothing to the
    // folder.
    QCOMPARE(store::ListBackups(path_).size(), std::size_t(1));
}

void TestBackups::aFailingRestoreChangesNothingAndEndsNothing() {
    QVERIFY(openOn({"甲"}));
    const store::BackupResult backup = store::MakeBackup(path_, backups().seams());
    {
        // The inner scope closes the file, so that the bytes are on disk before the restore reads
        // them.
        QFile file(QString::fromStdString(backup.path));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(4096, 'x'));
    }
    w_->restoreCommand().setChooser(
        [&](const auto&, QWidget*) { return std::optional(backup.path); });
    const auto before = titles(path_);
    trigger("MNUHF");
    const auto& said = fakes_->messages.shown.last();
    // 26 is SQLITE_NOTADB: 4096 letters x don't begin with the header of an SQLite file. The part
    // after the colon is left open.
    QVERIFY2(said.text.startsWith(QStringLiteral("未能从备份恢复：数据库错误 26：")),
             qPrintable(said.text));
    QVERIFY(said.text.endsWith(QStringLiteral("记录文件没有改变。")));
    QCOMPARE(said.style, platform::MessageStyle::Exclamation);
    QCOMPARE(titles(path_), before);
    QVERIFY(fakes_->process.exitCodes.isEmpty());
    QCOMPARE(w_->recordCount(), 2);
}

void TestBackups::theRestoreWindowListsTimeAndCount() {
    QVERIFY(openOn({"甲"}));
    now_ = onDay(0, 8);
    const std::string older = store::MakeBackup(path_, backups().seams()).path;
    store::AddRecord(path_, kTable, "乙", "x");
    now_ = onDay(1, 8);
    const std::string newer = store::MakeBackup(path_, backups().seams()).path;
    now_ = onDay(2, 8);
    std::string unreadable = store::MakeBackup(path_, backups().seams()).path;
    // The SQLite header takes the first 100 bytes, so the file still begins like a database but
    // has none of its contents.
    QFile::resize(QString::fromStdString(unreadable), 100);
    const std::vector<BackupListing> listings = main_window::ListBackupsForRestore(path_);
    QCOMPARE(listings.size(), std::size_t(3));

    for (const bool accept : {true, false}) {
        QStringList lines;
        bool firstEnabled = true;
        // ChooseBackup doesn't return until its dialog closes, so the clicks are queued beforehand
        // and run inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* list = dialog->findChild<QListWidget*>("BackupList");
            for (int row = 0; row < list->count(); ++row)
                lines << list->item(row)->text();
            // The unreadable backup is listed, so that the user sees it exists, but it can't be
            // picked.
            firstEnabled = list->item(0)->flags() & Qt::ItemIsEnabled;
            dialog->findChild<QPushButton*>(accept ? "RestoreButton" : "CancelButton")->click();
        });
        const std::optional<std::string> chosen = main_window::ChooseBackup(listings, w_.get());
        QCOMPARE(lines, (QStringList{QStringLiteral("2026-11-04 08:00:00　（无法读取）"),
                                     QStringLiteral("2026-11-03 08:00:00　3 条记录"),
                                     QStringLiteral("2026-11-02 08:00:00　2 条记录")}));
        QVERIFY(!firstEnabled);
        // The newest readable one is chosen at first.
        QCOMPARE(chosen, accept ? std::optional(newer) : std::nullopt);
    }
}

void TestBackups::restoreFromTheCommandLine() {
    store::CreateRecordFile(path_);
    store::AddRecord(path_, kTable, "甲", "x");
    // No window is opened in this test, so the backup uses the system's own clock and free space.
    const std::string backup = store::MakeBackup(path_, store::SystemBackupSeams()).path;
    // A file that no longer opens.
    {
        QFile file(QString::fromStdString(path_));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(5000, 'x'));
    }
    // The current file needn't be readable to be replaced. Its bytes are still kept, in the copy
    // whose name the report gives.
    const main_window::RestoreReport restored = main_window::RestoreFromCommandLine(path_, backup);
    QCOMPARE(restored.code, 0);
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲"}));
    QVERIFY(restored.text.contains(QStringLiteral("共 2 条记录")));
    QVERIFY(restored.text.contains(QStringLiteral("-before-restore.mdb")));
    const main_window::RestoreReport failed =
        main_window::RestoreFromCommandLine(path_, path_ + ".nothing");
    // The two codes a caller can tell apart: 0 after a restore, 1 after a failure.
    QCOMPARE(failed.code, 1);
    QVERIFY(failed.text.startsWith(QStringLiteral("未能从备份恢复：数据库错误")));
}

void TestBackups::theQuestionNamesTheBackupAndTheCopyKept() {
    QVERIFY(openOn({"甲"}));
    now_ = onDay(-1);
    store::MakeBackup(path_, backups().seams());
    now_ = onDay(0);
    addThroughWindow(QStringLiteral("乙"));
    w_->restoreCommand().setChooser(
        [](const auto& listings, QWidget*) { return std::optional(listings.front().path); });
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    trigger("MNUHF");

    // Searched for by style, because the message about the finished restore follows the question
    // in the list.
    const auto asked = std::find_if(
        fakes_->messages.shown.begin(), fakes_->messages.shown.end(),
        [](const auto& shown) { return shown.style == platform::MessageStyle::YesNoQuestion; });
    QVERIFY(asked != fakes_->messages.shown.end());
    // The first name carries the backup's time, day -1, and the second the time of the restore,
    // day 0, so the question announces the copy's name before the copy exists.
    QCOMPARE(asked->text.split('\n'),
             (QStringList{QStringLiteral("恢复后，记录文件将只包含这份备份中的记录："),
                          QStringLiteral("DuVidazo-2026-11-01-090000.mdb"),
                          QStringLiteral("现在的记录文件会先另存到备份文件夹："),
                          QStringLiteral("DuVidazo-2026-11-02-090000-before-restore.mdb"),
                          QStringLiteral("确定要从这份备份恢复吗？")}));
    // Wider than this, the message box would break the lines itself and could split a file name.
    QVERIFY2(widthOfBox(asked->text) <= 500, qPrintable(QString::number(widthOfBox(asked->text))));
    // The copy is where the question said, holding what the file held.
    const std::string kept =
        store::BackupFolder(path_) + "/DuVidazo-2026-11-02-090000-before-restore.mdb";
    QCOMPARE(store::CountRecords(kept), 3);
    QCOMPARE(titles(path_).size(), std::size_t(2));
    // Offered at the next restore, as what the file held.
    const std::vector<BackupListing> listings = main_window::ListBackupsForRestore(path_);
    QCOMPARE(listings.size(), std::size_t(2));
    // The kept copy is the newest, so it is listed first, and its line is marked to tell it from
    // an ordinary backup.
    QCOMPARE(main_window::BackupLine(listings.front()),
             QStringLiteral("2026-11-02 09:00:00　3 条记录　（恢复前的记录文件）"));
}

void TestBackups::aBackupFolderThatIsALinkIsSaidAndNeverUsed() {
    QVERIFY(openOn({"甲"}));
    const QString elsewhere = QString::fromStdString(path_) + ".elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    // The first argument is the target and the second the link, so the backup folder's path now
    // leads to the other folder.
    QVERIFY(QFile::link(elsewhere, QString::fromStdString(store::BackupFolder(path_))));
    QSignalSpy spy(&backups(), &AutomaticBackups::finished);
    backups().start();
    QVERIFY(waitForBackup(spy, 1));
    const auto said = messagesLike(QStringLiteral("自动备份未能完成：备份文件夹"));
    QCOMPARE(said.size(), 1);
    QVERIFY(said[0].text.contains(QStringLiteral("是符号链接")));
    // The restore refuses the link as well, so no chooser or answer is set up here.
    trigger("MNUHF");
    QVERIFY(fakes_->messages.shown.last().text.startsWith(
        QStringLiteral("未能从备份恢复：备份文件夹")));
    // Nothing was written through the link, neither by the backup nor by the restore.
    QVERIFY(QDir(elsewhere).isEmpty());
}

// The file in pages of the engine's default size: asked first, then
// rewritten into the pages of new files, backed up, listed again, and said how
// much it saved; the window writes into the new file.
void TestBackups::compactFromTheMenu() {
    QVERIFY(openOn({"甲", "乙"}));
    // Opens and closes a connection of its own for each reading, because compacting puts a new
    // file at the path. Gives 0 if the size can't be read.
    const auto pageSize = [this] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
        const int size = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return size;
    };
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // SQLite applies a new page size to an existing database only when VACUUM rewrites it, so both
    // statements are needed.
    QCOMPARE(sqlite3_exec(db, "PRAGMA page_size = 4096; VACUUM", nullptr, nullptr, nullptr),
             SQLITE_OK);
    // Closed before the menu item is used, so that this connection can't hold the file while it is
    // replaced.
    sqlite3_close(db);
    QAction* item = action("MNUZLWJ");
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("压缩记录文件…"));
    QVERIFY(item->isEnabled());

    fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
    trigger("MNUZLWJ");
    // Just the question: after a No there is no further message, no rewriting and no backup.
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(pageSize(), 4096);
    QVERIFY(store::ListBackups(path_).empty());

    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    trigger("MNUZLWJ");
    // The refused question, the accepted one and the result make 3. The result may come after the
    // trigger returns, so the check is repeated until it holds or times out.
    QTRY_COMPARE(fakes_->messages.shown.size(), 3);
    QVERIFY2(
        fakes_->messages.shown.last().text.contains(QStringLiteral("记录文件已压缩（3 条记录）")),
        qPrintable(fakes_->messages.shown.last().text));
    QCOMPARE(pageSize(), store::kPageSize);
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲", "乙"}));
    QCOMPARE(list()->model()->rowCount(), 3);
    QCOMPARE(store::ListBackups(path_).size(), std::size_t(1));
    addThroughWindow(QStringLiteral("丙"));
    QCOMPARE(titles(path_), (std::vector<std::string>{"关于本软件", "甲", "乙", "丙"}));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included below
// for it to link.
QTEST_MAIN(TestBackups)
#include "test_backups.moc"
