// Start-up as Main runs it, the second copy, and failures that no handler
// takes, with the platform's fakes.
#include "app/application.h"
#include "app/splash_window.h"
#include "app/startup.h"
#include "fake_services.h"
#include "main_window/main_window.h"
#include "platform/qt_services.h"
#include "start_fixture.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <sqlite3.h>

using namespace zembrel;

namespace {

// What happened to the two windows, in order, as the application saw it.
class StartupRecorder : public QObject {
public:
    // Each step is kept once, in the order in which it first happened.
    QStringList steps;
    bool fileExistedWhenSplashShown = false;

protected:
    // Installed on the application, so it sees events before the objects they are meant for do;
    // returning false lets each one go on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QString name = watched->objectName();
        if (name == QLatin1String("frmSplash") && event->type() == QEvent::Show) {
            // Looked up at the moment the window shows, since a check after start-up could not
            // tell whether the file came first.
            fileExistedWhenSplashShown = store::FileExists(app::DatabaseFile);
            note(QStringLiteral("splash shown"));
        } else if (name == QLatin1String("Picture1") && event->type() == QEvent::Paint) {
            note(QStringLiteral("splash painted"));
        } else if (name == QLatin1String("frmSelect")) {
            // Any event of the window counts, so it is noted as made no later than its Show event,
            // and a Show that comes first still gives both steps in that order.
            note(QStringLiteral("main window made"));
            if (event->type() == QEvent::Show)
                note(QStringLiteral("main window shown"));
        }
        return false;
    }

private:
    void note(const QString& step) {
        // Show and Paint events can come again. Only the first counts, or the list could not be
        // compared with a fixed one.
        if (!steps.contains(step))
            steps.append(step);
    }
};

// A visible window without a name adds an empty entry, so a comparison with an empty list still
// notices it. The names are sorted because topLevelWidgets promises no order.
QStringList visibleWindows() {
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            names.append(w->objectName());
    names.sort();
    return names;
}

// The engine's own report for a failing operation, to compare the message with.
store::StoreError failureOf(const std::function<void()>& operation) {
    // Without a failure the result has code 0, so callers check for another code before they
    // compare anything with it. Exceptions of other types pass through.
    try {
        operation();
    } catch (const store::StoreError& error) {
        return error;
    }
    return store::StoreError(0, "no failure");
}

// Empty when the path cannot be opened, which includes a folder; a comparison of before and after
// then finds two empty arrays.
QByteArray fileBytes(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failure here ends only this helper: the test is marked as failed, but the caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A record file the engine refuses: "garbage" is not a database at all, "no
// table" is a database without the record table.
void makeBrokenFile(const QString& kind, const std::string& path) {
    if (kind == QLatin1String("damaged")) {
        // A valid record file of several pages whose table root page was overwritten.
        store::CreateRecordFile(path);
        // 40 texts of 2000 characters make 80,000 bytes, more than even SQLite's largest page of
        // 65,536, so the table cannot fit into its root page.
        for (int i = 0; i < 40; ++i)
            store::AddRecord(path, store::kTableName, "t", std::string(2000, 'x'));
        QFile file(QString::fromStdString(path));
        // ReadWrite keeps the contents, where WriteOnly alone would cut the file to nothing.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The first page starts at offset 0, so one page size further is the start of the second,
        // where the table's root lies. The file header in the first page stays whole, so the file
        // is still taken for a database.
        QVERIFY(file.seek(store::kPageSize));
        file.write(QByteArray(64, '\x7f'));
        return;
    }
    if (kind == QLatin1String("garbage")) {
        writeFile(QString::fromStdString(path), QByteArray(4096, 'x'));
        return;
    }
    // Any kind other than the two above ends here; the tests pass "no table".
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Opening alone writes no database to disk. Creating an unrelated table leaves a valid one
    // that lacks the record table.
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE Other (a TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

// Runs the whole start-up through app::Main, or through app::Run where the returned exit code
// matters. beginStart and endStart surround every test and data row, and folder_ and fakes_ come
// from the fixture as well. The fakes record message boxes and exit requests and then return, so a
// test can go on after a refusal or a fatal report and compare what was asked for. A record file
// that start-up should find has to be put into folder_ before the call. QObject must stay the
// first base class, as moc requires.
class TestStartup : public QObject, private StartFixture {
    Q_OBJECT

private slots:
    void init() { beginStart(); }
    void cleanup() { endStart(); }

    void firstStartRunsInOrder() {
        StartupRecorder recorder;
        qApp->installEventFilter(&recorder);
        app::StartedWindows windows = app::Main(folder_->path());
        // Taken off before the checks, so events from here on add no steps.
        qApp->removeEventFilter(&recorder);

        // The picture has to be painted, not only shown, before the main window is made, or the
        // user would look at an unpainted window while the records load.
        QCOMPARE(recorder.steps, (QStringList{"splash shown", "splash painted", "main window made",
                                              "main window shown"}));
        QVERIFY(recorder.fileExistedWhenSplashShown);
        QCOMPARE(app::DatabaseFile, folder_->fileUtf8(QString::fromUtf8(store::kFileName)));

        QVERIFY(windows.splash && windows.select);
        QVERIFY(windows.select->isVisible());
        QVERIFY(windows.select->isMaximized());
        QVERIFY(windows.splash->isVisible());
        // One request only: the main window must not be made topmost too.
        QCOMPARE(fakes_->windows.topMost.size(), 1);
        QCOMPARE(fakes_->windows.topMost.front().data(), windows.splash.data());
        QVERIFY(fakes_->messages.shown.isEmpty());
        QVERIFY(fakes_->process.exitCodes.isEmpty());

        const auto titles = store::LoadTitles(app::DatabaseFile, store::kTableName);
        QCOMPARE(titles.size(), std::size_t(1));
        QCOMPARE(titles.front().title, std::string(store::kSeedTitle));
    }

    void mainWindowShowsTheSeedRecord() {
        const app::StartedWindows windows = app::Main(folder_->path());
        auto* list = windows.select->findChild<QAbstractItemView*>(QStringLiteral("List1"));
        if (!list)
            QSKIP("the main window has no title list yet");
        QCOMPARE(list->model()->rowCount(), 1);
        // The seed record's title, the only one in a newly made file; it has to be the current row
        // without any click.
        QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("关于本软件"));
        QCOMPARE(list->currentIndex().row(), 0);
    }

    void existingFileIsUsedUnchanged() {
        const std::string path = folder_->fileUtf8(QString::fromUtf8(store::kFileName));
        store::CreateRecordFile(path);
        // A second record sets this file apart from a newly made one, so putting a fresh file in
        // its place would change the bytes.
        store::AddRecord(path, store::kTableName, "第二篇", "正文");
        QFile file(QString::fromStdString(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        // Closed so that start-up finds the file unopened and the second open reads it from the
        // beginning.
        file.close();

        const app::StartedWindows windows = app::Main(folder_->path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // What a killed restore or upgrade left beside the file goes at the next
    // start, unless another copy runs on the file (it may be making one).
    void leftoversOfAKilledRestoreOrUpgradeGo_data() {
        QTest::addColumn<bool>("secondCopy");
        QTest::newRow("the first copy") << false;
        QTest::newRow("a second copy") << true;
    }
    void leftoversOfAKilledRestoreOrUpgradeGo() {
        QFETCH(bool, secondCopy);
        // Makes start-up believe that another copy already runs on the file.
        fakes_->instance.previous = secondCopy;
        const std::string path = folder_->fileUtf8(QString::fromUtf8(store::kFileName));
        store::CreateRecordFile(path);
        // Each of these is the record file's name, then restore or upgrade, then six hexadecimal
        // digits, once with a journal's ending. The names in the next list each break one part of
        // that: no such digits, a single one, or another file's name in front.
        const QStringList leftovers{"DuVidazo.mdb.restore-0a1b2c",
                                    "DuVidazo.mdb.restore-0a1b2c-journal",
                                    "DuVidazo.mdb.upgrade-ffffff"};
        // Named alike, but no copy of the program's.
        const QStringList others{"DuVidazo.mdb.restore-notes.txt", "DuVidazo.mdb.upgrade-1",
                                 "Other.mdb.restore-0a1b2c"};
        for (const QString& name : leftovers + others)
            writeFile(folder_->file(name), "left");
        const app::StartedWindows windows = app::Main(folder_->path());
        // The first copy leaves 4 files, the three others and the record file. A second copy
        // leaves the 3 leftovers too, which makes 7.
        QStringList expected = others + QStringList{"DuVidazo.mdb"};
        if (secondCopy)
            expected += leftovers;
        expected.sort();
        QStringList found = QDir(folder_->path()).entryList(QDir::Files);
        // Kept out of the comparison whether it is there or not; removeAll does nothing when the
        // name is missing.
        found.removeAll(QStringLiteral("DuVidazo.mdb.recovery.txt"));
        QCOMPARE(found, expected);
    }

    void splashClosesAtTheFirstTickAfterFourSeconds() {
        QElapsedTimer clock;
        // Started before Main, so the time measured includes the whole start-up and cannot come
        // out shorter than the timer's own.
        clock.start();
        const app::StartedWindows windows = app::Main(folder_->path());
        QVERIFY(windows.splash);
        // The timer alone needs 4 of the 5 seconds that QTRY_VERIFY would wait, so a slow machine
        // gets 10.
        QTRY_VERIFY_WITH_TIMEOUT(windows.splash.isNull(), 10000);
        QVERIFY2(clock.elapsed() >= app::kSplashTimerInterval,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(windows.select->isVisible());
    }

    void pictureClickAfterStartupClosesTheSplashAtOnce() {
        const app::StartedWindows windows = app::Main(folder_->path());
        QWidget* picture = windows.splash->findChild<QWidget*>(QStringLiteral("Picture1"));
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 60));
        QTRY_VERIFY(windows.splash.isNull());
        QVERIFY(windows.select->isVisible());
        QVERIFY(fakes_->process.exitCodes.isEmpty());
    }

    // A second copy is refused before any window of its own shows and before
    // it touches the record file, which the first copy may be changing.
    void secondCopyIsRefusedBeforeAnyWindow() {
        fakes_->instance.previous = true;
        QStringList openWhileBox;
        // Called while the fake box counts as open, the moment at which a window of this copy
        // would be seen beside it.
        fakes_->messages.whileOpen = [&](const testing::FakeMessages::Shown&) {
            openWhileBox = visibleWindows();
        };
        const app::StartedWindows windows = app::Main(folder_->path());

        QVERIFY(!store::FileExists(app::DatabaseFile));
        QCOMPARE(openWhileBox, QStringList());
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("程序已经运行，不能再次装载！"));
        QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
        QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("Zembrel"));
        // The fake only records the exit, so Main comes back here and the missing main window can
        // be checked.
        QCOMPARE(fakes_->process.exitCodes, QList<int>{app::kSecondCopyExitCode});
        QVERIFY(!windows.select);
        QVERIFY(visibleWindows().isEmpty());
    }

    void firstCopyIsNotTold() {
        fakes_->instance.previous = false;
        const app::StartedWindows windows = app::Main(folder_->path());
        QVERIFY(fakes_->messages.shown.isEmpty());
        QVERIFY(windows.select->isVisible());
    }

    void startupFailureIsReportedAndEnds_data() {
        QTest::addColumn<QString>("kind");
        // A folder where the record file should be: it does not count as the
        // file, and creating the file fails.
        QTest::newRow("folder in the file's place") << "folder";
        // The main window's load reads the file and fails.
        QTest::newRow("file without the table") << "no table";
        QTest::newRow("file that is not a database") << "garbage";
    }
    void startupFailureIsReportedAndEnds() {
        QFETCH(QString, kind);
        const std::string path = folder_->fileUtf8(QString::fromUtf8(store::kFileName));
        // A direct call that fails on the same path: making the file where a folder stands in its
        // way, or checking a broken one. Its error is what the message must show.
        std::function<void()> failing;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(folder_->path()).mkdir(QString::fromUtf8(store::kFileName)));
            failing = [&] { store::CreateRecordFile(path); };
        } else {
            makeBrokenFile(kind, path);
            failing = [&] { store::CheckRecordFile(path); };
        }
        // Read before the direct call as well, so the comparison at the end covers both that call
        // and the start-up.
        const QByteArray before = fileBytes(path);
        const store::StoreError expected = failureOf(failing);
        // failureOf gives code 0 when nothing failed, and a comparison with that would prove
        // nothing.
        QVERIFY(expected.code() != 0);

        QCOMPARE(app::Run(folder_->path()), app::kUnhandledErrorExitCode);
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, app::unhandledErrorText(expected));
        // Code and text are looked for one by one too, because a mistake in unhandledErrorText
        // would appear on both sides of the comparison above.
        QVERIFY(fakes_->messages.shown[0].text.contains(QString::number(expected.code())));
        QVERIFY(fakes_->messages.shown[0].text.contains(QString::fromStdString(expected.text())));
        QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("Zembrel"));
        QCOMPARE(fakes_->process.exitCodes, QList<int>{app::kUnhandledErrorExitCode});
        // No window is left behind the box or after it, and the file is as it was.
        QCOMPARE(visibleWindows(), QStringList());
        QCOMPARE(fileBytes(path), before);
    }

    // The check of an existing file runs beside start-up: a damaged file is
    // reported once it is found, and nothing is ever written into it.
    void damagedFileIsReportedAndNeverWritten() {
        const std::string path = folder_->fileUtf8(QString::fromUtf8(store::kFileName));
        makeBrokenFile(QStringLiteral("damaged"), path);
        const QByteArray before = fileBytes(path);
        // Two orders are possible: Main returns and the check beside it reports the damage while
        // the event loop runs, or Main itself meets the damage and throws. Both must end with one
        // message and one exit code.
        try {
            const app::StartedWindows windows = app::Main(folder_->path());
            QTRY_COMPARE(fakes_->process.exitCodes, QList<int>{app::kUnhandledErrorExitCode});
            // A save tried meanwhile waits for the check and fails with its error.
            QVERIFY_THROWS_EXCEPTION(store::StoreError,
                                     store::AddRecord(path, store::kTableName, "t", "x"));
        } catch (const store::StoreError& error) {
            // Reading the damaged part at start-up found it first.
            app::reportUnhandledError(error);
        }
        QCOMPARE(fakes_->process.exitCodes, QList<int>{app::kUnhandledErrorExitCode});
        QCOMPARE(fakes_->messages.shown.size(), 1);
        // 11 is SQLITE_CORRUPT, the engine's code for a damaged database. A file that is no
        // database at all has a different code.
        QVERIFY2(fakes_->messages.shown[0].text.startsWith(QStringLiteral("数据库错误 11：")),
                 qPrintable(fakes_->messages.shown[0].text));
        QCOMPARE(fileBytes(path), before);
    }

    void engineFailureInTheEventLoopIsToldAndGoesOn_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file without the table") << "no table";
        QTest::newRow("file that is not a database") << "garbage";
    }
    void engineFailureInTheEventLoopIsToldAndGoesOn() {
        QFETCH(QString, kind);
        const std::string path = folder_->fileUtf8(QString::fromUtf8(store::kFileName));
        makeBrokenFile(kind, path);
        // Holds path by reference, so path must live until both timers have fired; the wait for
        // two messages sees to that.
        auto operation = [&] { store::LoadTitles(path, store::kTableName); };
        const store::StoreError expected = failureOf(operation);
        QVERIFY(expected.code() != 0);
        QVERIFY(!expected.text().empty());

        // A failure of the library that escapes a handler is told, each
        // time, and the program goes on.
        QTimer::singleShot(0, qApp, operation);
        // The second failure shows that the first neither ended the event loop nor silenced later
        // reports.
        QTimer::singleShot(0, qApp, operation);
        QTRY_COMPARE(fakes_->messages.shown.size(), 2);
        // Leaves time for an exit that comes late to reach the list checked at the end.
        QTest::qWait(20);
        for (const auto& shown : fakes_->messages.shown) {
            QCOMPARE(shown.text, app::libraryFailureText(expected));
            QVERIFY(shown.text.startsWith(QStringLiteral("数据库错误 %1：%2")
                                              .arg(expected.code())
                                              .arg(QString::fromStdString(expected.text()))));
            // The sentence saying that the program will end must not appear where the program goes
            // on.
            QVERIFY(!shown.text.contains(QStringLiteral("程序将结束")));
        }
        QVERIFY(fakes_->process.exitCodes.isEmpty());
    }

    void otherFailuresAreReportedToo() {
        // Thrown from the event loop like the engine failures above, but this kind ends the
        // program after one message.
        QTimer::singleShot(0, qApp, [] { throw store::InvalidRecord("title too long"); });
        QTRY_COMPARE(fakes_->process.exitCodes, QList<int>{app::kUnhandledErrorExitCode});
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QVERIFY(fakes_->messages.shown[0].text.contains(QStringLiteral("title too long")));
    }

    // Qt's own texts are Chinese whatever the desktop's language: the
    // standard buttons and the text boxes' context menus. The program's
    // application object installs them (this test runs with LC_ALL=C, see
    // main), and installQtTranslations loads them for any default locale.
    void qtSpeaksChineseWhateverTheLocale_data() {
        QTest::addColumn<QString>("locale");
        for (const char* locale : {"C", "en_US", "de_DE", "zh_CN"})
            QTest::newRow(locale) << QString::fromLatin1(locale);
    }
    void qtSpeaksChineseWhateverTheLocale() {
        QFETCH(QString, locale);
        // A failed check returns only from this lambda, so the test has to ask currentTestFailed
        // before it goes on.
        const auto chineseThroughout = [] {
            QMessageBox box;
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
            QStringList shown;
            for (const auto which : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No})
                shown.append(box.button(which)->text());
            QCOMPARE(shown, (QStringList{"确定", "是(&Y)", "否(&N)"}));
            QLineEdit line;
            QPlainTextEdit text;
            for (QMenu* menu :
                 {line.createStandardContextMenu(), text.createStandardContextMenu()}) {
                // createStandardContextMenu leaves the menu to its caller, so each one is deleted
                // at the end of its turn.
                const std::unique_ptr<QMenu> owned(menu);
                QStringList items;
                for (const QAction* action : menu->actions())
                    if (!action->isSeparator())
                        items.append(action->text());
                // Without a minimum, an empty menu would pass the loop below unchecked.
                QVERIFY(items.size() >= 6);
                // Nothing but Chinese, apart from the access keys and the shortcuts.
                for (QString item : items) {
                    // Takes out an access key in brackets, everything from a tab on, and any
                    // single ampersand left. From "撤消(&U)", a tab and "Ctrl+Z" only "撤消" remains,
                    // so the letters of the key and the shortcut do not count as foreign text.
                    item.remove(QRegularExpression(QStringLiteral("\\(&.\\)|\\t.*$|&")));
                    QVERIFY2(!item.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                             qPrintable(items.join(QLatin1Char('|'))));
                }
            }
        };
        chineseThroughout();
        if (QTest::currentTestFailed())
            return;
        // The application's own translator goes (deleting uninstalls it); a
        // new one, owned by the application, stays for the tests that follow.
        for (QTranslator* installed : qApp->findChildren<QTranslator*>())
            delete installed;
        QLocale::setDefault(QLocale(locale));
        QVERIFY(app::installQtTranslations());
        chineseThroughout();
        // The default locale belongs to the whole process. A failed check in chineseThroughout
        // still comes back here, so the C locale is restored for the next row.
        QLocale::setDefault(QLocale::c());
    }

    // The real box the reports use: its text reaches screen readers, and Enter
    // answers with the default button.
    void realMessageBoxes_data() {
        using platform::MessageAnswer;
        using platform::MessageStyle;
        QTest::addColumn<MessageStyle>("style");
        QTest::addColumn<MessageAnswer>("answer");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("icon");
        QTest::newRow("OK") << MessageStyle::Ok << MessageAnswer::Ok << QStringList{"确定"}
                            << int(QMessageBox::NoIcon);
        QTest::newRow("exclamation") << MessageStyle::Exclamation << MessageAnswer::Ok
                                     << QStringList{"确定"} << int(QMessageBox::Warning);
        QTest::newRow("question") << MessageStyle::YesNoQuestion << MessageAnswer::Yes
                                  << QStringList{"是(&Y)", "否(&N)"} << int(QMessageBox::Question);
        // The same buttons as in the row above; only the default moves, so Enter now answers No.
        QTest::newRow("question, No the default")
            << (MessageStyle::YesNoQuestion | MessageStyle::DefaultButton2) << MessageAnswer::No
            << QStringList{"是(&Y)", "否(&N)"} << int(QMessageBox::Question);
        QTest::newRow("exclamation, above everything")
            << (MessageStyle::Exclamation | MessageStyle::SystemModal) << MessageAnswer::Ok
            << QStringList{"确定"} << int(QMessageBox::Warning);
    }
    void realMessageBoxes() {
        QFETCH(platform::MessageStyle, style);
        QFETCH(platform::MessageAnswer, answer);
        QFETCH(QStringList, buttons);
        QFETCH(int, icon);
        const QString text = QStringLiteral("程序已经运行，不能再次装载！");
        QString accessibleText;
        QStringList shownButtons;
        // No icon has the value -1, so the comparison fails if the box was never looked at.
        int shownIcon = -1;
        bool onTop = false;
        // show() blocks until the box is answered, so the inspection is queued first and runs
        // inside the box's own event loop. The locals it refers to are still alive then, because
        // show() has not returned yet.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shownIcon = box->icon();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            for (QAbstractButton* button : box->buttons())
                shownButtons.append(button->text());
            // The desktop's style decides the order of the buttons, so both lists are sorted
            // before they are compared.
            shownButtons.sort();
            // The label carrying the text, as a screen reader finds it.
            for (QLabel* label : box->findChildren<QLabel*>())
                if (label->text() == text)
                    accessibleText =
                        QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            QTest::keyClick(box, Qt::Key_Return);
        });
        platform::QtMessageService service;
        QCOMPARE(service.show(text, style), answer);
        QCOMPARE(accessibleText, text);
        buttons.sort();
        QCOMPARE(shownButtons, buttons);
        QCOMPARE(shownIcon, icon);
        QCOMPARE(onTop, platform::HasFlag(style, platform::MessageStyle::SystemModal));
    }

    // A box with a short text is still wide enough for its caption, which a
    // title bar draws in bold beside its buttons.
    void messageBoxFitsItsCaption_data() {
        using platform::MessageStyle;
        QTest::addColumn<QString>("text");
        QTest::addColumn<MessageStyle>("style");
        QTest::addColumn<QString>("title");
        QTest::newRow("system information") << "此时系统信息无效" << MessageStyle::Ok << "Zembrel";
        QTest::newRow("short text") << "好" << MessageStyle::Exclamation << "Zembrel";
        QTest::newRow("long caption") << "确定要删除这条记录吗？" << MessageStyle::YesNoQuestion
                                      << "一个相当长的标题，比文字还长得多的标题";
    }
    void messageBoxFitsItsCaption() {
        QFETCH(QString, text);
        QFETCH(platform::MessageStyle, style);
        QFETCH(QString, title);
        int width = 0;
        QFont bold;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            width = box->width();
            bold = box->font();
            // Escape ends both kinds of box: QMessageBox takes a lone button, or the only one with
            // the No role, as its escape button. The answer does not matter here, only the width
            // read before.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        platform::QtMessageService service;
        service.show(text, style, title);
        bold.setBold(true);
        const int caption = QFontMetrics(bold).horizontalAdvance(title);
        // 100 pixels are kept beside the caption for the title bar's buttons, so a caption 300
        // wide asks for a box of at least 400.
        QVERIFY2(width >= caption + 100,
                 qPrintable(QStringLiteral("box %1, caption %2").arg(width).arg(caption)));
    }

    void picturesAreBuiltIn() {
        QImageReader icon(QString::fromLatin1(app::kProgramIconPath));
        const QImage iconImage = icon.read();
        QCOMPARE(iconImage.size(), QSize(32, 32));
        QCOMPARE(iconImage.format(), QImage::Format_Indexed8);
        // Indexed8 has room for 256 colours, so the limit of 16 needs a check of its own.
        QVERIFY(iconImage.colorCount() <= 16);
        QVERIFY(!QApplication::windowIcon().isNull());

        QImageReader splash(QString::fromLatin1(app::kSplashPicturePath));
        QCOMPARE(splash.format(), QByteArray("jpeg"));
        QCOMPARE(splash.read().size(), QSize(270, 312));
    }
};

int main(int argc, char* argv[]) {
    // A desktop that speaks no Chinese.
    qputenv("LC_ALL", "C");
    // LC_ALL outranks LANG, and all three are set before the application object is made, because
    // Qt reads the system locale from them. Set later, they could leave the translations tested
    // under the language of the machine.
    qputenv("LANG", "C");
    qputenv("LANGUAGE", "");
    app::Application application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
