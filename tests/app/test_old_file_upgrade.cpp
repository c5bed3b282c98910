// Start-up on a record file that the program kept on Windows: the question,
// the upgrade behind its progress window, the summary, and the ways out that
// leave the old file as it was; with the platform's fakes.
#include "app/application.h"
#include "app/frm_splash.h"
#include "app/startup.h"
#include "fake_services.h"
#include "main_window/frm_select.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "temp_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zembrel;

namespace {

// ZEMBREL_JET_DATA has to be a string literal set by the build, because it is joined with "/" at
// compile time.
QString fixture(const QString& name) {
    return QStringLiteral(ZEMBREL_JET_DATA "/") + name;
}

// A file that can't be opened gives an empty array instead of a 32-byte digest, so a record file
// that disappears between two readings shows up as a mismatch.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList titlesOf(const std::string& path) {
    QStringList titles;
    for (const store::TitleEntry& entry : store::LoadTitles(path, store::kTableName))
        titles << QString::fromStdString(entry.title);
    return titles;
}

} // namespace

// Each test puts a record file in a fresh folder, sets up the fakes, calls app::Main once and then
// reads what the fakes recorded. app::Main hands back the windows it opened, so the checks run
// after start-up has finished or given up.
class TestOldFileUpgrade : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakeServices> fakes;
    std::unique_ptr<TempFolder> folder;

    // Dereferences the folder, so it can only be used between init() and cleanup().
    QString recordFile() const { return folder->file("DuVidazo.mdb"); }
    void placeFixture(const QString& name) {
        QVERIFY(QFile::copy(fixture(name), recordFile()));
        // QFile::copy carries over the source's permissions, so a read-only fixture would
        // otherwise give a record file that can't be cut or replaced.
        QFile::setPermissions(recordFile(), QFile::ReadOwner | QFile::WriteOwner);
    }

private slots:
    void init() {
        fakes = std::make_unique<testing::FakeServices>();
        folder = std::make_unique<TempFolder>();
        QVERIFY(folder->isValid());
        app::resetUnhandledErrorReport();
    }
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget())
                delete w;
        // The windows are gone by now; the fakes, made first in init(), are released last.
        folder.reset();
        fakes.reset();
    }

    void noEndsTheProgramTouchingNothing() {
        placeFixture("jet4-access2000.mdb");
        const QByteArray before = hashOf(recordFile());
        // The answer must be in place before app::Main, which asks and acts on the reply within
        // that one call.
        fakes->messages.setNextAnswer(platform::vbNo);
        const app::StartedWindows windows = app::Main(folder->path());

        QCOMPARE(fakes->messages.shown.size(), 1);
        const auto& question = fakes->messages.shown[0];
        QCOMPARE(question.style, int(platform::vbYesNoQuestion));
        QCOMPARE(question.title, QStringLiteral("Zembrel"));
        QVERIFY2(question.text.contains("Jet 4") && question.text.contains("DuVidazo.mdb.jet"),
                 qPrintable(question.text));
        // The fake only records the exit request, so the test carries on; the list also proves
        // that there was just one request.
        QCOMPARE(fakes->process.exitCodes, QList<int>{0});
        // Start-up stopped: no main window, no splash on the screen.
        QVERIFY(windows.select.isNull());
        // A splash that no longer exists passes as well as a hidden one.
        QVERIFY(!windows.splash || !windows.splash->isVisible());
        QCOMPARE(hashOf(recordFile()), before);
        // Neither a .jet copy nor a partly written new file may remain beside the original.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    void yesUpgradesAndStartsOnTheNewFile() {
        placeFixture("jet4-access2000.mdb");
        // The window thread runs its events while the upgrade works.
        bool progressShown = false;
        // An interval of 0 fires on each pass of the event loop. The result is latched in
        // progressShown, since the dialog need not outlive the upgrade.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                    progressShown = progressShown || dialog->isVisible();
        });
        watcher.start(0);
        // No answer is set here: the fake's default lets the upgrade go ahead.
        const app::StartedWindows windows = app::Main(folder->path());
        watcher.stop();
        QVERIFY(progressShown);

        QCOMPARE(fakes->messages.shown.size(), 2);
        const QString summary = fakes->messages.shown[1].text;
        QVERIFY2(summary.contains("共 11 条记录") &&
                     summary.contains(QDir::toNativeSeparators(recordFile() + ".jet")),
                 qPrintable(summary));
        // The fixture holds a 100-character title, no longer one: no warning.
        QVERIFY(!summary.contains("注意"));
        QVERIFY(fakes->process.exitCodes.isEmpty());
        QVERIFY(!windows.select.isNull());
        QVERIFY(windows.select->isVisible());
        // The old file must survive byte for byte under its new name. It is compared with the
        // fixture because the original name now belongs to the upgraded file.
        QCOMPARE(hashOf(recordFile() + ".jet"), hashOf(fixture("jet4-access2000.mdb")));
        const QStringList titles = titlesOf(recordFile().toStdString());
        // The same 11 that the summary reports, this time counted in the new file itself.
        QCOMPARE(titles.size(), 11);
        QCOMPARE(titles.first(), QStringLiteral("关于本软件"));
    }

    void failureSaysWhatAndEnds() {
        placeFixture("jet4-access2000.mdb");
        QFile file(recordFile());
        // Jet 4 pages are 4096 bytes, so losing 100 leaves 3996 of the last one. The start of the
        // file is intact, and the question is still asked before the damage is reported.
        QVERIFY(file.resize(file.size() - 100)); // cut within a page
        // Taken after the cut: the damaged file is the state that must be preserved.
        const QByteArray before = hashOf(recordFile());
        const app::StartedWindows windows = app::Main(folder->path());

        QCOMPARE(fakes->messages.shown.size(), 2);
        const auto& report = fakes->messages.shown[1];
        QCOMPARE(report.style, int(platform::vbExclamation));
        QVERIFY2(report.text.contains("旧文件已经损坏") &&
                     report.text.contains("原文件没有任何改动"),
                 qPrintable(report.text));
        // Damage ends with code 1, whereas refusing or cancelling ends with 0.
        QCOMPARE(fakes->process.exitCodes, QList<int>{1});
        QVERIFY(windows.select.isNull());
        QCOMPARE(hashOf(recordFile()), before);
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    void cancelInTheProgressWindowEnds() {
        placeFixture("jet4-2000-records.mdb");
        const QByteArray before = hashOf(recordFile());
        // The cancel button, pressed as soon as the progress window is there.
        QTimer watcher;
        // The upgrade must still be running when this fires, or there is no visible dialog left to
        // cancel.
        connect(&watcher, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
                    if (auto* button = dialog->findChild<QPushButton*>())
                        button->click();
        });
        watcher.start(0);
        const app::StartedWindows windows = app::Main(folder->path());
        watcher.stop();

        QCOMPARE(fakes->messages.shown.size(), 2);
        QVERIFY2(fakes->messages.shown[1].text.contains("升级已取消"),
                 qPrintable(fakes->messages.shown[1].text));
        QCOMPARE(fakes->process.exitCodes, QList<int>{0});
        QVERIFY(windows.select.isNull());
        QCOMPARE(hashOf(recordFile()), before);
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    void recordFileOfThisProgramIsNotAsked() {
        // Made by the store itself, so start-up must open it without a question and leave its
        // bytes unchanged.
        store::CreateRecordFile(recordFile().toStdString());
        const QByteArray before = hashOf(recordFile());
        const app::StartedWindows windows = app::Main(folder->path());
        QVERIFY(fakes->messages.shown.isEmpty());
        QVERIFY(windows.select->isVisible());
        QCOMPARE(hashOf(recordFile()), before);
    }

    void secondCopyLeavesTheOldFileToTheFirst() {
        placeFixture("jet4-access2000.mdb");
        const QByteArray before = hashOf(recordFile());
        // With the flag set, the single message is the notice that the program already runs, so
        // this check comes before the upgrade question.
        fakes->instance.previous = true;
        const app::StartedWindows windows = app::Main(folder->path());
        QCOMPARE(fakes->messages.shown.size(), 1);
        QCOMPARE(fakes->messages.shown[0].text, QStringLiteral("程序已经运行，不能再次装载！"));
        QCOMPARE(fakes->process.exitCodes, QList<int>{0});
        QCOMPARE(hashOf(recordFile()), before);
    }
};

// Creates the QApplication that the windows need, and runs init() and cleanup() around each test.
QTEST_MAIN(TestOldFileUpgrade)
#include "test_old_file_upgrade.moc"
