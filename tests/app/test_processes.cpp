// The program and its previous-instance flag as real processes: copies of one
// executable see each other, a killed copy blocks nothing; under a virtual X
// server a second copy of the program reports and ends while the first runs on,
// and a start-up failure is reported and ends the program with a failure code.
#include "temp_folder.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

namespace {

// One running instance_probe (or copy of it): what it printed, and its end.
class Probe {
public:
    explicit Probe(const QString& program) {
        process_.setProgram(program);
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
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(10000))
                return -1;
        const QByteArray line = process_.readLine().trimmed();
        return line == "previous=1" ? 1 : line == "previous=0" ? 0 : -1;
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
    QProcess process_;
};

QString copyInto(const QString& program, const QString& folder) {
    const QString target = QDir(folder).filePath(QFileInfo(program).fileName());
    QFile::copy(program, target);
    QFile::setPermissions(target, QFile::permissions(program));
    return target;
}

// A virtual X server of its own, and xdotool to answer message boxes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool_.isEmpty())
            return;
        // -displayfd 1: the server picks a free display and prints its number.
        server_.setProgram(xvfb);
        server_.setArguments(
            {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        server_.start();
        if (!server_.waitForReadyRead(10000))
            return;
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) {
                server_.kill();
                server_.waitForFinished(5000);
            }
        }
    }
    bool isValid() const { return !display_.isEmpty(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    QString xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(xdotool_, arguments);
        tool.waitForFinished(10000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }
    // A visible window of that process whose title matches `pattern`; waits.
    QString findWindow(qint64 pid, const QString& pattern, int timeoutMs = 20000) const {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const QString found = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                           QString::number(pid), "--name", pattern});
            if (!found.isEmpty())
                return found.split(QLatin1Char('\n')).first();
            QTest::qWait(100);
        }
        return {};
    }
    void pressEnter(const QString& window) const {
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "Return"});
    }

private:
    QProcess server_;
    QString xdotool_;
    QString display_;
};

// The message boxes' title, and the start of the main window's caption.
const QString kBoxTitle = QStringLiteral("^Zembrel$");
const QString kMainCaption = QStringLiteral("^Zembrel1\\.0");

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

    std::unique_ptr<TempFolder> folder;

    QString program() { return copyInto(QStringLiteral(ZEMBREL_EXECUTABLE), folder->path()); }
    std::unique_ptr<QProcess> start(const VirtualDisplay& display, const QString& path) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(display.environment());
        process->setWorkingDirectory(QDir::rootPath());
        process->start(path);
        return process;
    }
    static void stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

private slots:
    void init() {
        folder = std::make_unique<TempFolder>();
        QVERIFY(folder->isValid());
    }
    void cleanup() { folder.reset(); }

    void flagSeesOtherCopiesOfTheSameProgram() {
        const QString probe = copyInto(QStringLiteral(INSTANCE_PROBE), folder->path());
        Probe first(probe);
        QCOMPARE(first.previous(), 0);
        {
            Probe second(probe);
            QCOMPARE(second.previous(), 1);
            QVERIFY(second.endNormally());
        }
        // The second copy ending leaves the first one's flag in place.
        Probe third(probe);
        QCOMPARE(third.previous(), 1);
        QVERIFY(third.endNormally());

        // Another program (the same file under another path) is not a copy.
        TempFolder elsewhere;
        Probe other(copyInto(QStringLiteral(INSTANCE_PROBE), elsewhere.path()));
        QCOMPARE(other.previous(), 0);
        QVERIFY(other.endNormally());

        // Once the first copy has ended, the next start is a first copy again.
        QVERIFY(first.endNormally());
        Probe fourth(probe);
        QCOMPARE(fourth.previous(), 0);
        QVERIFY(fourth.endNormally());
    }

    void killedCopyBlocksNothing() {
        const QString probe = copyInto(QStringLiteral(INSTANCE_PROBE), folder->path());
        {
            Probe doomed(probe);
            QCOMPARE(doomed.previous(), 0);
            QVERIFY(doomed.kill()); // SIGKILL: nothing is cleaned up
        }
        Probe next(probe);
        QCOMPARE(next.previous(), 0);
        Probe another(probe);
        QCOMPARE(another.previous(), 1);
        QVERIFY(another.endNormally());
        QVERIFY(next.endNormally());
    }

    void secondCopyReportsAndEndsWhileTheFirstRunsOn() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        // The executable alone in an empty folder: it runs and makes its file.
        const QString path = program();
        const QString databaseFile = folder->file(QStringLiteral("DuVidazo.mdb"));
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
        QCOMPARE(second->exitCode(), 0);

        // The first copy is untouched: still running, nothing reported.
        QTest::qWait(300);
        QCOMPARE(first->state(), QProcess::Running);
        QVERIFY(display.findWindow(first->processId(), kBoxTitle, 500).isEmpty());
        stop(*first);
    }

    void startupFailureIsReportedAndEndsTheProgram() {
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        // A folder stands where the record file belongs: creating it fails.
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("DuVidazo.mdb")));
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
