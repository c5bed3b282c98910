// The main window on a library on a real server, beside another session on
// it: what others change shows within a second without losing the user's
// place, never while the user edits, and an edit that others overtook gets
// the record file's message.
#include "fake_file_dialogs.h"
#include "forwarding_session.h"
#include "main_window/automatic_backups.h"
#include "main_window/recovery.h"
#include "main_window/restore_command.h"
#include "main_window/server_backups.h"
#include "server/server_session.h"
#include "store/seed_memo.h"
#include "test_server.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace zembrel;

namespace {

// Compared character for character with the message an overtaken save brings up, so a rewording in
// the program has to be repeated here.
const QString kChanged = QStringLiteral("该记录已被其他程序修改或删除，未能保存！");

// The server library, counting the reads of every title.
class CountsFullReads final : public testing::ForwardingSession {
public:
    using ForwardingSession::ForwardingSession;
    // Public so that a test can set it back to 0 once the window has loaded and count only what
    // follows.
    int fullReads = 0;

    // Counts before passing the call on, so a reading that throws is counted too.
    std::vector<store::TitleEntry> allTitles() override {
        ++fullReads;
        return ForwardingSession::allTitles();
    }
};

} // namespace

// Each test plays two copies of the program on one fresh database. The window in w_ is the copy
// under test; other_ is a second session that writes behind its back and also serves as the
// reference, since libraryTitles() reads the titles through it to compare with the list. init()
// fills the library through other_ before a test opens its window, so a window starts on the seed
// record and 60 numbered ones, 61 in all, unless the test changes that first. The server process
// is shared by all tests, the database is not.
class TestServerWindow : public QObject, public testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The text kept as it is typed goes to the tests' own data folder.
        QStandardPaths::setTestModeEnabled(true);
        // Missing server programs skip the tests instead of failing them, while a server that is
        // there but does not start is a failure.
        const QString missing = tests::TestServer::missingPrograms();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
        QVERIFY2(server_.start(), qPrintable(server_.why()));
    }
    void cleanupTestCase() { server_.stop(); }
    void init() {
        setUpWindowFixture();
        // Has to come before the session below: address() builds the URI from database_ as it
        // stands at the call.
        database_ = server_.createDatabase();
        other_ = std::make_unique<server::ServerSession>(address());
        other_->add(store::kSeedTitle, "seed");
        // The seed takes row 0 of the list, so "记录 i" has its rowid in ids_[i] and stands at row i
        // + 1. The tests count on this: select(31) goes with ids_[30], and select(5) with ids_[4].
        for (int i = 0; i < 60; ++i)
            ids_.push_back(
                other_->add("记录 " + std::to_string(i), "文本 " + std::to_string(i)).rowid);
    }
    void cleanup() {
        tearDownWindowFixture();
        // The daily backups a start made.
        QDir(QString::fromStdString(main_window::ServerBackupPlaceOf({}).folder))
            .removeRecursively();
        // The file names come from the database's URI, so this must run while database_ still
        // names the database of the test that just ended. Every copy number from 1 to
        // kRecoveryCopies is tried, whether or not the test wrote such a file.
        for (int copy = 1; copy <= main_window::kRecoveryCopies; ++copy)
            QFile::remove(QString::fromStdString(
                main_window::RecoveryFileInDataFolder(server_.uri(database_), false, copy)));
        other_.reset();
        // init() appends to the list, so ids left here would shift the index of each record in the
        // next test.
        ids_.clear();
    }

    // "count" is the number of rows once the change has come in, from 61 at the start: an added
    // record gives 62, a deleted one 60. The restored record was deleted before the window opened,
    // so there the list goes from 60 to 61. The many changes add 100 and delete one: 61 + 100 - 1
    // = 160. When the selected record itself is deleted, the selection passes to the one after it,
    // "记录 31".
    void othersChangesShowKeepingThePlace_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected"); // the title selected afterwards
        QTest::addColumn<QString>("shown");    // textPane afterwards
        QTest::newRow("a record added") << "add" << 62 << "记录 30"
                                        << "文本 30";
        QTest::newRow("the selected record edited") << "edit" << 61 << "改名"
                                                    << "改写";
        QTest::newRow("the selected record deleted") << "delete" << 60 << "记录 31"
                                                     << "文本 31";
        QTest::newRow("a record above deleted") << "delete above" << 60 << "记录 30"
                                                << "文本 30";
        QTest::newRow("a record restored from the trash") << "restore" << 61 << "记录 30"
                                                          << "文本 30";
        // More than are taken in one by one: merged with the list.
        QTest::newRow("many changes at once") << "many" << 160 << "记录 30"
                                              << "文本 30";
    }
    void othersChangesShowKeepingThePlace() {
        QFETCH(QString, change);
        QFETCH(int, count);
        QFETCH(QString, selected);
        QFETCH(QString, shown);
        // Deleted before the window opens, so the window first lists 60 titles and the restore is
        // what it has to notice. Row 41 lies below the selected row, so select(31) still finds "记录
        // 30".
        if (change == QLatin1String("restore"))
            QVERIFY(other_->remove(ids_[40], "记录 40").result.deleted);
        QVERIFY(openWindow());
        select(31); // "记录 30"
        QCOMPARE(text1()->toPlainText(), QStringLiteral("文本 30"));
        // Read after select(), which may itself scroll the list to bring the row into view.
        const int scrolled = list()->verticalScrollBar()->value();
        const std::int64_t id = ids_[30];
        if (change == QLatin1String("add"))
            other_->add("别处", "");
        else if (change == QLatin1String("edit"))
            QVERIFY(other_->update(id, {"记录 30", "文本 30"}, {"改名", "改写"}).stored);
        else if (change == QLatin1String("delete"))
            QVERIFY(other_->remove(id, "记录 30").result.deleted);
        else if (change == QLatin1String("restore"))
            QVERIFY(other_->undoDelete());
        else if (change == QLatin1String("many"))
            server_.exec(database_, R"(WITH edited AS (
                UPDATE "Zembrel" SET "程序名称" = "程序名称" || ' 改'
                WHERE "程序名称" LIKE '记录 1%' RETURNING id),
              added AS (INSERT INTO "Zembrel" ("程序名称", "附注")
                SELECT '新 ' || g, '' FROM generate_series(1, 100) g RETURNING id)
              DELETE FROM "Zembrel" WHERE "程序名称" = '记录 5')");
        else
            QVERIFY(other_->remove(ids_[0], "记录 0").result.deleted);
        // Gives an empty string unless exactly one row is selected, so a lost or doubled selection
        // fails the comparison below.
        const auto selectedTitle = [this] {
            const QModelIndexList rows = list()->selectionModel()->selectedRows();
            return rows.size() == 1 ? rows.first().data().toString() : QString();
        };
        // Both conditions are needed to tell that the change has arrived: after an edit the count
        // stays 61 and only the title differs, after an addition the title stays and only the
        // count differs.
        QTRY_VERIFY_WITH_TIMEOUT(
            list()->model()->rowCount() == count && selectedTitle() == selected, 1000);
        QCOMPARE(text1()->toPlainText(), shown);
        QCOMPARE(list()->verticalScrollBar()->value(), scrolled);
        // Changes by others come in silently, even when they take away the selected record.
        QVERIFY(fakes_->messages.shown.isEmpty());
        // The list is the library's, as a reading of every title gives it.
        QCOMPARE(listedTitles(), libraryTitles());
    }

    // A write of the window's own after another copy wrote: the list takes in
    // both by the records that changed, without a reading of every title,
    // and shows what the library holds.
    void anOwnWriteAfterOthersReadsOnlyTheChanges_data() {
        QTest::addColumn<QString>("own");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("selected");
        // A new record's save selects the first title, the seed record.
        QTest::newRow("a new record") << "add" << 63 << QString::fromUtf8(store::kSeedTitle);
        QTest::newRow("an edit in place") << "edit" << 62 << "我改的";
        QTest::newRow("a delete") << "delete" << 61 << "记录 31";
        QTest::newRow("an undone delete") << "undo" << 62 << "记录 30";
    }
    void anOwnWriteAfterOthersReadsOnlyTheChanges() {
        QFETCH(QString, own);
        QFETCH(int, count);
        QFETCH(QString, selected);
        // The other session deletes and the window undoes it later, so the test also shows that a
        // delete can be taken back from another copy.
        if (own == QLatin1String("undo"))
            QVERIFY(other_->remove(ids_[30], "记录 30").result.deleted);
        auto session =
            std::make_unique<CountsFullReads>(std::make_unique<server::ServerSession>(address()));
        // The window takes the session over below, so this pointer is good only while w_ lives.
        CountsFullReads* counted = session.get();
        // Set up by hand instead of by openWindow(), because the window needs the counting
        // session.
        w_ = std::make_unique<main_window::MainWindow>(server_.uri(database_));
        w_->useSession(std::move(session));
        w_->load();
        w_->show();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        // Drops whatever the start read, so that only readings caused by the writes below count.
        counted->fullReads = 0;
        select(31);
        // Adds one record and edits another, neither of them the selected one, so the window's own
        // write has no conflict to report. No event loop is run by the test between these writes
        // and the window's own, which has to bring the others' changes in with it.
        const auto othersWrite = [this] {
            other_->add("别处", "");
            QVERIFY(other_->update(ids_[10], {"记录 10", "文本 10"}, {"别人改的", ""}).stored);
        };
        if (own == QLatin1String("add")) {
            // The new record is begun before the others write, so its save is the first moment at
            // which the list may take their changes in.
            trigger("MNUZJ");
            othersWrite();
            text2()->setText(QStringLiteral("我的新记录"));
            text3()->setPlainText(QStringLiteral("我的内容"));
            click("command2_3");
        } else if (own == QLatin1String("edit")) {
            trigger("MNUXG");
            othersWrite();
            text2()->setText(QStringLiteral("我改的"));
            click("command2_3");
        } else if (own == QLatin1String("delete")) {
            othersWrite();
            // The answer has to be waiting before the menu item is triggered, since that brings up
            // the question.
            fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
            trigger("MNUSC");
        } else {
            othersWrite();
            QVERIFY(action("MNUCXSC")->isEnabled());
            trigger("MNUCXSC");
        }
        // Only the delete's question.
        QCOMPARE(fakes_->messages.shown.size(), own == QLatin1String("delete") ? 1 : 0);
        // Checked before libraryTitles() is compared; that reading goes through other_ and would
        // not be counted in any case.
        QCOMPARE(counted->fullReads, 0);
        QCOMPARE(list()->model()->rowCount(), count);
        const QModelIndexList rows = list()->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().data().toString(), selected);
        QCOMPARE(listedTitles(), libraryTitles());
    }

    void theEditModeHoldsTheReloadBack() {
        QVERIFY(openWindow());
        select(5);
        trigger("MNUXG");
        text3()->setPlainText("正在输入");
        other_->add("别处", "");
        // Gives the window time to notice the new record, so that the unchanged count of 61 means
        // it was held back and not merely late.
        QTest::qWait(700);
        QCOMPARE(list()->model()->rowCount(), 61);
        QCOMPARE(text3()->toPlainText(), QStringLiteral("正在输入"));
        click("command2_9"); // cancel
        // The change held back is not lost: leaving edit mode brings the list to 62 without a
        // further write by anyone.
        QTRY_COMPARE_WITH_TIMEOUT(list()->model()->rowCount(), 62, 1000);
    }

    void anEditOvertakenByOthersIsRefused() {
        QVERIFY(openWindow());
        select(5); // "记录 4"
        trigger("MNUXG");
        text3()->setPlainText("我的内容");
        // Changes only the text, from "文本 4" to "别人的", while the window still holds the old one as
        // its starting point. The save below is refused on that difference although the title is
        // the same.
        QVERIFY(other_->update(ids_[4], {"记录 4", "文本 4"}, {"记录 4", "别人的"}).stored);
        click("command2_3");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, kChanged);
        // The refused text stays in the box, so the user can still copy it or try again.
        QCOMPARE(text3()->toPlainText(), QStringLiteral("我的内容"));
        QCOMPARE(other_->readRecord(ids_[4]),
                 std::optional<store::StoredRecord>({"记录 4", "别人的"}));
    }

    // A database without a library: the first copy makes it with its seed
    // record and selects and shows that record, as every start does.
    void theFirstCopyOnANewLibraryShowsTheSeed() {
        // Replaces the database init() filled. other_ stays connected to the old one, so
        // libraryTitles() would be no reference in this test.
        database_ = server_.createDatabase();
        QVERIFY(openWindow());
        QVERIFY(settle());
        QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有1条记录-这是第1条记录"));
        QCOMPARE(list()->selectionModel()->selectedRows().size(), 1);
        // The seed text is stored with CR LF, while a text box gives its text back with LF alone.
        QCOMPARE(text1()->toPlainText(),
                 QString::fromStdString(store::SeedMemo()).replace(QStringLiteral("\r\n"), "\n"));
    }

    // A text a copy kept when it ended while it edited, stored from the
    // start's question: this copy's list holds it at once, selected, and
    // goes on following the library.
    void aRecoveredTextShowsInThisCopysList() {
        // The path must be the one the window works out for the same library, or the start finds
        // nothing to ask about.
        const std::string kept =
            main_window::RecoveryFileInDataFolder(server_.uri(database_), false, 1);
        QVERIFY(main_window::WriteRecoveryFile(kept, {"找回的", "找回的内容"}));
        QVERIFY(openWindow());
        // Answers the start's question with yes; the stored text becomes the 62nd record after the
        // 61 from init().
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        w_->startRecoveryAndBackups();
        QVERIFY(settle());
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(w_->windowTitle(), QStringLiteral("Zembrel1.0--共有62条记录-这是第62条记录"));
        QCOMPARE(text1()->toPlainText(), QStringLiteral("找回的内容"));
        QCOMPARE(listedTitles(), libraryTitles());
        // Once the text is in the library the file is gone, so the next start does not offer it
        // again.
        QVERIFY(!QFile::exists(QString::fromStdString(kept)));
        other_->add("别处", "");
        QTRY_COMPARE_WITH_TIMEOUT(list()->model()->rowCount(), 63, 1000);
        QCOMPARE(listedTitles(), libraryTitles());
    }

    // Export, import and undoing it on a server library, as on a record
    // file: offered in browse mode, each one transaction that the other
    // copies see.
    void exportImportAndUndoWorkOnTheServer() {
        QVERIFY(openWindow());
        QVERIFY(settle());
        for (const char* name : {"MNUDC", "MNUDR"})
            QVERIFY2(action(name)->isEnabled(), name);
        QVERIFY(!action("MNUCXDR")->isEnabled());
        // Starts a new record: export and import are off in edit mode, and MNUQX below leaves it
        // again.
        trigger("MNUZJ");
        for (const char* name : {"MNUDC", "MNUDR"})
            QVERIFY2(!action(name)->isEnabled(), name);
        trigger("MNUQX");

        QTemporaryDir dir;
        const QString json = dir.filePath(QStringLiteral("out.json"));
        testing::FakeFileDialogs dialogs;
        // One answer for each file dialog: the export uses this one, so the import needs its own
        // further down.
        dialogs.answers.push_back(platform::FileChoice{json, 0});
        trigger("MNUDC");
        QCOMPARE(shownTexts(), QStringList{"已导出 61 条记录。"});

        // The export brought back in: its 60 records after the seed's.
        dialogs.answers.push_back(platform::FileChoice{json, 0});
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        trigger("MNUDR");
        QStringList texts = shownTexts();
        // The list keeps every message of the test: the export's result, then the import's
        // question, then its result.
        QCOMPARE(texts.size(), 3);
        QVERIFY2(texts[1].startsWith(QStringLiteral("将在末尾增加 60 条记录。")),
                 qPrintable(texts[1]));
        QVERIFY2(texts[2].startsWith(QStringLiteral("已导入 60 条记录。")) &&
                     texts[2].contains(QStringLiteral("“撤销导入”")),
                 qPrintable(texts[2]));
        // 61 + 60: the export wrote 61 records, but the seed among them is not added a second
        // time.
        QCOMPARE(w_->recordCount(), 121);
        QCOMPARE(listedTitles(), libraryTitles());
        QVERIFY(action("MNUCXDR")->isEnabled());

        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        trigger("MNUCXDR");
        QCOMPARE(shownTexts().back(), QStringLiteral("已把 60 条记录移入回收站。"));
        QCOMPARE(w_->recordCount(), 61);
        QCOMPARE(listedTitles(), libraryTitles());
        // Asked through the other session, so the 60 records are in the library's own trash and
        // not just gone from this window. With them moved there is no import left to undo, and the
        // menu item goes off again.
        QCOMPARE(other_->trashCount(), std::int64_t(60));
        QVERIFY(!action("MNUCXDR")->isEnabled());
    }

    // The daily backup of a server library, in the user's data folder, and
    // one put back: after a question, what the library held is kept beside
    // it, and the library holds the backup's records, for the other copies
    // too.
    void aBackupIsMadeDailyAndPutBack() {
        QVERIFY(openWindow());
        w_->startRecoveryAndBackups();
        QVERIFY(settle());
        // The backup runs beside the event loop, so the file may be listed only once running() is
        // false.
        QTRY_VERIFY_WITH_TIMEOUT(!w_->backups().running(), 10000);
        const main_window::ServerBackupPlace place =
            main_window::ServerBackupPlaceOf(server_.uri(database_));
        std::vector<main_window::BackupListing> backups = main_window::ListServerBackups(place);
        QCOMPARE(backups.size(), std::size_t(1));
        QCOMPARE(backups[0].records, std::optional<std::int64_t>(61));
        // The copy holds all the user's records, so neither the group nor others may read or write
        // it.
        QVERIFY(!(QFile::permissions(QString::fromStdString(backups[0].path)) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));
        // Not twice a day.
        w_->backups().start();
        QTRY_VERIFY_WITH_TIMEOUT(!w_->backups().running(), 10000);
        QCOMPARE(main_window::ListServerBackups(place).size(), std::size_t(1));

        // Written after the backup, so it tells the two states apart: 62 records now, 61 in the
        // backup. The wait below makes sure the window knows of it before the restore.
        other_->add("备份之后", "会被恢复去掉");
        QTRY_COMPARE_WITH_TIMEOUT(list()->model()->rowCount(), 62, 2000);
        // Stands in for the dialog that lists the backups; there is just one to choose at this
        // point.
        w_->restoreCommand().setChooser(
            [](const std::vector<main_window::BackupListing>& listed, QWidget*) {
                return std::optional<std::string>(listed.front().path);
            });
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        trigger("MNUHF");
        QTRY_COMPARE_WITH_TIMEOUT(shownTexts().back(),
                                  QStringLiteral("已从备份恢复，共 61 条记录。"), 5000);
        // The last message is the result, so the one before it is the question, which warns about
        // other copies in use.
        QVERIFY(shownTexts()[shownTexts().size() - 2].contains(QStringLiteral("其他正在使用")));
        QVERIFY(settle());
        QCOMPARE(w_->recordCount(), 61);
        QCOMPARE(listedTitles(), libraryTitles());
        QVERIFY(!libraryTitles().contains(QStringLiteral("备份之后")));
        backups = main_window::ListServerBackups(place);
        QCOMPARE(backups.size(), std::size_t(2));
        // The listing has the newest first: the copy made just before the restore holds 62
        // records, the late one included, so the restore itself can be taken back.
        QVERIFY(backups[0].beforeRestore);
        QCOMPARE(backups[0].records, std::optional<std::int64_t>(62));
    }

private:
    // Every message since the test began, oldest first; nothing is cleared between steps, so tests
    // index from the front or count from the back.
    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& shown : fakes_->messages.shown)
            texts << shown.text;
        return texts;
    }
    QStringList listedTitles() const {
        QStringList titles;
        for (int row = 0; row < list()->model()->rowCount(); ++row)
            titles << list()->model()->index(row, 0).data().toString();
        return titles;
    }
    // Reads the server afresh at each call and in the library's order, so comparing with
    // listedTitles() checks the order as well as the titles.
    QStringList libraryTitles() const {
        QStringList titles;
        for (const store::TitleEntry& entry : other_->allTitles())
            titles << QString::fromStdString(entry.title);
        return titles;
    }
    server::ServerAddress address() const {
        return {server_.uri(database_), tests::TestServer::kPassword};
    }
    // The session is handed over before load(), which fills the list from it. Returns false when
    // the window does not become active in time, so callers wrap it in QVERIFY.
    bool openWindow() {
        w_ = std::make_unique<main_window::MainWindow>(server_.uri(database_));
        w_->useSession(std::make_unique<server::ServerSession>(address()));
        w_->load();
        w_->show();
        w_->activateWindow();
        return QTest::qWaitForWindowActive(w_.get());
    }

    tests::TestServer server_;
    std::string database_;
    std::unique_ptr<server::ServerSession> other_;
    std::vector<std::int64_t> ids_;
};

// Makes the QApplication the widgets need; the .moc file included below is required because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestServerWindow)
#include "test_server_window.moc"
