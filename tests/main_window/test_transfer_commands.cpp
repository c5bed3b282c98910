// "导出…", "导入…" and "撤销导入" in the main window, on a temporary record
// file with fake file dialogs and message boxes.
#include "fake_file_dialogs.h"
#include "main_window/transfer_commands.h"
#include "store/bulk_records.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "window_fixture.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <sqlite3.h>

#include <filesystem>

using namespace zembrel;

namespace {

// Drives the export, import and undo-import menu commands of a real main window against a record
// file in a temporary folder. A test queues the answers for the fake file dialogs and message
// boxes first, then triggers a menu item; the command runs to its end inside that call, so the
// checks after it see the final state. Results are read back from the message texts, the window's
// counts and list, and the files on disk. Where nothing may be written, the file's hash is
// compared before and after. Two tests use Qt's own file dialog instead, operated by a timer.
const std::string kTable = store::kTableName;

// The whole content is hashed, so a single changed byte shows, even one that leaves the records as
// they were. A file that cannot be opened gives an empty array instead of a hash.
QByteArray fileHash(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and around each row of its data, so
// no row sees the records, messages or window of another. The helpers above the slots are private
// but not slots, which keeps Qt Test from running them as tests.
class TestTransferCommands : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    std::string inDir(const char* name) const { return dir_->filePath(name).toStdString(); }
    // The texts of all message boxes shown so far, oldest first. A test can thus check in one
    // comparison both what was said and that nothing else was.
    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& shown : fakes_->messages.shown)
            texts << shown.text;
        return texts;
    }
    // A second library with `records` records, exported to JSON; its path.
    std::string exportedLibrary(int records) {
        // The second library gets a folder of its own, apart from the file the window under test
        // has open.
        std::filesystem::create_directory(inDir("other"));
        const std::string other = inDir("other/DuVidazo.mdb");
        store::CreateRecordFile(other);
        store::RecordAppender appender(other);
        // Every seventh body is long: records 0, 7, 14 and so on get 3000 characters, the others
        // 40, each followed by a line break. With 3 records only the first is long; with 40000
        // there are 5715 long ones, which makes the import last long enough to be cancelled
        // midway.
        for (int i = 0; i < records; ++i)
            appender.add("导入 " + std::to_string(i), std::string(i % 7 ? 40 : 3000, 'x') + "\r\n");
        // The export opens the library by its path, so the appended records have to be committed
        // before it reads them.
        appender.commit();
        const std::string json = inDir("other.json");
        transfer::ExportLibrary(other, json, transfer::Format::Json);
        return json;
    }
    // Imports `json` through the menu, answering the question with Yes.
    void importThroughTheMenu(const std::string& json) {
        // Both answers are queued before the trigger, because the file dialog and the question
        // come up while trigger() is still running. The fake dialogs live until the end of this
        // function, which covers the whole import.
        testing::FakeFileDialogs dialogs;
        dialogs.answers.push_back(platform::FileChoice{QString::fromStdString(json), 0});
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        trigger("MNUDR");
    }
    // Reads the titles from the record file itself, not from the window's list, so a list that was
    // updated without the file being written would not pass.
    QStringList storedTitles() const {
        QStringList titles;
        for (const store::TitleEntry& entry : store::LoadTitles(path_, kTable))
            titles << QString::fromStdString(entry.title);
        return titles;
    }

private slots:
    // Each test starts with two records: the “关于本软件” one that a new record file holds, and “甲”.
    // This is why exports report 2 records and a window's count starts at 2.
    void init() {
        setUpWindowFixture();
        store::CreateRecordFile(path_);
        store::AddRecord(path_, kTable, "甲", "甲的内容");
        // The delay is shared by the whole process, and the cancel test sets it to 0. Setting it
        // here again keeps that from carrying over into the tests that run later.
        main_window::TransferCommands::progressDelayMs() = 400;
    }
    void cleanup() { tearDownWindowFixture(); }

    void theMenuHoldsBothItemsBeforeExitEnabledInBrowseModeOnly() {
        QVERIFY(openWindow());
        QAction* exportItem = action("MNUDC");
        QAction* importItem = action("MNUDR");
        QVERIFY(exportItem && importItem);
        QCOMPARE(exportItem->text(), QString("导出…"));
        QCOMPARE(importItem->text(), QString("导入…"));
        const QList<QAction*> items = find<QMenu>("SJKCZ")->actions();
        // The neighbours are checked relative to the export item, so items added further up in the
        // menu do not matter. The expected run is separator, export, import, undo import, MNUY3,
        // MNUEXIT.
        const qsizetype at = items.indexOf(exportItem);
        QCOMPARE(items[at - 1]->isSeparator(), true);
        QCOMPARE(items[at + 1], importItem);
        QCOMPARE(items[at + 2]->objectName(), QString("MNUCXDR"));
        QCOMPARE(items[at + 2]->text(), QString("撤销导入"));
        QCOMPARE(items[at + 3]->objectName(), QString("MNUY3"));
        QCOMPARE(items[at + 4]->objectName(), QString("MNUEXIT"));
        QVERIFY(!items[at + 2]->isEnabled()); // nothing imported yet
        QVERIFY(exportItem->isEnabled() && importItem->isEnabled());
        // Exporting and importing are both off while a record is being edited, and have to come
        // back on when edit mode is left without adding anything.
        click("command2_1"); // 增加: edit mode
        QVERIFY(!exportItem->isEnabled() && !importItem->isEnabled());
        click("command2_9"); // 返回
        QVERIFY(exportItem->isEnabled() && importItem->isEnabled());
    }

    // The filter column is the index of the type in the dialog: 0 for JSON, 1 for the text folder,
    // 2 for the Markdown folder. The two JSON rows show that the extension is added when it is
    // absent and recognised whatever its case: “out” becomes “out.json”, while “out.JSON” does not
    // become “out.JSON.json”.
    void exportWritesTheChosenFormat_data() {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("JSON gets its extension") << 0 << "out"
                                                 << "out.json";
        QTest::newRow("JSON keeps its extension") << 0 << "out.JSON"
                                                  << "out.JSON";
        QTest::newRow("text folder") << 1 << "texts"
                                     << "texts/甲.txt";
        QTest::newRow("Markdown folder") << 2 << "notes"
                                         << "notes/甲.md";
    }
    void exportWritesTheChosenFormat() {
        QFETCH(int, filter);
        QFETCH(QString, name);
        QFETCH(QString, written);
        QVERIFY(openWindow());
        testing::FakeFileDialogs dialogs;
        dialogs.answers.push_back(platform::FileChoice{dir_->filePath(name), filter});
        trigger("MNUDC");
        QCOMPARE(dialogs.asked.size(), 1);
        // The dialog has to ask for a place to write to; the import test checks the opposite for
        // its own dialog.
        QVERIFY(dialogs.asked.front().target);
        QCOMPARE(dialogs.asked.front().filters.size(), 3);
        QVERIFY(dialogs.asked.front().filters[1].folder);
        QVERIFY(QFile::exists(dir_->filePath(written)));
        QCOMPARE(shownTexts(), QStringList{"已导出 2 条记录。"});
    }

    // The program's own file dialog, answered as a user answers it: types
    // chosen from its list in turn (a folder type makes it pick folders, and
    // another type can still be chosen after), a name typed, then accepted.
    // The export is of the type chosen last.
    void exportThroughTheFileDialogWritesTheChosenFormat_data() {
        // Each row lists the types to choose in order. {2, 0} goes to the Markdown folder and back
        // to JSON, so the dialog has to leave its folder-picking state again.
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("text folder") << QList<int>{1} << "texts"
                                     << "texts/甲.txt";
        QTest::newRow("Markdown folder") << QList<int>{2} << "notes"
                                         << "notes/甲.md";
        QTest::newRow("Markdown after text") << QList<int>{1, 2} << "notes"
                                             << "notes/甲.md";
        QTest::newRow("JSON after a folder") << QList<int>{2, 0} << "out"
                                             << "out.json";
    }
    void exportThroughTheFileDialogWritesTheChosenFormat() {
        QFETCH(QList<int>, choices);
        QFETCH(QString, name);
        QFETCH(QString, written);
        QVERIFY(openWindow());
        // Only the last choice counts: {1, 2} ends on a folder type, {2, 0} on JSON, the one type
        // that writes a single file.
        const bool folder = choices.back() != 0;
        // A folder is picked as it stands: an empty one.
        if (folder)
            QVERIFY(QDir(dir_->path()).mkdir(name));
        bool answered = false;
        // trigger() does not return while the modal dialog is open, so the dialog has to be
        // operated from inside its own event loop. The timer fires there and looks for it every 10
        // ms.
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            // Set before the dialog is touched, so that a timeout arriving while it is being
            // answered, for instance from an event loop that accepting it starts, does not answer
            // it again.
            answered = true;
            // This and “fileNameEdit” below are the object names Qt gives the widgets of its own
            // file dialog. They are found only because the program uses that dialog and not the
            // platform's native one.
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            for (const int choice : choices) {
                QCOMPARE(types->count(), 3);
                // Setting the index from code does not emit activated() or textActivated(), which
                // Qt sends for a user's choice only. Both are emitted by hand so that whatever
                // listens to either of them reacts as it would to a click.
                types->setCurrentIndex(choice);
                emit types->activated(choice);
                emit types->textActivated(types->itemText(choice));
            }
            dialog->setDirectory(dir_->path());
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            // accept() is a protected slot of QFileDialog, so it cannot be called directly; going
            // through the meta-object reaches it by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        user.start(10);
        trigger("MNUDC");
        // Without this, a run in which the dialog was not found by the timer would be reported as
        // a missing file further down.
        QVERIFY(answered);
        QVERIFY2(QFile::exists(dir_->filePath(written)), qPrintable(shownTexts().join('|')));
        // A folder export must not be taken for a JSON one, which would have put a file with the
        // name and “.json” beside the folder.
        if (folder)
            QVERIFY(!QFile::exists(dir_->filePath(name + ".json")));
        QCOMPARE(shownTexts(), QStringList{"已导出 2 条记录。"});
    }

    // The dialog opens in the user's documents folder with a dated name of
    // the chosen type, shows the type of a folder in Chinese and a folder
    // format in its type box, and offers to make a folder typed that is not
    // there yet. The next one opens where the export went.
    void fileDialogStartsWithAPlaceAndAName() {
        QVERIFY(openWindow());
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents folder may not exist on the machine that runs the test; the home folder is
        // then the expected start.
        const QString home = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        const QString name =
            QStringLiteral("Zembrel-导出-") + QDate::currentDate().toString("yyyy-MM-dd");
        // Filled inside the timer and compared after the dialog has closed. Being non-empty also
        // marks the dialog as already handled, so later timeouts do nothing.
        QStringList seen;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !seen.isEmpty())
                return;
            auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            seen << QDir(dialog->directory()).absolutePath() << typed->text()
                 << dialog->iconProvider()->type(QFileInfo(dir_->path()));
            // Switching from JSON to the text folder has to strip “.json” from the suggested name,
            // and the type box has to stay enabled so that another type can still be chosen. The
            // three values read next record this.
            types->setCurrentIndex(1);
            emit types->activated(1);
            emit types->textActivated(types->itemText(1));
            seen << typed->text() << types->currentText()
                 << QString::number(int(types->isEnabled()));
            dialog->setDirectory(dir_->path());
            // No such folder exists in the temporary directory, so accepting brings up the offer
            // to create it.
            typed->setText(QStringLiteral("新的文件夹"));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        user.start(10);
        trigger("MNUDC");
        QCOMPARE(seen, (QStringList{QDir(home).absolutePath(), name + ".json", "文件夹", name,
                                    "文本文件夹（每条记录一个 .txt 文件）", "1"}));
        // The first message is the offer to make the folder; the second can only follow if the
        // export went on after it.
        QCOMPARE(fakes_->messages.shown.size(), 2);
        QVERIFY2(fakes_->messages.shown[0].text.contains("还不存在"),
                 qPrintable(fakes_->messages.shown[0].text));
        QVERIFY(QFile::exists(dir_->filePath("新的文件夹/甲.txt")));

        // No answers are queued, so both dialogs are recorded as asked and then count as closed by
        // the user. What matters is where they would have opened: import and export share the last
        // place, which is the parent of the new folder, not the folder itself.
        testing::FakeFileDialogs dialogs;
        trigger("MNUDR");
        trigger("MNUDC");
        QCOMPARE(dialogs.asked.size(), 2);
        for (const auto& asked : dialogs.asked)
            QCOMPARE(asked.start.folder, dir_->path());
        // Index 1 is the export, triggered second. The suggested name is passed without an
        // extension, since that belongs to the filter and changes with the chosen type.
        QCOMPARE(dialogs.asked[1].start.name, name);
        QCOMPARE(dialogs.asked[1].filters[0].extension, QStringLiteral(".json"));
    }

    void exportToATakenNameSaysSo() {
        QVERIFY(openWindow());
        // The file is left empty on purpose: if the export wrote anything into it, its size would
        // no longer be 0 at the end.
        QFile taken(dir_->filePath("taken.json"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        testing::FakeFileDialogs dialogs;
        dialogs.answers.push_back(platform::FileChoice{taken.fileName(), 0});
        trigger("MNUDC");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QVERIFY(fakes_->messages.shown.front().text.contains("已经存在"));
        QCOMPARE(fakes_->messages.shown.front().style, platform::MessageStyle::Exclamation);
        QCOMPARE(taken.size(), 0);
    }

    void importShowsTheSummaryAndAppendsOnYes_data() {
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::newRow("yes") << platform::MessageAnswer::Yes;
        QTest::newRow("no") << platform::MessageAnswer::No;
    }
    void importShowsTheSummaryAndAppendsOnYes() {
        QFETCH(platform::MessageAnswer, answer);
        const std::string json = exportedLibrary(3);
        QVERIFY(openWindow());
        // Taken after the window has opened, so that anything opening does to the file is not
        // blamed on the import.
        const QByteArray before = fileHash(path_);
        testing::FakeFileDialogs dialogs;
        dialogs.answers.push_back(platform::FileChoice{QString::fromStdString(json), 0});
        fakes_->messages.setNextAnswer(answer);
        trigger("MNUDR");
        QVERIFY(!dialogs.asked.front().target);
        const QStringList texts = shownTexts();
        // The exported library holds 4 records: the 3 added ones and its own “关于本软件”. The latter
        // is left out of the import and counted as skipped, so the list does not get a second one.
        QVERIFY(texts.front().startsWith("将在末尾增加 3 条记录。"));
        QVERIFY(texts.front().contains("跳过了 1 条“关于本软件”"));
        QVERIFY(texts.front().endsWith("是否继续导入？"));
        QCOMPARE(fakes_->messages.shown.front().style, platform::MessageStyle::YesNoQuestion);
        if (answer == platform::MessageAnswer::No) {
            QCOMPARE(texts.size(), 1);
            QCOMPARE(fileHash(path_), before);
            QCOMPARE(w_->recordCount(), 2);
            return;
        }
        QCOMPARE(texts.size(), 2);
        QVERIFY(texts.back().startsWith("已导入 3 条记录。\n"));
        QVERIFY(texts.back().contains("“撤销导入”"));
        QVERIFY(action("MNUCXDR")->isEnabled());
        // The 2 records from init() plus 3 imported make 5. They are appended in order, so the
        // last row, index 4, is “导入 2”, the third of those numbered from 0.
        QCOMPARE(w_->recordCount(), 5);
        QCOMPARE(list()->model()->rowCount(), 5);
        QCOMPARE(list()->model()->index(4, 0).data().toString(), QString("导入 2"));
        QCOMPARE(listIndex(), 0); // the seed record stays selected
        QCOMPARE(w_->windowTitle(), QString("Zembrel1.0--共有5条记录-这是第1条记录"));
        QCOMPARE(store::LoadTitles(path_, kTable).size(), 5u);
    }

    void importOfBadInputSaysSoAndWritesNothing() {
        QVERIFY(openWindow());
        const QByteArray before = fileHash(path_);
        testing::FakeFileDialogs dialogs;
        QFile bad(dir_->filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // Valid JSON, but not laid out as an export, so it is the check of the content that has to
        // refuse it, not the parser.
        bad.write("{\"notes\": []}");
        bad.close();
        dialogs.answers.push_back(platform::FileChoice{bad.fileName(), 0});
        trigger("MNUDR");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown.front().style, platform::MessageStyle::Exclamation);
        QVERIFY(fakes_->messages.shown.front().text.contains("不是 Zembrel 导出的文件"));
        // The user closing the dialog does nothing at all.
        trigger("MNUDR");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fileHash(path_), before);
    }

    void cancelDuringTheImportLeavesTheFileByteIdentical() {
        const std::string json = exportedLibrary(40000);
        QVERIFY(openWindow());
        // Makes the progress dialog appear at once; with the usual delay the import might be over
        // before there is a button to click.
        main_window::TransferCommands::progressDelayMs() = 0;
        const QByteArray before = fileHash(path_);
        testing::FakeFileDialogs dialogs;
        dialogs.answers.push_back(platform::FileChoice{QString::fromStdString(json), 0});
        bool asked = false;
        // Called while the question is open. The poll waits for it, so the click falls into the
        // import itself and not into anything done before the user agreed.
        fakes_->messages.whileOpen = [&](const auto&) { asked = true; };
        bool cancelled = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!asked || cancelled)
                return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* progress = qobject_cast<QProgressDialog*>(widget);
                // The label picks out the dialog of the import, and a value above 0 means that the
                // work has begun. The upper limit keeps the click away from the later stages, so
                // that there is still something left to cancel.
                if (progress && progress->isVisible() && progress->labelText() == "正在导入…" &&
                    progress->value() > 0 && progress->value() < 500) {
                    progress->findChild<QPushButton*>()->click();
                    cancelled = true;
                }
            }
        });
        poll.start(1);
        trigger("MNUDR");
        QVERIFY(cancelled);
        QVERIFY2(shownTexts().size() == 1,
                 qPrintable(shownTexts().join("|"))); // the question alone
        QCOMPARE(fileHash(path_), before);
        // SQLite keeps its rollback journal under this name while a transaction is open. One left
        // behind would mean the transaction was not brought to an end.
        QVERIFY(!QFile::exists(QString::fromStdString(path_ + "-journal")));
        QCOMPARE(w_->recordCount(), 2);
    }

    // After an import, and after a restart: No keeps everything; Yes moves
    // every record of the import still there, edited or not, into the trash
    // at once, from where each comes back.
    void undoImportMovesTheImportIntoTheTrash_data() {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::newRow("yes") << false << platform::MessageAnswer::Yes;
        QTest::newRow("no") << false << platform::MessageAnswer::No;
        QTest::newRow("yes after a restart") << true << platform::MessageAnswer::Yes;
    }
    void undoImportMovesTheImportIntoTheTrash() {
        QFETCH(bool, restart);
        QFETCH(platform::MessageAnswer, answer);
        const std::string json = exportedLibrary(3);
        QVERIFY(openWindow());
        importThroughTheMenu(json);
        QCOMPARE(w_->recordCount(), 5);
        // One imported record deleted on its own, one edited.
        {
            // A second session changes the file behind the window's back. The rows are “关于本软件”,
            // “甲”, “导入 0”, “导入 1”, “导入 2”: index 2 is deleted and index 3 becomes “改过”, which
            // leaves 2 of the 3 imported records for the undo. The braces close this session
            // before the window is restarted or the undo runs.
            const auto session = store::OpenSession(path_);
            const std::vector<store::TitleEntry> titles = store::LoadTitles(path_, kTable);
            session->remove(titles[2].rowid, "导入 0");
            const store::StoredRecord edited = *session->readRecord(titles[3].rowid);
            QVERIFY(session->update(titles[3].rowid, edited, {"改过", "新内容"}).stored);
        }
        if (restart) {
            w_.reset();
            QVERIFY(openWindow());
        }
        // Looked up only now, because a restart destroys the old window together with its actions.
        QAction* undo = action("MNUCXDR");
        // Emits the signal that opening the menu would send, which gives the window the chance to
        // bring the item's state up to date; settle() then waits before the state is read.
        find<QMenu>("SJKCZ")->aboutToShow();
        QVERIFY(settle());
        QVERIFY(undo->isEnabled());
        const QByteArray before = fileHash(path_);
        // The import has left its question and its result in the list; without clearing them,
        // front() would be the import's question.
        fakes_->messages.shown.clear();
        fakes_->messages.setNextAnswer(answer);
        trigger("MNUCXDR");
        QCOMPARE(fakes_->messages.shown.front().text,
                 QString("确定要撤销最近一次导入吗？它的 2 条记录将一起移入回收站，"
                         "可以从回收站恢复。"));
        QCOMPARE(fakes_->messages.shown.front().style, platform::MessageStyle::YesNoQuestion);
        if (answer == platform::MessageAnswer::No) {
            QCOMPARE(fileHash(path_), before);
            QVERIFY(undo->isEnabled());
            return;
        }
        QCOMPARE(fakes_->messages.shown.back().text, QString("已把 2 条记录移入回收站。"));
        QCOMPARE(storedTitles(), (QStringList{"关于本软件", "甲"}));
        QCOMPARE(w_->recordCount(), 2);
        QCOMPARE(list()->model()->rowCount(), 2);
        QVERIFY(!undo->isEnabled());
        // Each comes back as any deleted record: the last one first.
        QVERIFY(action("MNUCXSC")->isEnabled());
        // Brings back one record, “导入 2”, not the whole import. The undo item stays disabled,
        // since the restored record counts as an ordinary one and no longer as part of an import
        // that can be undone.
        trigger("MNUCXSC");
        QCOMPARE(storedTitles(), (QStringList{"关于本软件", "甲", "导入 2"}));
        QVERIFY(!undo->isEnabled());
    }

    // A record file made by another tool keeps no trash: the question says
    // the import cannot be undone, and it cannot.
    void importIntoAnotherToolsFileCannotBeUndone() {
        const std::string json = exportedLibrary(2);
        // Replaces the file made by init() with one written through SQLite directly: just the
        // record table with its two text columns and one row, and none of the program's other
        // tables.
        std::filesystem::remove(path_);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db,
                              R"(CREATE TABLE "Zembrel" ("程序名称" TEXT, "附注" TEXT);
                                 INSERT INTO "Zembrel" VALUES ('关于本软件', 'x');)",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
        QVERIFY(openWindow());
        importThroughTheMenu(json);
        // The expected sentence comes from the same function that the program's wording is built
        // with, so the test checks that it is shown, before and after the import, and not how it
        // is phrased.
        const QString cannot = QString::fromStdString(transfer::DescribeUndo(false));
        QVERIFY(fakes_->messages.shown.front().text.contains(cannot));
        QVERIFY(fakes_->messages.shown.back().text.endsWith(cannot));
        QCOMPARE(w_->recordCount(), 3);
        QVERIFY(!action("MNUCXDR")->isEnabled());
    }
};

// The tests open real widgets, so they need the QApplication that this macro creates; the guiless
// variant would not do.
QTEST_MAIN(TestTransferCommands)
#include "test_transfer_commands.moc"
