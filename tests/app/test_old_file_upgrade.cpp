// Start-up on a record file that the program kept on Windows: the question,
// the upgrade behind its progress window, the summary, and the ways out that
// leave the old file as it was; with the platform's fakes.
#include "app/application.h"
#include "app/splash_window.h"
#include "app/startup.h"
#include "fake_services.h"
#include "jet3_writer.h"
#include "main_window/main_window.h"
#include "start_fixture.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zembrel;

namespace {

// ZEMBREL_JET_DATA is pasted to "/" while compiling, so the build must define it as a quoted
// string, not as a bare path.
QString fixture(const QString& name) {
    return QStringLiteral(ZEMBREL_JET_DATA "/") + name;
}

// Gives the 32-byte digest of the whole file, or an empty array when the file can't be opened. A
// missing file therefore never matches the digest of a real one.
QByteArray hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Reads the titles through the program's own store, in the order LoadTitles returns them, so a
// result also shows that the store can read the file.
QStringList titlesOf(const std::string& path) {
    QStringList titles;
    for (const store::TitleEntry& entry : store::LoadTitles(path, store::kTableName))
        titles << QString::fromStdString(entry.title);
    return titles;
}

} // namespace

// Each test puts a record file in the fixture's folder, sets the fakes, runs app::Main on that
// folder, and then checks the recorded messages, the exit codes and the files left behind.
// Anything the start depends on must be set before app::Main, because the messages have been
// answered by the time it returns.
class TestOldFileUpgrade : public QObject, private StartFixture {
    Q_OBJECT

    QString recordFile() const { return folder_->file("DuVidazo.mdb"); }
    void placeFixture(const QString& name) {
        QVERIFY(QFile::copy(fixture(name), recordFile()));
        // QFile::copy carries the source's permissions over, so a fixture kept read-only would
        // give a read-only record file. Owner write access lets the tests cut or replace it.
        QFile::setPermissions(recordFile(), QFile::ReadOwner | QFile::WriteOwner);
    }

private slots:
    // Qt Test calls init and cleanup around every test function and every data row, so answers and
    // exit codes don't carry over.
    void init() { beginStart(); }
    void cleanup() { endStart(); }

    void noEndsTheProgramTouchingNothing() {
        placeFixture("jet4-access2000.mdb");
        const QByteArray before = hashOf(recordFile());
        fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
        const app::StartedWindows windows = app::Main(folder_->path());

        // A failed QCOMPARE leaves the test function, so this size check also guards the index
        // below.
        QCOMPARE(fakes_->messages.shown.size(), 1);
        const auto& question = fakes_->messages.shown[0];
        QCOMPARE(question.style, platform::MessageStyle::YesNoQuestion);
        QCOMPARE(question.title, QStringLiteral("Zembrel"));
        QVERIFY2(question.text.contains("Jet 4") && question.text.contains("DuVidazo.mdb.jet") &&
                     question.text.contains("选“否”将结束程序"),
                 qPrintable(question.text));
        // The exit code is recorded by the fake and the test runs on. Comparing the whole list
        // also catches a second exit request.
        QCOMPARE(fakes_->process.exitCodes, QList<int>{0});
        // Start-up stopped: no main window, no splash on the screen.
        QVERIFY(windows.select.isNull());
        QVERIFY(!windows.splash || !windows.splash->isVisible());
        QCOMPARE(hashOf(recordFile()), before);
        // The hash can't show extra files. The listing does: a leftover .jet copy or a half-made
        // new file would be a second name.
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    void yesUpgradesAndStartsOnTheNewFile() {
        // No answer is queued here, so the test relies on the fake's default reply letting the
        // upgrade go ahead.
        placeFixture("jet4-access2000.mdb");
        // The window thread runs its events while the upgrade works.
        bool progressShown = false;
        // A zero-interval timer fires whenever the event loop has nothing else pending. app::Main
        // blocks this function, so the timer can only fire if start-up itself runs events on this
        // thread.
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w))
                    progressShown = progressShown || dialog->isVisible();
        });
        watcher.start(0);
        const app::StartedWindows windows = app::Main(folder_->path());
        watcher.stop();
        QVERIFY(progressShown);

        QCOMPARE(fakes_->messages.shown.size(), 2);
        const QString summary = fakes_->messages.shown[1].text;
        QVERIFY2(summary.contains("共 11 条记录") &&
                     summary.contains(QDir::toNativeSeparators(recordFile() + ".jet")),
                 qPrintable(summary));
        // The fixture holds a 100-character title, no longer one: no warning
        // for it. Its two records without text are named.
        QVERIFY2(summary.contains(QStringLiteral("注意：有 2 条记录的正文是空的")) &&
                     summary.contains(QStringLiteral("第 5 条“空备注”")) &&
                     summary.contains(QStringLiteral("第 6 条“空字符串备注”")),
                 qPrintable(summary));
        QVERIFY(!summary.contains(QStringLiteral("标题超过")));
        QVERIFY(fakes_->process.exitCodes.isEmpty());
        QVERIFY(!windows.select.isNull());
        QVERIFY(windows.select->isVisible());
        // Compared with the fixture itself rather than the working copy: the old file must survive
        // byte for byte under its new name.
        QCOMPARE(hashOf(recordFile() + ".jet"), hashOf(fixture("jet4-access2000.mdb")));
        const QStringList titles = titlesOf(recordFile().toStdString());
        QCOMPARE(titles.size(), 11);
        QCOMPARE(titles.first(), QStringLiteral("关于本软件"));
    }

    void failureSaysWhatAndEnds() {
        placeFixture("jet4-access2000.mdb");
        QFile file(recordFile());
        // Jet 4 pages are 4096 bytes, so taking off 100 leaves a last page of 3996.
        QVERIFY(file.resize(file.size() - 100)); // cut within a page
        // Taken after the cut, since the damaged file is what must stay unchanged.
        const QByteArray before = hashOf(recordFile());
        const app::StartedWindows windows = app::Main(folder_->path());

        QCOMPARE(fakes_->messages.shown.size(), 2);
        const auto& report = fakes_->messages.shown[1];
        QCOMPARE(report.style, platform::MessageStyle::Exclamation);
        QVERIFY2(report.text.contains("旧文件已经损坏") &&
                     report.text.contains("原文件没有任何改动"),
                 qPrintable(report.text));
        // Failure ends with 1, whereas answering No or cancelling ends with 0.
        QCOMPARE(fakes_->process.exitCodes, QList<int>{1});
        QVERIFY(windows.select.isNull());
        QCOMPARE(hashOf(recordFile()), before);
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    // A file whose record count does not add up: the upgrade says so and asks
    // before going on (the upgrade waiting on its thread); No ends the program
    // with the old file as it was, Yes upgrades what was read.
    void aFileThatDoesNotAddUpIsUpgradedOnlyOnYes_data() {
        QTest::addColumn<platform::MessageAnswer>("answer");
        QTest::newRow("no") << platform::MessageAnswer::No;
        QTest::newRow("yes") << platform::MessageAnswer::Yes;
    }
    void aFileThatDoesNotAddUpIsUpgradedOnlyOnYes() {
        QFETCH(platform::MessageAnswer, answer);
        {
            testing::Jet3Writer writer(recordFile().toStdString());
            writer.add("甲", std::string("甲的正文"));
            // A record without text, which the summary of the "yes" row must name as number 2.
            writer.add("乙", std::nullopt);
            writer.finish();
        }
        // The table definition counts one record more than its pages hold.
        QFile file(recordFile());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Page 4, counted from 0, byte 12: with Jet 3's 2048-byte pages that is offset 8204.
        QVERIFY(file.seek(4 * testing::Jet3Writer::kPageSize + 12));
        // The number 3 as four bytes, lowest first, in place of the 2 that matches the records
        // added above.
        const char three[4] = {3, 0, 0, 0};
        QCOMPARE(file.write(three, 4), 4);
        // Closing flushes QFile's buffer, so both the hash and the upgrade see the changed count.
        file.close();
        const QByteArray before = hashOf(recordFile());
        // Answers are used up in the order they are queued: this one goes to the upgrade question,
        // the next to the question about the count.
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes); // upgrade now
        fakes_->messages.setNextAnswer(answer);
        const app::StartedWindows windows = app::Main(folder_->path());

        QVERIFY(fakes_->messages.shown.size() >= 3);
        const auto& question = fakes_->messages.shown[1];
        QCOMPARE(question.style, platform::MessageStyle::YesNoQuestion);
        QVERIFY2(question.text.contains(QStringLiteral("表定义记有 3 条记录，实际读到 2 条")) &&
                     question.text.contains(QStringLiteral("要按读到的内容继续升级吗？")),
                 qPrintable(question.text));
        const QString said = fakes_->messages.shown[2].text;
        if (answer == platform::MessageAnswer::No) {
            QVERIFY2(said.contains(QStringLiteral("升级已取消")), qPrintable(said));
            QCOMPARE(fakes_->process.exitCodes, QList<int>{0});
            QCOMPARE(hashOf(recordFile()), before);
            QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
            return;
        }
        QVERIFY2(said.contains(QStringLiteral("共 2 条记录")) &&
                     said.contains(QStringLiteral("有 1 条记录的正文是空的")) &&
                     said.contains(QStringLiteral("第 2 条“乙”")),
                 qPrintable(said));
        // The two records keep their order and the program's own entry follows, so the file holds
        // three titles while the summary counts two.
        QCOMPARE(titlesOf(recordFile().toStdString()),
                 (QStringList{"甲", "乙", QStringLiteral("关于本软件")}));
        QCOMPARE(hashOf(recordFile() + ".jet"), before);
    }

    void cancelInTheProgressWindowEnds() {
        placeFixture("jet4-2000-records.mdb");
        const QByteArray before = hashOf(recordFile());
        // The cancel button, pressed as soon as the progress window is there.
        QTimer watcher;
        // Ticks only while app::Main runs events, like the watcher above. It may click more than
        // once as long as the window stays visible.
        connect(&watcher, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
                    if (auto* button = dialog->findChild<QPushButton*>())
                        button->click();
        });
        watcher.start(0);
        const app::StartedWindows windows = app::Main(folder_->path());
        watcher.stop();

        QCOMPARE(fakes_->messages.shown.size(), 2);
        QVERIFY2(fakes_->messages.shown[1].text.contains("升级已取消"),
                 qPrintable(fakes_->messages.shown[1].text));
        QCOMPARE(fakes_->process.exitCodes, QList<int>{0});
        QVERIFY(windows.select.isNull());
        QCOMPARE(hashOf(recordFile()), before);
        QCOMPARE(QDir(folder_->path()).entryList(QDir::Files), QStringList{"DuVidazo.mdb"});
    }

    void recordFileOfThisProgramIsNotAsked() {
        store::CreateRecordFile(recordFile().toStdString());
        const QByteArray before = hashOf(recordFile());
        const app::StartedWindows windows = app::Main(folder_->path());
        QVERIFY(fakes_->messages.shown.isEmpty());
        QVERIFY(windows.select->isVisible());
        // An ordinary start must not write to an existing record file either.
        QCOMPARE(hashOf(recordFile()), before);
    }

    void secondCopyLeavesTheOldFileToTheFirst() {
        placeFixture("jet4-access2000.mdb");
        const QByteArray before = hashOf(recordFile());
        fakes_->instance.previous = true;
        const app::StartedWindows windows = app::Main(folder_->path());
        // The old file would normally bring up the upgrade question. A single message, the one
        // about the running copy, shows that this check comes first.
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("程序已经运行，不能再次装载！"));
        QCOMPARE(fakes_->process.exitCodes, QList<int>{app::kSecondCopyExitCode});
        QCOMPARE(hashOf(recordFile()), before);
    }
};

// QTEST_MAIN creates the QApplication that the windows need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOldFileUpgrade)
#include "test_old_file_upgrade.moc"
