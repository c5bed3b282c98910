// The program and its previous-instance flag as real processes: copies on the
// same record file see each other however the file is named, copies on other
// files do not, a killed copy blocks nothing, and the marks live only in a
// folder of the user's own. Under a virtual X server a second copy on the same
// file reports and ends while the first runs on, copies on two files run side by
// side, copies started at the same moment leave exactly one running, and a
// start-up failure is reported and ends the program with a failure code.
#include "platform/qt_services.h"
#include "temp_folder.h"
#include "virtual_display.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user that root hands folders to, to play another local user.
constexpr uid_t kOtherUser = 65534;

// One running instance_probe (or copy of it): what it printed, and its end.
class Probe {
public:
    Probe(const QString& program, const QString& recordFile,
          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
          const QString& workingFolder = QDir::rootPath()) {
        process_.setProgram(program);
        process_.setArguments({recordFile});
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(workingFolder);
        process_.start();
    }
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The flag as the probe printed it: 0, 1, or -1 when it printed nothing.
    int previous() {
        const QByteArray line = readLine();
        return line == "previous=1" ? 1 : line == "previous=0" ? 0 : -1;
    }
    // The marker's path as the probe printed it (after previous()).
    QString lock() {
        const QByteArray line = readLine();
        return line.startsWith("lock=") ? QString::fromLocal8Bit(line.mid(5)) : QStringLiteral("?");
    }
    bool endNormally() {
        process_.closeWriteChannel();
        return process_.waitForFinished(10000) && process_.exitCode() == 0;
    }
    bool kill() {
        process_.kill();
        return process_.waitForFinished(10000);
    }

private:
    QByteArray readLine() {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return {};
        return process_.readLine().trimmed();
    }
    QProcess process_;
};

QString copyInto(const QString& program, const QString& folder, QString name = {}) {
    if (name.isEmpty())
        name = QFileInfo(program).fileName();
    const QString target = QDir(folder).filePath(name);
    QFile::copy(program, target);
    QFile::setPermissions(target, QFile::permissions(program));
    return target;
}

int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

bool makeFolder(const QString& path, int mode, bool otherUser = false) {
    const QByteArray name = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(name.constData(), mode_t(mode)) == 0 &&
           (!otherUser || ::chown(name.constData(), kOtherUser, kOtherUser) == 0);
}

// The message boxes' title, and the start of the main window's caption.
const QString kBoxTitle = QStringLiteral("^Zembrel$");
const QString kMainCaption = QStringLiteral("^Zembrel1\\.0");

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> folder_;

    QString program() { return copyInto(QStringLiteral(ZEMBREL_EXECUTABLE), folder_->path()); }
    // A copy of the program on the display, its marks in a folder of the test.
    std::unique_ptr<QProcess> start(const VirtualDisplay& display, const QString& path,
                                    const QStringList& arguments = {}) {
        const QString runtime = folder_->file(QStringLiteral("runtime"));
        if (!QFileInfo(runtime).isDir())
            makeFolder(runtime, 0700);
        QProcessEnvironment env = display.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(folder_->path());
        process->start(path, arguments);
        return process;
    }
    // Answers the box that `process` shows and expects it to end with `code`.
    static bool answerAndEnd(const VirtualDisplay& display, QProcess& process, int code) {
        const QString box = display.findWindow(process.processId(), kBoxTitle);
        if (box.isEmpty())
            return false;
        display.pressEnter(box);
        return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == code;
    }
    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private slots:
    void init() {
        folder_ = std::make_unique<TempFolder>();
        QVERIFY(folder_->isValid());
    }
    void cleanup() { folder_.reset(); }

    void flagSeesOtherCopiesOnTheSameRecordFile() {
        const QString probe = copyInto(QStringLiteral(INSTANCE_PROBE), folder_->path());
        const QString file = folder_->file(QStringLiteral("DuVidazo.mdb"));
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::link(folder_->path(), folder_->file(QStringLiteral("link"))));
        Probe first(probe, file);
        QCOMPARE(first.previous(), 0);
        {
            Probe second(probe, file);
            QCOMPARE(second.previous(), 1);
            QVERIFY(second.endNormally());
        }
        // The second copy ending leaves the first one's flag in place.
        Probe third(probe, file);
        QCOMPARE(third.previous(), 1);
        QVERIFY(third.endNormally());

        // The same file by other names, and from a renamed copy of the program.
        const QString renamed =
            copyInto(QStringLiteral(INSTANCE_PROBE), folder_->path(), QStringLiteral("renamed"));
        const QList<std::pair<QString, QString>> sameFile{
            {probe, folder_->file(QStringLiteral("sub/../DuVidazo.mdb"))},
            {probe, folder_->file(QStringLiteral("link/DuVidazo.mdb"))},
            {probe, QStringLiteral("DuVidazo.mdb")}, // relative to the working folder
            {renamed, file},
        };
        for (const auto& [program, name] : sameFile) {
            Probe again(program, name, QProcessEnvironment::systemEnvironment(), folder_->path());
            QVERIFY2(again.previous() == 1, qPrintable(name));
            QVERIFY(again.endNormally());
        }

        // Another record file, even of the same name in another folder, is not.
        TempFolder elsewhere;
        Probe other(probe, elsewhere.file(QStringLiteral("DuVidazo.mdb")));
        QCOMPARE(other.previous(), 0);
        QVERIFY(other.endNormally());

        // Once the first copy has ended, the next start is a first copy again.
        QVERIFY(first.endNormally());
        Probe fourth(probe, file);
        QCOMPARE(fourth.previous(), 0);
        QVERIFY(fourth.endNormally());
    }

    void killedCopyBlocksNothing() {
        const QString probe = copyInto(QStringLiteral(INSTANCE_PROBE), folder_->path());
        const QString file = folder_->file(QStringLiteral("DuVidazo.mdb"));
        {
            Probe doomed(probe, file);
            QCOMPARE(doomed.previous(), 0);
            QVERIFY(doomed.kill()); // SIGKILL: nothing is cleaned up
        }
        Probe next(probe, file);
        QCOMPARE(next.previous(), 0);
        Probe another(probe, file);
        QCOMPARE(another.previous(), 1);
        QVERIFY(another.endNormally());
        QVERIFY(next.endNormally());
    }

    // Where the marks live. "runtime": XDG_RUNTIME_DIR's mode (0 for unset) and
    // whether another user owns it; "cache": the mode of ~/.cache/zembrel made
    // beforehand (0 for none) and its owner; "expected": where the mark is
    // ("runtime", "cache", or "" for nowhere: then no copy is seen).
    void flagFolderIsTheUsersOwn_data() {
        QTest::addColumn<int>("runtimeMode");
        QTest::addColumn<bool>("runtimeOfOther");
        QTest::addColumn<int>("cacheMode");
        QTest::addColumn<bool>("cacheOfOther");
        QTest::addColumn<QString>("expected");
        QTest::newRow("private runtime folder") << 0700 << false << 0 << false << "runtime";
        QTest::newRow("no runtime folder") << 0 << false << 0 << false << "cache";
        QTest::newRow("runtime folder open to all") << 0777 << false << 0 << false << "cache";
        QTest::newRow("runtime folder of another user") << 0700 << true << 0 << false << "cache";
        QTest::newRow("own cache folder too open") << 0 << false << 0755 << false << "cache";
        QTest::newRow("cache folder of another user") << 0 << false << 0700 << true << "";
    }
    void flagFolderIsTheUsersOwn() {
        QFETCH(int, runtimeMode);
        QFETCH(bool, runtimeOfOther);
        QFETCH(int, cacheMode);
        QFETCH(bool, cacheOfOther);
        QFETCH(QString, expected);
        if ((runtimeOfOther || cacheOfOther) && ::geteuid() != 0)
            QSKIP("needs root to hand a folder to another user");
        const QString runtime = folder_->file(QStringLiteral("runtime"));
        const QString home = folder_->file(QStringLiteral("home"));
        const QString cache = home + QStringLiteral("/.cache/zembrel");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_CACHE_HOME"));
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtimeMode != 0) {
            QVERIFY(makeFolder(runtime, runtimeMode, runtimeOfOther));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        }
        if (cacheMode != 0)
            QVERIFY(makeFolder(cache, cacheMode, cacheOfOther));

        const QString probe = copyInto(QStringLiteral(INSTANCE_PROBE), folder_->path());
        const QString file = folder_->file(QStringLiteral("DuVidazo.mdb"));
        Probe first(probe, file, env);
        QCOMPARE(first.previous(), 0);
        const QString lock = first.lock();
        Probe second(probe, file, env);
        if (expected.isEmpty()) {
            QCOMPARE(lock, QString());
            QCOMPARE(second.previous(), 0);
            QVERIFY(QDir(cache).isEmpty());
        } else {
            const QString where = expected == QLatin1String("runtime") ? runtime : cache;
            QCOMPARE(QFileInfo(lock).path(), where);
            QCOMPARE(modeOf(where), 0700);
            QCOMPARE(second.previous(), 1);
        }
        QVERIFY(second.endNormally());
        QVERIFY(first.endNormally());
    }

    // Another user's marker in place of this user's decides nothing, even while
    // held.
    void otherUsersMarkerDecidesNothing() {
        if (::geteuid() != 0)
            QSKIP("needs root to hand a file to another user");
        const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
        if (flock.isEmpty())
            QSKIP("needs flock");
        const QString runtime = folder_->file(QStringLiteral("runtime"));
        QVERIFY(makeFolder(runtime, 0700));
        const QString file = folder_->file(QStringLiteral("DuVidazo.mdb"));
        const QString marker = QDir(runtime).filePath(zembrel::platform::instanceLockName(file));
        QFile planted(marker);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        QCOMPARE(::chown(QFile::encodeName(marker).constData(), kOtherUser, kOtherUser), 0);
        QProcess holder;
        holder.start(flock, {marker, QStringLiteral("sleep"), QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        QTest::qWait(200);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        Probe probe(QStringLiteral(INSTANCE_PROBE), file, env);
        QCOMPARE(probe.previous(), 0);
        QVERIFY(probe.endNormally());
        holder.kill();
        holder.waitForFinished(5000);
    }

    void secondCopyReportsAndEndsWhileTheFirstRunsOn() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        // The executable alone in an empty folder: it runs and makes its file.
        const QString path = program();
        const QString databaseFile = folder_->file(QStringLiteral("DuVidazo.mdb"));
        auto first = start(display, path);
        QVERIFY(first->waitForStarted());
        QVERIFY(!display.findWindow(first->processId(), kMainCaption).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(databaseFile).isFile(), 20000);

        auto second = start(display, path);
        QVERIFY(second->waitForStarted());
        const QString box = display.findWindow(second->processId(), kBoxTitle);
        QVERIFY2(!box.isEmpty(), "the second copy shows no message box");
        QCOMPARE(second->state(), QProcess::Running);
        display.pressEnter(box);
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);

        // The first copy is untouched: still running, nothing reported.
        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(display.findWindow(first->processId(), kBoxTitle, 500).isEmpty());
        stop(*first);
    }

    void copiesOnTwoFilesRunSideBySide() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        const QString path = program();
        auto first = start(display, path, {QStringLiteral("one.mdb")});
        auto second = start(display, path, {QStringLiteral("two.mdb")});
        for (QProcess* copy : {first.get(), second.get()})
            QVERIFY(!display.findWindow(copy->processId(), kMainCaption).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder_->file(QStringLiteral("one.mdb"))).isFile() &&
                                     QFileInfo(folder_->file(QStringLiteral("two.mdb"))).isFile(),
                                 20000);
        QTest::qWait(500);
        for (QProcess* copy : {first.get(), second.get()}) {
            QCOMPARE(copy->state(), QProcess::Running);
            QVERIFY(display.findWindow(copy->processId(), kBoxTitle, 300).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(folder_->file(QStringLiteral("DuVidazo.mdb"))));
        stop(*first);
        stop(*second);
    }

    // A second copy on the file another copy runs on, however it is named or
    // whatever the program file is called, reports and ends.
    void secondCopyOnTheSameFileIsRefused_data() {
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QString>("secondProgram");
        QTest::newRow("same name") << "lib.mdb"
                                   << "zembrel";
        QTest::newRow("through a link") << "link/lib.mdb"
                                        << "zembrel";
        QTest::newRow("renamed program") << "lib.mdb"
                                         << "zembrel-copy";
    }
    void secondCopyOnTheSameFileIsRefused() {
        QFETCH(QString, secondName);
        QFETCH(QString, secondProgram);
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        QVERIFY(QFile::link(folder_->path(), folder_->file(QStringLiteral("link"))));
        const QString path = program();
        const QString other = copyInto(path, folder_->path(), secondProgram);
        auto first = start(display, path, {QStringLiteral("lib.mdb")});
        QVERIFY(!display.findWindow(first->processId(), kMainCaption).isEmpty());
        auto second = start(display, other, {secondName});
        QVERIFY2(answerAndEnd(display, *second, 1), "the second copy is not refused");
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    // Copies started at the same moment on an empty folder: each makes or uses
    // the record file; exactly one runs on with its window, the others report
    // that it runs and end with status 1.
    void copiesStartedTogetherLeaveExactlyOne() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        constexpr int kRounds = 3;
        constexpr int kCopies = 3;
        for (int round = 0; round < kRounds; ++round) {
            TempFolder empty;
            const QString path = copyInto(QStringLiteral(ZEMBREL_EXECUTABLE), empty.path());
            std::vector<std::unique_ptr<QProcess>> copies;
            for (int i = 0; i < kCopies; ++i)
                copies.push_back(start(display, path));
            for (auto& copy : copies)
                QVERIFY(copy->waitForStarted());
            // Wait until every copy but one has shown its box; the limit only
            // guards against a hang (a loaded machine starts copies slowly).
            QStringList boxes;
            QDeadlineTimer deadline(120000);
            while (!deadline.hasExpired()) {
                boxes.clear();
                for (auto& copy : copies)
                    boxes.append(display.findWindow(copy->processId(), kBoxTitle, 0));
                if (boxes.count(QString()) == 1)
                    break;
                QTest::qWait(200);
            }
            QCOMPARE(boxes.count(QString()), 1);
            for (int i = 0; i < kCopies; ++i)
                if (!boxes[i].isEmpty())
                    QVERIFY2(answerAndEnd(display, *copies[i], 1), "a copy failed to start");
            const qsizetype survivor = boxes.indexOf(QString());
            QCOMPARE(copies[survivor]->state(), QProcess::Running);
            QVERIFY(!display.findWindow(copies[survivor]->processId(), kMainCaption).isEmpty());
            QVERIFY(display.findWindow(copies[survivor]->processId(), kBoxTitle, 300).isEmpty());
            QVERIFY(
                QFileInfo(QDir(empty.path()).filePath(QStringLiteral("DuVidazo.mdb"))).isFile());
            for (auto& copy : copies)
                stop(*copy);
        }
    }

    void startupFailureIsReportedAndEndsTheProgram() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        // A folder stands where the record file belongs: creating it fails.
        QVERIFY(QDir(folder_->path()).mkdir(QStringLiteral("DuVidazo.mdb")));
        auto copy = start(display, program());
        QVERIFY(copy->waitForStarted());
        const QString box = display.findWindow(copy->processId(), kBoxTitle);
        QVERIFY2(!box.isEmpty(), "the failure is not reported");
        display.pressEnter(box);
        QVERIFY(copy->waitForFinished(20000));
        QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
        QVERIFY(copy->exitCode() != 0);
        stop(*copy);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "test_processes.moc"
