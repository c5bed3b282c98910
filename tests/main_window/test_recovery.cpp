// Typed text kept through the end of the program: the recovery file written
// from the edit mode's boxes, and its adoption at the next start.
#include "main_window/automatic_backups.h"
#include "main_window/recovery.h"
#include "main_window/server_backups.h"
#include "main_window/window_commands.h"
#include "platform/stop_requests.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembrel;
using main_window::UnsavedText;

namespace {

// Drives a real window over a temporary record file, with faked message boxes and a faked program
// end, and checks what reaches the disk. Typed text goes to a file beside the record file, or to
// one in the data folder when that place cannot be used; startRecoveryAndBackups later offers it
// and stores it as a record. Most tests therefore open the window, enter the edit mode, type, and
// then read the recovery file and the library directly instead of trusting the window. The record
// file and the data folder are the shared state, so init and cleanup run around each row.
const std::string kTable = store::kTableName;

// Reads the library through its path and not through the window, so it shows what was really
// stored. A newly created record file already holds one record, which the expected counts include.
std::vector<std::string> titles(const std::string& path) {
    std::vector<std::string> found;
    for (const store::TitleEntry& entry : store::LoadTitles(path, kTable))
        found.push_back(entry.title);
    return found;
}

// Uses lstat, so a link at the name is described itself and not followed. The mask drops the file
// type bits, and -1, which no mode can equal, stands for a name that cannot be examined.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

// A file that cannot be opened gives the same empty array as an empty file. The dangling link's
// test counts on that.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QObject has to stay the first base class, since moc requires it under multiple inheritance.
class TestRecovery : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    QString beside() const {
        return QString::fromStdString(main_window::RecoveryFileBeside(path_));
    }
    QString inDataFolder() const {
        return QString::fromStdString(main_window::RecoveryFileInDataFolder(path_));
    }
    // The records in extra follow the one a new file starts with, so the first of them is row 1,
    // the row the tests select. The outcome is returned because QVERIFY can only leave a function
    // without a return value; callers wrap the call in it.
    bool openOn(std::initializer_list<const char*> extra) {
        store::CreateRecordFile(path_);
        for (const char* title : extra)
            store::AddRecord(path_, kTable, title, std::string(title) + "的内容\r\n第二行");
        return openWindow();
    }
    // Fills the boxes but does not open them: callers enter the edit mode first, with command2_1
    // for a new record or MNUXG for the selected one.
    void type(const QString& title, const QString& text) {
        text2()->setText(title);
        text3()->setPlainText(text);
    }

private slots:
    // Points QStandardPaths at its test locations before the first window exists, so the user's
    // own data folder is not touched.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { setUpWindowFixture(); }
    void cleanup() {
        // The data folder outlives a single test, so a file left there would be offered to the
        // next one. Its name is derived from path_, hence the removal before the fixture is torn
        // down.
        QFile::remove(inDataFolder());
        tearDownWindowFixture();
    }

    void theFileKeepsTitleAndTextExactly_data();
    void theFileKeepsTitleAndTextExactly();
    void notARecoveryFile();
    void endingInEditModeKeepsTheBoxes_data();
    void endingInEditModeKeepsTheBoxes();
    void nothingToKeep_data();
    void nothingToKeep();
    void theDataFolderWhenBesideFails();
    void adoptedAtTheNextStart_data();
    void adoptedAtTheNextStart();
    void aFailingStoreKeepsTheFile();
    void aFileTooLargeOrNotAFileIsNotRead_data();
    void aFileTooLargeOrNotAFileIsNotRead();
    void aLibraryOnAServer();
    void keptWhileTyped_data();
    void keptWhileTyped();
    void aFileThereBeforeIsNotWrittenOver();
    void theFileIsTheUsersAloneWhateverTheUmask_data();
    void theFileIsTheUsersAloneWhateverTheUmask();
    void whatIsNotTheUsersOwnFileIsNeitherReadNorWrittenThrough_data();
    void whatIsNotTheUsersOwnFileIsNeitherReadNorWrittenThrough();
};

void TestRecovery::theFileKeepsTitleAndTextExactly_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese, CR LF") << "标题"
                                    << "第一行\r\n第二行\r\n";
    // The format puts an empty line between title and text. A text that begins with empty lines
    // itself must not lose them to that separator.
    QTest::newRow("empty lines in the text") << "t"
                                             << "\r\n\r\n\n\nend";
    QTest::newRow("empty text") << "只有标题"
                                << "";
    QTest::newRow("spaces kept") << "  两边有空格  "
                                 << "  ";
    QTest::newRow("beyond the BMP") << "😀𠀀"
                                    << "😀\r\n𠀀";
    // Title and text imitate the file's own header lines. Only the real header at the start may be
    // read as such; what follows the first empty line is text, whatever it looks like.
    QTest::newRow("looks like the header") << "标题：x"
                                           << "Zembrel 未保存的记录\n标题：y\n\nz";
}

void TestRecovery::theFileKeepsTitleAndTextExactly() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    const UnsavedText unsaved{title.toStdString(), text.toStdString()};
    QTemporaryDir dir;
    const std::string path = dir.filePath("r.txt").toStdString();
    QVERIFY(main_window::WriteRecoveryFile(path, unsaved));
    QCOMPARE(main_window::ReadRecoveryFile(path), std::optional(unsaved));
    // No temporary file stays beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.txt"});
}

void TestRecovery::notARecoveryFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("r.txt");
    // The file does not exist yet. That gives an empty result, just as a file without the header
    // does further down.
    QVERIFY(!main_window::ReadRecoveryFile(path.toStdString()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("some other text\n\nx");
    // Closing writes out QFile's buffer; without it the read below might find an empty file.
    file.close();
    QVERIFY(!main_window::ReadRecoveryFile(path.toStdString()));
}

void TestRecovery::endingInEditModeKeepsTheBoxes_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the window closed") << "close";
    QTest::newRow("退出") << "exit";
    QTest::newRow("SIGTERM") << "term";
    QTest::newRow("SIGHUP") << "hup";
    QTest::newRow("an engine error elsewhere") << "error";
}

void TestRecovery::endingInEditModeKeepsTheBoxes() {
    QFETCH(QString, how);
    QVERIFY(openOn({"甲"}));
    click("command2_1");
    type(QStringLiteral("没保存的标题"), QStringLiteral("第一行\n第二行"));
    if (how == "close") {
        w_->close();
    } else if (how == "exit") {
        trigger("MNUEXIT");
    } else if (how == "term" || how == "hup") {
        // The watch must stand before the signal is raised, because the default action of SIGTERM
        // and SIGHUP ends the process, and the test with it.
        platform::WatchStopRequests(w_.get(), [] { main_window::EndProgram(); });
        std::raise(how == "term" ? SIGTERM : SIGHUP);
        // The signal is answered from the event loop, which QTRY_COMPARE keeps running until the
        // faked exit is recorded.
        QTRY_COMPARE(fakes_->process.exitCodes.size(), 1);
    } else {
        // What the program's report of an unhandled failure does first.
        QVERIFY(main_window::KeepUnsavedText());
    }
    // The error case calls KeepUnsavedText alone and does not end the program, so it has no exit
    // code to compare.
    if (how != "error")
        QCOMPARE(fakes_->process.exitCodes, QList<int>{0});
    const std::optional<UnsavedText> kept = main_window::ReadRecoveryFile(beside().toStdString());
    QVERIFY(kept);
    QCOMPARE(kept->title, std::string("没保存的标题"));
    // The box holds a plain line feed, while the file gets the stored form with CR LF.
    QCOMPARE(kept->text, std::string("第一行\r\n第二行"));
    // Nothing was stored meanwhile.
    QCOMPARE(titles(path_).size(), std::size_t(2));
}

void TestRecovery::nothingToKeep_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("browse mode") << "browse";
    QTest::newRow("empty boxes") << "empty";
    QTest::newRow("spaces only") << "spaces";
    QTest::newRow("a record opened and left as it is") << "unchanged";
    QTest::newRow("saved") << "saved";
}

void TestRecovery::nothingToKeep() {
    QFETCH(QString, state);
    QVERIFY(openOn({"甲"}));
    if (state == "empty" || state == "spaces" || state == "saved")
        click("command2_1");
    if (state == "spaces")
        type("  ", "   ");
    if (state == "saved") {
        type("新", "新的内容");
        click("command2_3");
    }
    if (state == "unchanged") {
        select(1);
        trigger("MNUXG");
        // Makes sure the edit mode was entered. Otherwise this row would pass for the same reason
        // as the browse mode row.
        QVERIFY(!text2()->isHidden());
    }
    w_->close();
    // Both places are checked, since text that should not be kept could also have fallen through
    // to the data folder.
    QVERIFY(!QFile::exists(beside()));
    QVERIFY(!QFile::exists(inDataFolder()));
}

void TestRecovery::theDataFolderWhenBesideFails() {
    QVERIFY(openOn({"甲"}));
    select(1);
    trigger("MNUXG");
    text3()->setPlainText(QStringLiteral("改了一半"));
    // Something that is no file stands at the name beside the record file.
    QVERIFY(QDir().mkpath(beside()));
    const std::optional<std::string> written = main_window::KeepUnsavedText();
    QCOMPARE(written, std::optional(inDataFolder().toStdString()));
    const auto kept = main_window::ReadRecoveryFile(*written);
    QVERIFY(kept);
    // Only the text was changed, yet the untouched title is kept with it.
    QCOMPARE(kept->title, std::string("甲"));
    QCOMPARE(kept->text, std::string("改了一半"));
}

void TestRecovery::adoptedAtTheNextStart_data() {
    QTest::addColumn<bool>("inDataFolder");
    QTest::addColumn<platform::MessageAnswer>("answer");
    QTest::newRow("beside, stored") << false << platform::MessageAnswer::Yes;
    QTest::newRow("beside, declined") << false << platform::MessageAnswer::No;
    QTest::newRow("in the data folder, stored") << true << platform::MessageAnswer::Yes;
}

void TestRecovery::adoptedAtTheNextStart() {
    QFETCH(bool, inDataFolder);
    QFETCH(platform::MessageAnswer, answer);
    store::CreateRecordFile(path_);
    store::AddRecord(path_, kTable, "甲", "x");
    // The fetched bool hides the member function of the same name, so the call needs this->.
    const QString file = inDataFolder ? this->inDataFolder() : beside();
    QDir().mkpath(QFileInfo(file).absolutePath());
    // The title is given with spaces around it to show that both the question and the stored
    // record use it trimmed.
    QVERIFY(main_window::WriteRecoveryFile(file.toStdString(), {"  没保存的  ", "一\r\n二"}));

    QVERIFY(openWindow());
    // The answer has to be set before the start asks its question.
    fakes_->messages.setNextAnswer(answer);
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::YesNoQuestion);
    QVERIFY(fakes_->messages.shown[0].text.contains(QStringLiteral("“没保存的”")));
    // The file goes with either answer: a declined text is not offered again at the next start.
    QVERIFY(!QFile::exists(file));
    if (answer == platform::MessageAnswer::Yes) {
        const auto stored = store::LoadTitles(path_, kTable);
        QCOMPARE(stored.size(), std::size_t(3));
        QCOMPARE(stored.back().title, std::string("没保存的"));
        // The record keeps CR LF as it stood in the file; the text view below shows the same memo
        // with a plain line feed.
        QCOMPARE(store::ViewMemo(path_, kTable, stored.back().rowid), std::string("一\r\n二"));
        // The list shows it, selected.
        QCOMPARE(w_->recordCount(), 3);
        QCOMPARE(listIndex(), 2);
        QCOMPARE(text1()->toPlainText(), QStringLiteral("一\n二"));
    } else {
        QCOMPARE(titles(path_).size(), std::size_t(2));
    }
}

void TestRecovery::aFailingStoreKeepsTheFile() {
    // A view where the table belongs: the store fails.
    store::CreateRecordFile(path_);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // SQLite refuses an INSERT into a view that has no INSTEAD OF trigger, so the library still
    // opens but cannot take a record.
    QCOMPARE(sqlite3_exec(db,
                          "DROP TABLE \"Zembrel\"; CREATE VIEW \"Zembrel\" AS SELECT '关于本软件' "
                          "AS \"程序名称\", 'x' AS \"附注\"",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(main_window::WriteRecoveryFile(beside().toStdString(), {"标题", "文本"}));
    try {
        // Called directly, with the store passed as a callback, so that the exception arrives
        // here. The file must outlive it, since it holds the only copy of the text.
        main_window::AdoptRecoveryFile(path_, true,
                                       [this](const std::string& title, const std::string& text) {
                                           return store::AddRecord(path_, kTable, title, text);
                                       });
        QFAIL("a record was stored in a view");
    } catch (const store::StoreError& e) {
        QVERIFY(e.code() != 0);
    }
    QVERIFY(QFile::exists(beside()));
    QCOMPARE(main_window::ReadRecoveryFile(beside().toStdString()),
             std::optional(UnsavedText{"标题", "文本"}));
}

// A recovery file larger than any edit box holds is never read: it is set
// aside under another name with a message, and the start goes on (the file in
// the data folder is still offered). A FIFO in its place is never opened.
void TestRecovery::aFileTooLargeOrNotAFileIsNotRead_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("over 64 MB") << "large";
    QTest::newRow("a FIFO") << "fifo";
}

void TestRecovery::aFileTooLargeOrNotAFileIsNotRead() {
    QFETCH(QString, kind);
    store::CreateRecordFile(path_);
    const QString file = beside();
    if (kind == QLatin1String("large")) {
        QVERIFY(main_window::WriteRecoveryFile(file.toStdString(), {"大", "x"}));
        // Sparse: the size says it all.
        QVERIFY(QFile::resize(file, main_window::kMaxRecoveryBytes + 1));
    } else {
        // Opening a FIFO for reading blocks until a writer comes, so a start that opened it would
        // hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }
    QDir().mkpath(QFileInfo(inDataFolder()).absolutePath());
    // A good file in the second place shows that trouble with the first does not end the search.
    // No answer is set, so storing it rests on the fake's default answer.
    QVERIFY(main_window::WriteRecoveryFile(inDataFolder().toStdString(), {"小", "y"}));

    QVERIFY(openWindow());
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    // The last four characters, the extension, are replaced by a suffix that ends in .txt again.
    const QString aside = file.chopped(4) + QStringLiteral("-too-large.txt");
    if (kind == QLatin1String("large")) {
        QCOMPARE(fakes_->messages.shown.size(), 2);
        const QString said = fakes_->messages.shown[0].text;
        QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
        QVERIFY2(said.contains(QStringLiteral("太大（65 MB，最多 64 MB）")) &&
                     said.contains(QDir::toNativeSeparators(aside)),
                 qPrintable(said));
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(QFileInfo(aside).size(), main_window::kMaxRecoveryBytes + 1);
    } else {
        // Said to be no file of the user's own, and left as it stands.
        QCOMPARE(fakes_->messages.shown.size(), 2);
        QVERIFY(fakes_->messages.shown[0].text.contains(file));
        // It exists but is no regular file, so the FIFO was neither removed nor replaced.
        QVERIFY(QFileInfo(file).exists() && !QFileInfo(file).isFile());
    }
    QVERIFY(fakes_->messages.shown.back().text.contains(QStringLiteral("“小”")));
    QCOMPARE(titles(path_).back(), std::string("小"));
    QVERIFY(w_->isVisible());
    QFile::remove(aside);
    QFile::remove(file);
}

void TestRecovery::aLibraryOnAServer() {
    // A session given from outside stands for a library on a server: its name
    // is no file, and there is no record file to keep text beside; its backups
    // are exports in the data folder.
    // One of this test program's own: the tests' data folder is shared by
    // the tests of every build.
    const std::string name =
        "service=zembrel_" + std::to_string(QCoreApplication::applicationPid());
    store::CreateRecordFile(path_);
    // The window is named after the service, while its session works on the local record file. The
    // session is handed over before load, which reads through it.
    const auto openGiven = [&] {
        w_ = std::make_unique<main_window::MainWindow>(name);
        w_->useSession(store::OpenSession(path_));
        w_->load();
        w_->show();
    };
    openGiven();
    QVERIFY(action("MNUHF")->isVisible());
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    // The backup goes on after the start has returned, so the test waits for it before counting
    // exports.
    QTRY_VERIFY(!w_->backups().running());
    const main_window::ServerBackupPlace backups = main_window::ServerBackupPlaceOf(name);
    QCOMPARE(main_window::ListServerBackups(backups).size(), std::size_t(1));
    // The folder belongs to this process's name alone and no later run would reuse it, so it is
    // removed here.
    QDir(QString::fromStdString(backups.folder)).removeRecursively();

    click("command2_1");
    type("服务器上没保存的", "正文");
    const QString kept = QString::fromStdString(main_window::RecoveryFileInDataFolder(name, false));
    QCOMPARE(main_window::KeepUnsavedText(), std::optional(kept.toStdString()));
    // The window is destroyed before the folder is listed. Nothing but the record file may be
    // there, so neither text nor backup was put beside it.
    w_.reset();
    QCOMPARE(QDir(dir_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QString::fromUtf8(store::kFileName)});

    // The next start stores it through the session.
    openGiven();
    fakes_->messages.setNextAnswer(platform::MessageAnswer::Yes);
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    QVERIFY(!QFile::exists(kept));
    QCOMPARE(titles(path_).back(), std::string("服务器上没保存的"));
    QCOMPARE(w_->recordCount(), 2);
    QFile::remove(kept);
}

// Once the window is up, what is typed is in the file beside the record file
// within moments, so that a program killed or a power cut loses nothing
// more; it goes at once when the text is saved or given up.
void TestRecovery::keptWhileTyped_data() {
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("keptAfter");
    QTest::newRow("a new record, saved") << true << "save" << false;
    QTest::newRow("an edit, cancelled") << false << "cancel" << false;
    QTest::newRow("a new record, still in the boxes") << true << "type on" << true;
}

void TestRecovery::keptWhileTyped() {
    QFETCH(bool, newRecord);
    QFETCH(QString, then);
    QFETCH(bool, keptAfter);
    QVERIFY(openOn({"甲"}));
    // Keeping text while it is typed begins with this call, so it comes before the boxes are
    // filled.
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    if (newRecord) {
        click("command2_1");
    } else {
        select(1);
        trigger("MNUXG");
    }
    type(QStringLiteral("正在输入的标题"), QStringLiteral("第一行\n第二行"));
    // Reads the file anew at each poll, so the checks below see what is on disk at that moment.
    const auto kept = [this] { return main_window::ReadRecoveryFile(beside().toStdString()); };
    QTRY_COMPARE_WITH_TIMEOUT(
        kept(), std::optional(UnsavedText{"正在输入的标题", "第一行\r\n第二行"}), 2000);
    text3()->appendPlainText(QStringLiteral("第三行"));
    // The second text replaces a file the window wrote itself, which must not be taken for one
    // that was there before. Each poll dereferences the result, so the file has to stay readable
    // while it is replaced.
    QTRY_COMPARE_WITH_TIMEOUT(kept()->text, std::string("第一行\r\n第二行\r\n第三行"), 2000);
    if (then == "save")
        click("command2_3");
    else if (then == "cancel")
        click("command2_9");
    // At once: a program killed right after a save must not offer the text again.
    QCOMPARE(QFile::exists(beside()), keptAfter);
    QVERIFY(!QFile::exists(inDataFolder()));
    if (then == "save")
        QCOMPARE(titles(path_).back(), std::string("正在输入的标题"));
    else
        QCOMPARE(titles(path_).size(), std::size_t(2));
}

// A file at the name beside the record file that the start did not take (here
// no recovery file at all) stays as it is: the typed text goes to the data
// folder, also as the program ends.
void TestRecovery::aFileThereBeforeIsNotWrittenOver() {
    store::CreateRecordFile(path_);
    QFile there(beside());
    QVERIFY(there.open(QIODevice::WriteOnly));
    there.write("not written by Zembrel\n");
    there.close();
    QVERIFY(openWindow());
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    // A file without the header is passed over silently: no question and no warning.
    QVERIFY(fakes_->messages.shown.isEmpty());
    click("command2_1");
    type(QStringLiteral("标题"), QStringLiteral("正文"));
    const UnsavedText typed{"标题", "正文"};
    QTRY_COMPARE_WITH_TIMEOUT(main_window::ReadRecoveryFile(inDataFolder().toStdString()),
                              std::optional(typed), 2000);
    QCOMPARE(main_window::KeepUnsavedText(), std::optional(inDataFolder().toStdString()));
    QVERIFY(there.open(QIODevice::ReadOnly));
    QCOMPARE(there.readAll(), QByteArray("not written by Zembrel\n"));
    // Giving up the text removes the window's own copy in the data folder and leaves the file
    // beside the record file alone.
    click("command2_9");
    QVERIFY(!QFile::exists(inDataFolder()));
    QVERIFY(QFile::exists(beside()));
}

void TestRecovery::theFileIsTheUsersAloneWhateverTheUmask_data() {
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 000") << 0;
}

// Beside the record file, and in the data folder, which is closed to others
// too.
void TestRecovery::theFileIsTheUsersAloneWhateverTheUmask() {
    QFETCH(int, umask);
    // The local variable hides the system call, hence the two colons. umask returns the mask it
    // replaces, which is the only way to learn it.
    const mode_t previous = ::umask(mode_t(umask));
    // The mask belongs to the whole process, and a failing QCOMPARE returns early. The destructor
    // puts the old mask back on each way out, so later tests are not affected.
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{previous};
    QVERIFY(openOn({"甲"}));
    click("command2_1");
    type(QStringLiteral("标题"), QStringLiteral("正文"));
    // The data folder as an earlier start under another umask left it, and
    // no file beside the record file.
    const QString folder = QFileInfo(inDataFolder()).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // Qt writes permissions as hex digits for owner, user, group and others, so this is mode 0755.
    // Keeping text must tighten the existing folder to 0700, not just create new ones that way.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
    // The folder at this name sends the first write to the data folder. Once it is removed, the
    // second write lands beside the record file, so one test covers both places.
    QVERIFY(QDir().mkpath(beside()));
    QCOMPARE(main_window::KeepUnsavedText(), std::optional(inDataFolder().toStdString()));
    QCOMPARE(modeOf(inDataFolder()), 0600);
    QCOMPARE(modeOf(folder), 0700);
    QVERIFY(QDir().rmdir(beside()));
    QCOMPARE(main_window::KeepUnsavedText(), std::optional(beside().toStdString()));
    QCOMPARE(modeOf(beside()), 0600);
    click("command2_9");
}

void TestRecovery::whatIsNotTheUsersOwnFileIsNeitherReadNorWrittenThrough_data() {
    QTest::addColumn<QString>("stands"); // what stands at the name beside the record file
    QTest::newRow("a link to a file of somebody else") << "link";
    QTest::newRow("a link that leads nowhere yet") << "dangling";
    QTest::newRow("a file of another user") << "other";
}

// Planted by another user who may write beside the record file: nothing of it
// is offered or stored, the start says so, and the text typed goes to the
// data folder.
void TestRecovery::whatIsNotTheUsersOwnFileIsNeitherReadNorWrittenThrough() {
    QFETCH(QString, stands);
    if (stands == "other" && ::geteuid() != 0)
        QSKIP("handing a file to another user needs root");
    store::CreateRecordFile(path_);
    const QString target = dir_->filePath(QStringLiteral("theirs.txt"));
    // The header is valid, so the file can only be refused for what stands at the name, not for
    // its content.
    const QByteArray planted = "Zembrel 未保存的记录\n标题：别人放的\n\n别人的文本";
    if (stands != "dangling") {
        // For the other user's row the file itself takes the name; for the link row it is the
        // target. The block ends before the owner is changed or the link made, which closes the
        // file and writes it out.
        QFile file(stands == "other" ? beside() : target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(planted);
    }
    if (stands == "other")
        QCOMPARE(::chown(QFile::encodeName(beside()).constData(), 65534, 65534), 0);
    else
        QVERIFY(QFile::link(target, beside()));

    QVERIFY(openWindow());
    w_->startRecoveryAndBackups();
    QVERIFY(settle());
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QVERIFY2(fakes_->messages.shown[0].text.contains(beside() + QStringLiteral("”不是你自己的")),
             qPrintable(fakes_->messages.shown[0].text));
    // An exclamation and not a question, and the only message shown: the planted text was not
    // offered.
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QCOMPARE(titles(path_).size(), std::size_t(1));

    click("command2_1");
    type(QStringLiteral("我的标题"), QStringLiteral("我的文本"));
    const UnsavedText typed{"我的标题", "我的文本"};
    QTRY_COMPARE_WITH_TIMEOUT(main_window::ReadRecoveryFile(inDataFolder().toStdString()),
                              std::optional(typed), 2000);
    QCOMPARE(main_window::KeepUnsavedText(), std::optional(inDataFolder().toStdString()));
    // The window has already avoided this place; the direct calls show that writing and reading
    // refuse it on their own as well.
    QVERIFY(!main_window::WriteRecoveryFile(beside().toStdString(), typed));
    QCOMPARE(main_window::ReadRecoveryFile(beside().toStdString()), std::nullopt);
    QCOMPARE(contentOf(stands == "other" ? beside() : target),
             stands == "dangling" ? QByteArray() : planted);
    // The link is still a link, so it was not replaced by a new file either.
    QCOMPARE(QFileInfo(beside()).isSymLink(), stands != "other");
    // Writing through the dangling link would have created its target.
    QVERIFY(stands != "dangling" || !QFile::exists(target));
    click("command2_9");
}

// The tests show real widgets, which need the full application object that this main creates.
QTEST_MAIN(TestRecovery)
#include "test_recovery.moc"
