// Typed text kept in the recovery file as it is typed, on a library on a
// server and on a record file: a copy killed while it edits, or a server gone
// in the middle of a save, loses nothing; the text is offered at the next
// start against the same library, and the file goes once the text is saved or
// given up. A record file given as a session stands for the server where no
// server is needed.
#include "main_window/edit_mode.h"
#include "main_window/recovery.h"
#include "main_window/server_backups.h"
#include "main_window/text_rules.h"
#include "server/server_session.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/session.h"
#include "test_server.h"
#include "window_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <thread>

using namespace zembrel;
using main_window::UnsavedText;

namespace {

const std::string kTable = store::kTableName;
// A library on a server as the window names it; one of this test program's
// own, since the tests' data folder is shared by the tests of every build.
const std::string& ownLibrary() {
    static const std::string name =
        "zembrel@db.example:5432/zembrel_" + std::to_string(QCoreApplication::applicationPid());
    return name;
}
const QString kEmptyField = QStringLiteral("字段名称不能为空值，请重输！");
const QString kNothingSaved = QStringLiteral("记录没有保存，您输入的内容仍在编辑框中。");

QString fileOf(const std::string& library, int copy) {
    return QString::fromStdString(main_window::RecoveryFileInDataFolder(library, false, copy));
}

// The recovery files of a library that exist, by path.
QStringList keptFiles(const std::string& library) {
    QStringList found;
    for (int copy = 1; copy <= main_window::kRecoveryCopies; ++copy)
        if (QFile::exists(fileOf(library, copy)))
            found << fileOf(library, copy);
    return found;
}

void removeKeptFiles(const std::string& library) {
    for (int copy = 1; copy <= main_window::kRecoveryCopies; ++copy) {
        QFile::remove(fileOf(library, copy));
        QFile::remove(QString::fromStdString(
            main_window::RecoveryLockOf(fileOf(library, copy).toStdString())));
    }
}

std::optional<UnsavedText> readKept(const QString& path) {
    return main_window::ReadRecoveryFile(path.toStdString());
}

// The window on `library`, reading and writing through `session`.
std::unique_ptr<main_window::MainWindow> windowOn(const std::string& library,
                                                  std::unique_ptr<store::Session> session) {
    auto window = std::make_unique<main_window::MainWindow>(library);
    window->useSession(std::move(session));
    window->load();
    window->show();
    return window;
}

// The other copy of the program, run as a child of the test: edits a new
// record on `library` (a record file standing for it; with `library` empty,
// on the record file itself, as the program opens it) and waits to be killed
// once its recovery file holds the text, after printing "kept <path>".
int editAndWait(const std::string& recordFile, const std::string& library, const QString& title,
                const QString& text) {
    testing::FakeServices fakes;
    std::unique_ptr<main_window::MainWindow> window;
    QStringList places;
    if (library.empty()) {
        window = std::make_unique<main_window::MainWindow>(recordFile);
        window->load();
        window->show();
        window->startRecoveryAndBackups();
        places << QString::fromStdString(main_window::RecoveryFileBeside(recordFile))
               << QString::fromStdString(main_window::RecoveryFileInDataFolder(recordFile));
    } else {
        window = windowOn(library, store::OpenSession(recordFile));
        places = keptFiles(library);
    }
    window->findChild<QToolButton*>(QStringLiteral("command2_1"))->click();
    window->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(title);
    window->findChild<QPlainTextEdit*>(QStringLiteral("Text3"))->setPlainText(text);
    const UnsavedText expected{title.toStdString(), main_window::ToStoredText(text)};
    for (int wait = 0; wait < 3000; ++wait) {
        QCoreApplication::processEvents();
        if (!library.empty())
            places = keptFiles(library);
        for (const QString& path : places) {
            if (readKept(path) == expected) {
                std::printf("kept %s\n", qPrintable(path));
                std::fflush(stdout);
                for (;;)
                    QThread::sleep(1);
            }
        }
        QThread::msleep(10);
    }
    std::printf("nothing kept\n");
    return 1;
}

} // namespace

class TestServerRecovery : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    bool openOn(std::initializer_list<const char*> titles = {}) {
        if (!store::FileExists(path_)) {
            store::CreateRecordFile(path_);
            for (const char* title : titles)
                store::AddRecord(path_, kTable, title, std::string(title) + "的内容");
        }
        w_ = windowOn(ownLibrary(), store::OpenSession(path_));
        w_->activateWindow();
        return QTest::qWaitForWindowActive(w_.get());
    }
    // The start offers the text a killed copy kept under `title`, "一\n二",
    // and a Yes stores it as the library's second record.
    void offeredAndStored(const QString& title) {
        fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
        w_->startRecoveryAndBackups();
        QVERIFY(settle());
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QVERIFY(fakes_->messages.shown[0].text.contains(QStringLiteral("“%1”").arg(title)));
        const auto stored = store::LoadTitles(path_, kTable);
        QCOMPARE(stored.back().title, title.toStdString());
        QCOMPARE(store::ViewMemo(path_, kTable, stored.back().rowid), std::string("一\r\n二"));
        QCOMPARE(w_->recordCount(), 2);
    }
    void type(const QString& title, const QString& text) {
        text2()->setText(title);
        text3()->setPlainText(text);
    }

private slots:
    void init() {
        setUpWindowFixture();
        removeKeptFiles(ownLibrary());
    }
    void cleanup() {
        tearDownWindowFixture();
        removeKeptFiles(ownLibrary());
        // The daily backups a start made.
        QDir(QString::fromStdString(main_window::ServerBackupPlaceOf({}).folder))
            .removeRecursively();
    }

    void keptWhileTyped_data();
    void keptWhileTyped();
    void aKilledCopysTextIsOfferedAtTheNextStart();
    void aKilledProgramsTextOnARecordFileIsOffered();
    void theServersNameHoldsNoPassword();
    void aServerStoppedMidSaveKeepsTheText();
};

void TestServerRecovery::keptWhileTyped_data() {
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("keptAfter");
    QTest::newRow("a new record, saved") << true << "save" << false;
    QTest::newRow("a new record, cancelled") << true << "cancel" << false;
    QTest::newRow("a new record, refused for its empty title") << true << "refused" << true;
    QTest::newRow("a record edited, saved") << false << "save" << false;
    QTest::newRow("a record edited, typed back as it was") << false << "back" << false;
}

void TestServerRecovery::keptWhileTyped() {
    QFETCH(bool, newRecord);
    QFETCH(QString, then);
    QFETCH(bool, keptAfter);
    QVERIFY(openOn({"甲", "乙"}));
    if (newRecord) {
        click("command2_1");
    } else {
        select(2);
        trigger("MNUXG");
    }
    const QString title = then == "refused" ? QString() : QStringLiteral("正在输入的标题");
    type(title, QStringLiteral("第一行\n第二行"));
    const UnsavedText typed{title.toStdString(), "第一行\r\n第二行"};
    const QString own = fileOf(ownLibrary(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(readKept(own), std::optional(typed), 2000);
    // Each change is kept, the last one too.
    text3()->appendPlainText(QStringLiteral("第三行"));
    QTRY_COMPARE_WITH_TIMEOUT(readKept(own)->text, std::string("第一行\r\n第二行\r\n第三行"), 2000);

    if (then == "save" || then == "refused") {
        click("command2_3");
    } else if (then == "cancel") {
        click("command2_9");
    } else {
        type(QStringLiteral("乙"), QStringLiteral("乙的内容"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(own), 2000);
    }
    // At once: a copy killed right after a save must not offer the text again.
    QCOMPARE(QFile::exists(own), keptAfter);
    if (then == "refused") {
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, kEmptyField);
        QCOMPARE(readKept(own)->text, std::string("第一行\r\n第二行\r\n第三行"));
    }
    if (then == "save") {
        const auto titles = store::LoadTitles(path_, kTable);
        QCOMPARE(titles[newRecord ? 3 : 2].title, title.toStdString());
    }
    QCOMPARE(keptFiles(ownLibrary()).size(), keptAfter ? 1 : 0);
}

void TestServerRecovery::aKilledCopysTextIsOfferedAtTheNextStart() {
    store::CreateRecordFile(path_);
    const QString title = QStringLiteral("被杀掉时的标题");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--edit-and-wait"), QString::fromStdString(path_),
                 QString::fromStdString(ownLibrary()), title, QStringLiteral("一\n二")});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForReadyRead(60000), "the other copy kept nothing");
    const QString line = QString::fromUtf8(child.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("kept ")), qPrintable(line));
    const QString theirs = line.mid(5);

    // While it runs, a copy starting on the same library neither offers its
    // text nor writes over it.
    QVERIFY(openOn());
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    QVERIFY(fakes_->messages.shown.isEmpty());
    click("command2_1");
    type(QStringLiteral("我的"), QStringLiteral("我的内容"));
    const std::optional<std::string> mine = main_window::KeepUnsavedText();
    QVERIFY(mine);
    QVERIFY(QString::fromStdString(*mine) != theirs);
    QCOMPARE(readKept(theirs)->title, title.toStdString());
    click("command2_9");
    w_.reset();

    child.kill(); // SIGKILL, while it edits
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(keptFiles(ownLibrary()), QStringList{theirs});

    QVERIFY(openOn());
    offeredAndStored(title);
    if (QTest::currentTestFailed())
        return;
    // The file and the killed copy's lock are gone.
    QVERIFY(keptFiles(ownLibrary()).isEmpty());
    QVERIFY(
        !QFile::exists(QString::fromStdString(main_window::RecoveryLockOf(theirs.toStdString()))));
}

// The same on a record file: the text is beside it as it is typed, and the
// next start offers it.
void TestServerRecovery::aKilledProgramsTextOnARecordFileIsOffered() {
    store::CreateRecordFile(path_);
    const QString title = QStringLiteral("被杀掉时的标题");
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--edit-and-wait"), QString::fromStdString(path_), QString(), title,
                 QStringLiteral("一\n二")});
    QVERIFY(child.waitForStarted());
    QVERIFY2(child.waitForReadyRead(60000), "the program kept nothing");
    const QString line = QString::fromUtf8(child.readLine()).trimmed();
    QCOMPARE(line, "kept " + QString::fromStdString(main_window::RecoveryFileBeside(path_)));
    child.kill(); // SIGKILL, while it edits
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    w_ = std::make_unique<main_window::MainWindow>(path_);
    w_->load();
    w_->show();
    offeredAndStored(title);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QFile::exists(QString::fromStdString(main_window::RecoveryFileBeside(path_))));
}

void TestServerRecovery::theServersNameHoldsNoPassword() {
    const QString missing = tests::TestServer::missingPrograms();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
    tests::TestServer server;
    QVERIFY2(server.start(), qPrintable(server.why()));
    const std::string database = server.createDatabase();
    const std::string password = tests::TestServer::kPassword;
    const std::string withPassword =
        "postgresql://" + std::string(tests::TestServer::kUser) + ":" +
        QUrl::toPercentEncoding(QString::fromStdString(password)).toStdString() +
        "@127.0.0.1:" + std::to_string(server.port()) + "/" + database;
    const server::ServerSession typed({server.uri(database), password});
    const server::ServerSession inAddress({withPassword, std::nullopt});
    const std::string other = server.createDatabase();
    const server::ServerSession otherLibrary({server.uri(other), password});
    // The window keys the recovery files by the session's name.
    QCOMPARE(inAddress.name(), typed.name());
    QVERIFY(typed.name() != otherLibrary.name());
    QVERIFY(fileOf(typed.name(), 1) != fileOf(otherLibrary.name(), 1));
    for (const std::string& name : {typed.name(), otherLibrary.name()}) {
        QVERIFY(name.find(password) == std::string::npos);
        QVERIFY(name.find(withPassword.substr(withPassword.find(':', 14))) == std::string::npos);
    }
}

void TestServerRecovery::aServerStoppedMidSaveKeepsTheText() {
    const QString missing = tests::TestServer::missingPrograms();
    if (!missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no server library: ") + missing));
    tests::TestServer server;
    QVERIFY2(server.start(), qPrintable(server.why()));
    const server::ServerAddress address{server.uri(server.createDatabase()),
                                        tests::TestServer::kPassword};
    auto session = std::make_unique<server::ServerSession>(address);
    session->add(store::kSeedTitle, "seed");
    const std::string library = session->name();
    removeKeptFiles(library);
    w_ = windowOn(library, std::move(session));
    w_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    click("command2_1");
    QVERIFY(!text2()->isHidden());
    type(QStringLiteral("断线时的标题"), QStringLiteral("断线时\n输入的"));

    // Another program holds the library's change counter, so that the save
    // waits inside its transaction; the server ends the window's connections
    // while the counter is still held (so the save cannot commit), then stops.
    server::Connection holder(address);
    holder.exec("BEGIN");
    holder.exec("SELECT changes FROM zembrel_schema FOR UPDATE");
    std::thread stopper([&holder, pid = server.processId()] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        holder.exec("SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity "
                    "WHERE pid <> pg_backend_pid() AND backend_type = 'client backend'");
        ::kill(static_cast<pid_t>(pid), SIGINT);
    });
    click("command2_3");
    stopper.join();
    server.stop();

    QCOMPARE(fakes_->messages.shown.size(), 1);
    QVERIFY2(fakes_->messages.shown[0].text.endsWith(kNothingSaved),
             qPrintable(fakes_->messages.shown[0].text));
    QCOMPARE(text2()->text(), QStringLiteral("断线时的标题"));
    QCOMPARE(text3()->toPlainText(), QStringLiteral("断线时\n输入的"));
    QVERIFY(!text2()->isHidden());
    const UnsavedText typed{"断线时的标题", "断线时\r\n输入的"};
    QCOMPARE(keptFiles(library), QStringList{fileOf(library, 1)});
    QCOMPARE(readKept(fileOf(library, 1)), std::optional(typed));
    w_.reset();
    removeKeptFiles(library);
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 6 && arguments[1] == QLatin1String("--edit-and-wait"))
        return editAndWait(arguments[2].toStdString(), arguments[3].toStdString(), arguments[4],
                           arguments[5]);
    TestServerRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_server_recovery.moc"
