// The program's first start on a new record file, as a real process under
// the umasks users have: every file and folder it makes is the user's alone.
#include "temp_folder.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at a link itself and not at what it leads to, so a link in place of the file shows
// up by its own mode. The mask keeps the setuid, setgid and sticky bits too, and -1 equals no real
// mode, so a missing path fails the comparison.
int modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                    : -1;
}

} // namespace

class TestFileModes : public QObject {
    Q_OBJECT

private slots:
    void aFirstStartMakesNothingOthersMayRead_data() {
        QTest::addColumn<int>("umask");
        // A file asked for with 0666 comes out as 0644 under this umask and as 0666 under the next
        // row's, so neither row gives 0600 by itself.
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    // The record file, the backup folder and the day's first backup.
    void aFirstStartMakesNothingOthersMayRead() {
        QFETCH(int, umask);
        TempFolder folder;
        QVERIFY(folder.isValid());
        const QString file = folder.file(QStringLiteral("DuVidazo.mdb"));
        const QString backups = file + QStringLiteral(".backups");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.file(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), folder.file(QStringLiteral("data")));
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("runtime"))));
        // mkdir leaves the mode to the test's own umask, while the XDG rules want a runtime folder
        // with mode 0700.
        QVERIFY(QFile::setPermissions(folder.file(QStringLiteral("runtime")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(folder.path());
        // Runs in the child between fork and exec: the program inherits the umask, and the test
        // process keeps its own.
        process.setChildProcessModifier([umask] { ::umask(mode_t(umask)); });
        process.start(QStringLiteral(ZEMBREL_EXECUTABLE), {file});
        QVERIFY(process.waitForStarted());
        const auto backupMade = [&] {
            return !QDir(backups)
                        .entryList({QStringLiteral("DuVidazo-*.mdb")}, QDir::Files)
                        .isEmpty();
        };
        // A program that ends early stops the wait at once instead of using up the minute. The
        // loop can thus end without a backup, which is why backupMade() is asked again below.
        QTRY_VERIFY_WITH_TIMEOUT(backupMade() || process.state() != QProcess::Running, 60000);
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
        QVERIFY(backupMade());
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(modeOf(backups), 0700);
        // Hidden files are listed too, so a leftover under a dot name must be 0600 as well.
        for (const QString& name : QDir(backups).entryList(QDir::Files | QDir::Hidden))
            QCOMPARE(modeOf(QDir(backups).filePath(name)), 0600);
    }
};

QTEST_GUILESS_MAIN(TestFileModes)
#include "test_file_modes.moc"
