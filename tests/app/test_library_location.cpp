// Where the record file lives and what the command line reads, in process: the
// rule from its facts, the user's data folder as the environment names it, the
// folder made for it, the kinds of file a named record file may be, and the
// parsed command line for each option.
#include "app/command_line.h"
#include "app/library_location.h"
#include "platform/folders.h"
#include "store/record_store.h"
#include "temp_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zembrel;
using app::LibraryFacts;
using app::LibraryPlace;
using app::RecordFileKind;

// Lets a QVariant hold the enum, which the "kind" column of kindOfFile_data and its QFETCH need.
// It has to stand outside any namespace and before that first use.
Q_DECLARE_METATYPE(RecordFileKind)

namespace {

// stat follows links, so a link gives the mode of the folder it leads to; the "link" row of
// dataFolderIsClosedToOthers counts on this. A path that cannot be looked up gives -1, which
// equals no mode.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A failed QVERIFY returns only from this helper: the failure is recorded, but the calling test
// runs on. The bytes are flushed when the QFile goes, so the file is complete once the call
// returns.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A Jet database's first bytes: a page header, then its signature at offset 4.
QByteArray jetHead() {
    // The length 4 is given because the bytes hold zeros, at the first of which a plain conversion
    // would stop. 4 header bytes and 15 of signature make 19, and the filling brings the whole to
    // 2048.
    return QByteArray("\x00\x01\x00\x00", 4) + QByteArray("Standard Jet DB") +
           QByteArray(2048 - 19, '\0');
}

// Restores an environment variable when it goes.
class EnvironmentVariable {
public:
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // whether it was set is kept apart from its value.
    explicit EnvironmentVariable(const char* name)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), value_(qgetenv(name)) {}
    // Runs on each way out of a test, also when a failed check returns early, so that later tests
    // see the environment as it was.
    ~EnvironmentVariable() {
        if (had_)
            qputenv(name_, value_);
        else
            qunsetenv(name_);
    }
    // A copy would put the variable back a second time, perhaps over a value set in between.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray value_;
};

} // namespace

// The tests call the program's functions in their own process. What a test changes for the whole
// process, such as the environment, the umask or the current folder, therefore has to be put back
// before the next one runs.
class TestLibraryLocation : public QObject {
    Q_OBJECT

private slots:
    // Qt would otherwise take the application name from the test's executable, while
    // dataFolderFromTheEnvironment expects data folders ending in "zembrel".
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("zembrel")); }

    // The rule from its facts: file in the program folder, program folder
    // writable, program folder the installed one, data folder known, FILE.
    void chooseLibraryPlace_data() {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("recordFile");
        QTest::addColumn<QString>("folderToMake");
        const QString data = QStringLiteral("/home/u/.local/share/zembrel");
        // A record file that is already there wins even though its folder cannot be written; the
        // next row shows the same for an installed program.
        QTest::newRow("program folder with the file") << true << false << false << data << ""
                                                      << "/opt/z/DuVidazo.mdb"
                                                      << "";
        QTest::newRow("installed folder with the file") << true << false << true << data << ""
                                                        << "/opt/z/DuVidazo.mdb"
                                                        << "";
        QTest::newRow("writable without the file") << false << true << false << data << ""
                                                   << "/opt/z/DuVidazo.mdb"
                                                   << "";
        // The data folder comes into use here, so it is named twice: as the place of the record
        // file and as the folder to make.
        QTest::newRow("read-only without the file")
            << false << false << false << data << "" << data + "/DuVidazo.mdb" << data;
        // Being writable is not enough for an installed folder: root could write there, yet the
        // record file goes to the data folder. Compare "writable without the file", where only the
        // installed flag differs.
        QTest::newRow("installed folder writable by root")
            << false << true << true << data << "" << data + "/DuVidazo.mdb" << data;
        // With nowhere else to go, the answer is the program folder again, although it is not
        // writable.
        QTest::newRow("no data folder known") << false << false << false << ""
                                              << ""
                                              << "/opt/z/DuVidazo.mdb"
                                              << "";
        // A named FILE outranks even a record file in a writable program folder, and no folder is
        // to be made for it.
        QTest::newRow("FILE given") << true << true << false << data << "/tmp/mine.mdb"
                                    << "/tmp/mine.mdb"
                                    << "";
        QTest::newRow("FILE given to an installed program")
            << false << false << true << data << "/tmp/mine.mdb"
            << "/tmp/mine.mdb"
            << "";
    }
    void chooseLibraryPlace() {
        QFETCH(bool, fileThere);
        QFETCH(bool, writable);
        QFETCH(bool, installed);
        QFETCH(QString, dataFolder);
        QFETCH(QString, given);
        QFETCH(QString, recordFile);
        QFETCH(QString, folderToMake);
        // The values go in by position, and three neighbours are bools: a changed order of the
        // fields would still compile and quietly test other cases.
        const LibraryFacts facts{
            QStringLiteral("/opt/z"), fileThere, writable, installed, dataFolder, given};
        QCOMPARE(app::ChooseLibraryPlace(facts), (LibraryPlace{recordFile, folderToMake}));
    }

    // The facts as looked up: the data folder follows XDG_DATA_HOME, else HOME.
    void dataFolderFromTheEnvironment_data() {
        QTest::addColumn<bool>("xdgSet");
        QTest::newRow("XDG_DATA_HOME set") << true;
        QTest::newRow("XDG_DATA_HOME unset") << false;
    }
    void dataFolderFromTheEnvironment() {
        QFETCH(bool, xdgSet);
        TempFolder folder;
        // Both guards must exist before the first qputenv, or they would save the test's values
        // instead of the user's.
        const EnvironmentVariable home("HOME");
        const EnvironmentVariable xdg("XDG_DATA_HOME");
        // Both folders lie inside the temporary one and are not created, so the emptiness check at
        // the end would notice either being made.
        qputenv("HOME", QFile::encodeName(folder.file(QStringLiteral("home"))));
        if (xdgSet)
            qputenv("XDG_DATA_HOME", QFile::encodeName(folder.file(QStringLiteral("data"))));
        else
            qunsetenv("XDG_DATA_HOME");
        const LibraryFacts facts = app::LookUpLibraryFacts(folder.path(), {});
        // With XDG_DATA_HOME set, the application name follows it directly (data/zembrel); without
        // it, .local/share comes between (home/.local/share/zembrel).
        QCOMPARE(facts.dataFolder, xdgSet
                                       ? folder.file(QStringLiteral("data/zembrel"))
                                       : folder.file(QStringLiteral("home/.local/share/zembrel")));
        // The temporary folder, passed as the program folder, is empty, belongs to the user and is
        // not the installed one, hence false, true, false.
        QVERIFY(!facts.fileInProgramFolder);
        QVERIFY(facts.programFolderWritable);
        QVERIFY(!facts.programFolderInstalled);
        QVERIFY(QDir(folder.path()).isEmpty()); // nothing made by looking
    }

    void privateFolderIsMadeOwnerOnly() {
        TempFolder folder;
        const QString target = folder.file(QStringLiteral("a/b/zembrel"));
        QString why;
        QVERIFY(platform::MakePrivateFolder(target, &why));
        // The parents made on the way are checked as well: a private last folder below parents
        // with wider modes would not pass.
        for (const char* made : {"a", "a/b", "a/b/zembrel"})
            QCOMPARE(modeOf(folder.file(QString::fromLatin1(made))), 0700);
        QVERIFY(platform::IsPrivateFolder(target));
        // An existing folder is taken as it is.
        const QString open = folder.file(QStringLiteral("open"));
        QVERIFY(QDir().mkdir(open));
        // Rights for others are added to whatever the runner's umask left, so the folder is open
        // under any umask. Its exact mode still varies, which is why it is read into `before` and
        // not written out as a number.
        QVERIFY(QFile::setPermissions(open, QFile::permissions(open) | QFile::ReadOther |
                                                QFile::ExeOther));
        const int before = modeOf(open);
        QVERIFY(platform::MakePrivateFolder(open));
        QCOMPARE(modeOf(open), before);
        QVERIFY(!platform::IsPrivateFolder(open));
    }

    // The data folder: made owner-only whatever the umask, closed when it
    // stands open to others, a link the user put there left as it is.
    void dataFolderIsClosedToOthers_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<QString>("before"); // "", "open" (0755), "link"
        QTest::addColumn<int>("mode");       // of the folder the name leads to afterwards
        QTest::newRow("made, umask 022") << 022 << "" << 0700;
        QTest::newRow("made, umask 000") << 0 << "" << 0700;
        // Unlike MakePrivateFolder, which leaves an existing folder's mode alone, MakeDataFolder
        // has to narrow this one from 0755 to 0700.
        QTest::newRow("open to others, umask 000") << 0 << "open" << 0700;
        // The expected mode is that of the folder behind the link: 0755 afterwards means the call
        // did not change permissions through the link.
        QTest::newRow("a link of the user's") << 022 << "link" << 0755;
    }
    void dataFolderIsClosedToOthers() {
        QFETCH(int, umask);
        QFETCH(QString, before);
        QFETCH(int, mode);
        TempFolder folder;
        const QString target = folder.file(QStringLiteral("share/zembrel"));
        const QString elsewhere = folder.file(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // Qt's permission flags take one hex digit each for owner, user, group and others, so
        // 0x7755 is mode 0755. Setting it explicitly makes the start the same under any umask of
        // the runner.
        QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x7755)));
        if (before == "open") {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, QFileDevice::Permissions(0x7755)));
        } else if (before == "link") {
            // Only the parent is made, since the name `target` itself must be free for the link.
            QVERIFY(QDir().mkpath(folder.file(QStringLiteral("share"))));
            QVERIFY(QFile::link(elsewhere, target));
        }
        // The umask belongs to the whole process, so it is changed for the one call only and put
        // back before the first check, which could return from the test.
        const mode_t previous = ::umask(mode_t(umask));
        QString why;
        const bool made = platform::MakeDataFolder(target, &why);
        ::umask(previous);
        QVERIFY2(made, qPrintable(why));
        QCOMPARE(modeOf(target), mode);
        // In the "link" row this is the same folder as in the check above, reached by its own
        // name; in the other rows it shows that an unrelated folder keeps its mode.
        QCOMPARE(modeOf(elsewhere), 0755);
    }

    void unmakableFolderIsReported() {
        TempFolder folder;
        const QString file = folder.file(QStringLiteral("plain"));
        // A plain file cannot have a folder below it, so making one fails even for root, whom a
        // folder without write permission would not stop.
        writeFile(file, "x");
        QString why;
        QVERIFY(!platform::MakePrivateFolder(file + QStringLiteral("/zembrel"), &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!platform::MakePrivateFolder(QStringLiteral("relative/folder"), &why));
        // Had the relative path been accepted, its first folder would now stand in the current
        // folder.
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
    }

    void kindOfFile_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<RecordFileKind>("kind");
        QTest::newRow("missing") << "missing" << RecordFileKind::Missing;
        QTest::newRow("folder") << "folder" << RecordFileKind::Folder;
        QTest::newRow("record file") << "record" << RecordFileKind::Record;
        QTest::newRow("Jet database") << "jet" << RecordFileKind::Jet;
        // The text holds the Jet signature at offset 0 and not at 4, so a search for the words
        // anywhere in the file would wrongly answer Jet.
        QTest::newRow("text") << "text" << RecordFileKind::Other;
        QTest::newRow("empty file") << "empty" << RecordFileKind::Other;
        // The name is taken although nothing can be read behind it, so the answer is Other and not
        // Missing. A check that only follows links would confuse the two.
        QTest::newRow("dangling link") << "dangling" << RecordFileKind::Other;
        // Opening a pipe for reading normally blocks until a writer comes, so a KindOfFile that
        // did this would hang the test here.
        QTest::newRow("pipe") << "pipe" << RecordFileKind::Other;
        QTest::newRow("unreadable") << "unreadable" << RecordFileKind::Unreadable;
    }
    void kindOfFile() {
        QFETCH(QString, setup);
        QFETCH(RecordFileKind, kind);
        TempFolder folder;
        // Each setup uses the same name, so the ending .mdb cannot decide the kind.
        const QString path = folder.file(QStringLiteral("f.mdb"));
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else if (setup == QLatin1String("record"))
            store::CreateRecordFile(path.toStdString());
        else if (setup == QLatin1String("jet"))
            writeFile(path, jetHead());
        else if (setup == QLatin1String("text"))
            writeFile(path, "Standard Jet DB, but not at its place\n");
        else if (setup == QLatin1String("empty"))
            writeFile(path, {});
        else if (setup == QLatin1String("dangling"))
            QVERIFY(QFile::link(folder.file(QStringLiteral("gone")), path));
        else if (setup == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (setup == QLatin1String("unreadable")) {
            // Root passes over the permission bits, so the file made below would be readable and
            // the row would fail for no reason in the program.
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            store::CreateRecordFile(path.toStdString());
            // A proper record file with only its read permission gone: the answer has to be
            // Unreadable, not Record or Other.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        QCOMPARE(app::KindOfFile(path), kind);
    }

    // Each option, and the arguments that cannot be used: the exit code (-1 for
    // none: start-up runs), a text the output or error holds, the record file
    // start-up gets ("*" for the file the row made).
    void parseCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        // This and the error column hold a part of the text, not the whole; an empty entry means
        // that nothing may be written there.
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("recordFile");
        QTest::newRow("nothing") << QStringList{} << "" << -1 << ""
                                 << ""
                                 << "";
        QTest::newRow("--version") << QStringList{"--version"} << "" << 0 << "Zembrel 1.0\n"
                                   << ""
                                   << "";
        QTest::newRow("-v") << QStringList{"-v"} << "" << 0 << "Zembrel 1.0\n"
                            << ""
                            << "";
        QTest::newRow("--help") << QStringList{"--help"} << "" << 0 << "--version"
                                << ""
                                << "";
        // The newline in the expected text makes the file name end its line, so the name in
        // running text would not be enough.
        QTest::newRow("-h names the default file")
            << QStringList{"-h"} << "" << 0 << "DuVidazo.mdb\n"
            << ""
            << "";
        QTest::newRow("--help names the given file")
            << QStringList{"--help", "new.mdb"} << "" << 0 << "new.mdb\n"
            << ""
            << "";
        // The same argument without --help ends with code 2, as "FILE is a folder" shows; help has
        // to come before the check of FILE.
        QTest::newRow("help before a bad file")
            << QStringList{"--help", "dir"} << "folder" << 0 << "--help"
            << ""
            << "";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "" << 2 << ""
                                        << "bogus"
                                        << "";
        QTest::newRow("unknown short option") << QStringList{"-q"} << "" << 2 << ""
                                              << "--help"
                                              << "";
        QTest::newRow("value for a flag") << QStringList{"--version=3"} << "" << 2 << ""
                                          << "version"
                                          << "";
        QTest::newRow("two files") << QStringList{"a.mdb", "b.mdb"} << "" << 2 << ""
                                   << "zembrel: "
                                   << "";
        QTest::newRow("FILE is a folder") << QStringList{"dir"} << "folder" << 2 << ""
                                          << "dir"
                                          << "";
        QTest::newRow("FILE of another kind") << QStringList{"f.mdb"} << "text" << 2 << ""
                                              << "f.mdb"
                                              << "";
        // A new file is accepted, as "new FILE" shows, but only in a folder that exists. The error
        // must name the folder that is missing.
        QTest::newRow("FILE in a missing folder") << QStringList{"nowhere/f.mdb"} << "" << 2 << ""
                                                  << "nowhere"
                                                  << "";
        QTest::newRow("new FILE") << QStringList{"new.mdb"} << "" << -1 << ""
                                  << ""
                                  << "new.mdb";
        QTest::newRow("existing record file") << QStringList{"f.mdb"} << "record" << -1 << ""
                                              << ""
                                              << "f.mdb";
        // Unlike the text file above, a Jet database is not refused here but handed on to
        // start-up.
        QTest::newRow("Jet database goes to start-up") << QStringList{"f.mdb"} << "jet" << -1 << ""
                                                       << ""
                                                       << "f.mdb";
        // After "--" a leading dash no longer makes an option, so -odd.mdb is a file name; alone
        // it would be read as options, like -q.
        QTest::newRow("FILE after --") << QStringList{"--", "-odd.mdb"} << "" << -1 << ""
                                       << ""
                                       << "-odd.mdb";
    }
    void parseCommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, recordFile);
        TempFolder folder;
        const QString file = folder.file(QStringLiteral("f.mdb"));
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(folder.file(QStringLiteral("dir"))));
        else if (setup == QLatin1String("record"))
            store::CreateRecordFile(file.toStdString());
        else if (setup == QLatin1String("jet"))
            writeFile(file, jetHead());
        else if (setup == QLatin1String("text"))
            writeFile(file, "notes\n");
        // System takes in pipes and dangling links, and Hidden takes in dot files, so things that
        // a plain listing leaves out are compared too.
        const QStringList before =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        // The rows name files relative to the current folder, so that has to be the temporary one
        // during the call. It is put back before the checks, since a failing one returns and would
        // leave later tests in a folder that is gone.
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        // The list starts with the program's name, as argv does. The temporary folder also serves
        // as the program folder, where the default record file is looked for.
        const app::CommandLine parsed = app::ParseCommandLine(
            QStringList{QStringLiteral("zembrel")} + arguments, folder.path());
        QDir::setCurrent(current);

        QCOMPARE(parsed.exit ? parsed.exit->code : -1, code);
        if (parsed.exit) {
            QVERIFY2(parsed.exit->output.contains(output), qPrintable(parsed.exit->output));
            QVERIFY2(parsed.exit->error.contains(error), qPrintable(parsed.exit->error));
            // Any text contains an empty one, so the contains() checks alone would pass unexpected
            // output; comparing the emptiness catches, say, an error text beside a successful
            // --version.
            QCOMPARE(parsed.exit->output.isEmpty(), output.isEmpty());
            QCOMPARE(parsed.exit->error.isEmpty(), error.isEmpty());
        }
        // Also checked for rows that end with an exit code: a refused FILE, such as "dir", must
        // not reach the options. An accepted name comes back as a full path, new.mdb as the
        // temporary folder's new.mdb.
        QCOMPARE(parsed.options.recordFile,
                 recordFile.isEmpty() ? QString()
                                      : QDir::toNativeSeparators(folder.file(recordFile)));
        // Reading the command line makes and changes nothing.
        QCOMPARE(
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            before);
    }
};

QTEST_GUILESS_MAIN(TestLibraryLocation)
#include "test_library_location.moc"
