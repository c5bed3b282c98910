// Real faults on real files, one table: each case prepares what stands at the
// record file's name, runs the start-up check and the write operations in a
// separate process (as another user where permissions matter) and checks the
// outcome: the engine's error with its number and text, no byte written into
// a file that is not a valid record file, and a valid file never replaced,
// emptied or changed by a failed operation.
#include "file_state.h"
#include "probe.h"

#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembrel::store;
using namespace zembrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string kTable = kTableName;
constexpr uid_t kNobody = 65534;
// Can't be confused with a SQLite result code or with 0, which means the operation must succeed;
// `expect` returns on it without starting a process.
constexpr int kNotRun = -1;

// Makes a valid file. The 30000-byte text guarantees that halving the file cuts away at least
// 15000 bytes, and its title 长 is the one `DelRecord` is later asked to delete.
void recordsFile(const std::string& path) {
    CreateRecordFile(path);
    AddRecord(path, kTable, "短", "短文本");
    AddRecord(path, kTable, "长", std::string(30000, 'L'));
    AddRecord(path, kTable, "第三", "第三条\r\n");
}

// Replaces whatever the file held, since WriteOnly truncates; empty `bytes` therefore leaves a
// zero-length file.
void writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Gives an empty array both for an empty file and for one that can't be opened, such as a folder.
// In the folder case the comparison of folder entries is what tells.
QByteArray bytesOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the file system holding `folder` to the last byte.
void fillFileSystem(const std::string& folder) {
    // Opening for writing empties an earlier filler, so a second call first frees that space and
    // then fills everything again, including what a removed file gave back.
    QFile filler(QString::fromStdString(folder + "/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'F');
    // The flush pushes each block out of QFile's buffer, so a full disk shows up in the loop
    // condition and not only at close.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // Single bytes take up a remainder too small for a 4096-byte block. On a full disk even
    // creating this file may fail, which then just ends the filling.
    QFile small(QString::fromStdString(folder + "/filler2"));
    if (small.open(QIODevice::WriteOnly)) {
        while (small.write("x", 1) == 1 && small.flush()) {
        }
    }
}

// Gives a folder made read-only back its write permission when the case ends,
// so that the temporary folder can be removed.
struct WritableAgain {
    std::string folder;
    ~WritableAgain() {
        if (!folder.empty())
            ::chmod(folder.c_str(), 0755);
    }
};

// A small file system mounted for one case, unmounted when the case ends.
struct SmallDisk {
    // Empty means nothing is mounted. MNT_DETACH lets the unmount go through even while something
    // still has the mount in use.
    std::string point;
    ~SmallDisk() {
        if (!point.empty())
            ::umount2(point.c_str(), MNT_DETACH);
    }
};

} // namespace

class TestRealFaults : public QObject {
    Q_OBJECT

private slots:
    void faultsAreReportedAndNothingIsDamaged_data();
    void faultsAreReportedAndNothingIsDamaged();

private:
    QStringList asNobody() const;
};

// Gives the command prefix that runs the probe without root's rights, or an empty list when the
// tests already run as an ordinary user.
QStringList TestRealFaults::asNobody() const {
    if (::geteuid() != 0)
        return {}; // permissions hold for this user already
    // The two ids must stay equal to `kNobody`, which is given ownership of the prepared files.
    // The final "--" ends setpriv's own options, so the probe's command can follow.
    return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

void TestRealFaults::faultsAreReportedAndNothingIsDamaged_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("checkCode");  // CheckRecordFile; 0: passes
    QTest::addColumn<int>("addCode");    // AddRecord; 0: succeeds
    QTest::addColumn<int>("deleteCode"); // DelRecord of an existing title
    QTest::addColumn<int>("createCode"); // CreateRecordFile at that name

    // The check passes because reading needs no free space; only the writes run into the full
    // disk.
    QTest::newRow("a disk that fills") << "disk full" << 0 << SQLITE_FULL << kNotRun << SQLITE_FULL;
    QTest::newRow("a write lock held beyond the busy timeout")
        << "long lock" << kNotRun << SQLITE_BUSY << kNotRun << kNotRun;
    QTest::newRow("a write lock held within the busy timeout")
        << "short lock" << kNotRun << 0 << kNotRun << kNotRun;
    QTest::newRow("a folder where the file should be")
        << "folder" << SQLITE_CANTOPEN << SQLITE_CANTOPEN << SQLITE_CANTOPEN << SQLITE_CANTOPEN;
    // SQLite takes a zero-length file for an empty database, so the failure is the missing table
    // (SQLITE_ERROR) and not SQLITE_NOTADB.
    QTest::newRow("a zero-length file")
        << "zero length" << SQLITE_ERROR << SQLITE_ERROR << SQLITE_ERROR << SQLITE_CANTOPEN;
    // The header survives the cut and still describes a longer file, hence SQLITE_CORRUPT; random
    // bytes and text lack the header and give SQLITE_NOTADB.
    QTest::newRow("a truncated file")
        << "truncated" << SQLITE_CORRUPT << SQLITE_CORRUPT << SQLITE_CORRUPT << SQLITE_CANTOPEN;
    QTest::newRow("a file of random bytes")
        << "random" << SQLITE_NOTADB << SQLITE_NOTADB << SQLITE_NOTADB << SQLITE_CANTOPEN;
    QTest::newRow("a text file") << "text" << SQLITE_NOTADB << SQLITE_NOTADB << SQLITE_NOTADB
                                 << SQLITE_CANTOPEN;
    QTest::newRow("a file without the table")
        << "no table" << SQLITE_ERROR << SQLITE_ERROR << SQLITE_ERROR << SQLITE_CANTOPEN;
    QTest::newRow("a table without the text column")
        << "no text column" << SQLITE_ERROR << SQLITE_ERROR << SQLITE_ERROR << kNotRun;
    QTest::newRow("a read-only file")
        << "read-only file" << 0 << SQLITE_READONLY << SQLITE_READONLY << SQLITE_CANTOPEN;
    // The file itself is writable here, but SQLite has to create its journal beside it, and the
    // folder refuses that.
    QTest::newRow("a read-only folder")
        << "read-only folder" << 0 << SQLITE_READONLY << SQLITE_READONLY << SQLITE_CANTOPEN;
}

// Prepares the fault, records the state, runs the operations, compares, and only then tries
// creation, because two cases must remove the file for it.
void TestRealFaults::faultsAreReportedAndNothingIsDamaged() {
    QFETCH(QString, kind);
    QFETCH(int, checkCode);
    QFETCH(int, addCode);
    QFETCH(int, deleteCode);
    QFETCH(int, createCode);

    QTemporaryDir dir;
    // QTemporaryDir opens its folder to the owner alone; the mode set next lets the other user
    // pass through to the files inside.
    QVERIFY(dir.isValid());
    ::chmod(dir.path().toLocal8Bit().constData(), 0755);
    std::string folder = dir.path().toStdString();
    // Both guards are declared after `dir`, so they are destroyed before it, also on a skip or a
    // failed check: permissions return and the disk is unmounted before the folder is removed.
    SmallDisk disk;
    WritableAgain writableAgain;
    QStringList wrapper;
    bool validFile = true;

    if (kind == "disk full") {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root; run the tests as root to cover a full disk");
        disk.point = folder + "/small-disk";
        fs::create_directory(disk.point);
        if (::mount("tmpfs", disk.point.c_str(), "tmpfs", 0, "size=1m") != 0) {
            const std::string reason = "this machine does not allow mounting a tmpfs (" +
                                       std::string(std::strerror(errno)) + ")";
            // Nothing was mounted, so the guard must not try to unmount. The reason is built
            // first, while errno still belongs to the mount.
            disk.point.clear();
            QSKIP(reason.c_str());
        }
        // A subfolder keeps the filler files, which lie at the mount point, out of the
        // `FolderEntries` comparisons.
        folder = disk.point + "/program";
        fs::create_directory(folder);
    }
    if (kind.startsWith("read-only")) {
        wrapper = asNobody();
        if (::geteuid() == 0 && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("root ignores permissions and setpriv, to test as another user, is missing");
        folder += "/program";
        fs::create_directory(folder);
        // The other user owns the folder, so in the read-only file case only the file's own mode
        // stands in the way. Without root the chown may fail, as the folder already belongs to the
        // running user.
        QVERIFY(::chown(folder.c_str(), kNobody, kNobody) == 0 || ::geteuid() != 0);
    }
    const std::string path = DatabaseFile(folder);

    if (kind == "folder") {
        fs::create_directory(path);
        validFile = false;
    } else if (kind == "zero length") {
        writeBytes(path, {});
        validFile = false;
    } else if (kind == "truncated") {
        recordsFile(path);
        fs::resize_file(path, fs::file_size(path) / 2);
        validFile = false;
    } else if (kind == "random") {
        QByteArray bytes(8192, '\0');
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator generator(20261222);
        for (char& c : bytes)
            c = static_cast<char>(generator.bounded(256));
        writeBytes(path, bytes);
        validFile = false;
    } else if (kind == "text") {
        writeBytes(path, "这不是数据库。\r\nJust a text file, 2 lines.\r\n");
        validFile = false;
    } else if (kind == "no table") {
        RawExec(path, "CREATE TABLE other (x); INSERT INTO other VALUES (1)");
        validFile = false;
    } else if (kind == "no text column") {
        // The row holds the title that will be deleted, so the error comes from the missing column
        // and not from a missing record.
        RawExec(path,
                R"(CREATE TABLE "Zembrel" ("程序名称" TEXT); INSERT INTO "Zembrel" VALUES ('长'))");
        validFile = false;
    } else {
        recordsFile(path);
    }
    if (kind == "read-only file") {
        QVERIFY(::chown(path.c_str(), kNobody, kNobody) == 0 || ::geteuid() != 0);
        ::chmod(path.c_str(), 0444);
    } else if (kind == "read-only folder") {
        QVERIFY(::chown(path.c_str(), kNobody, kNobody) == 0 || ::geteuid() != 0);
        // Root takes the folder back, so the other user, though owner of the file, can neither
        // create entries in the folder nor change its mode.
        QVERIFY(::chown(folder.c_str(), 0, 0) == 0 || ::geteuid() != 0);
        ::chmod(folder.c_str(), 0555);
        writableAgain.folder = folder;
    } else if (kind == "disk full") {
        // Must come after the records are written, since they need the space.
        fillFileSystem(disk.point);
    }
    const QByteArray bytesBefore = bytesOf(path);
    const FileState before = ReadFileState(path);
    const auto entriesBefore = FolderEntries(folder);

    QProcess holder;
    if (kind.endsWith("lock")) {
        holder.start(probePath(),
                     {"hold", QString::fromStdString(path), kind == "long lock" ? "7500" : "1500"});
        // Waiting for the holder's line ensures that the lock is in place before `AddRecord`
        // starts.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QString("locked"));
    }

    const QString file = QString::fromStdString(path);
    QStringList outcomes;
    // Runs one operation in its own process and compares the answer with the table. A failed check
    // leaves only this lambda, so the operations after it still run.
    auto expect = [&](const char* operation, const QStringList& args, int code) {
        if (code == kNotRun)
            return;
        const ProbeAnswer answer = runProbe(args, wrapper);
        outcomes << QString("%1: %2").arg(operation, answer.line);
        if (code == 0) {
            QVERIFY2(answer.ok(), qPrintable(answer.line));
        } else {
            QVERIFY2(answer.errorCode() == code,
                     qPrintable(QString("%1 gave \"%2\", expected error %3")
                                    .arg(operation, answer.line)
                                    .arg(code)));
            QVERIFY2(!answer.errorText().isEmpty(), qPrintable(answer.line));
        }
    };
    QElapsedTimer waited;
    // In the lock cases the check and the deletion are not run, so the time measured is that of
    // `AddRecord` alone.
    waited.start();
    expect("CheckRecordFile", {"check", file}, checkCode);
    expect("AddRecord", {"add", file, "新记录", "12000"}, addCode);
    expect("DelRecord", {"del", file, "长"}, deleteCode);
    if (kind.endsWith("lock")) {
        // Read before waiting for the holder to finish, which would otherwise count as time spent
        // by `AddRecord`.
        const qint64 ms = waited.elapsed();
        // A short hold is waited out; a long one is given up after the
        // busy timeout, well before the holder lets go.
        QVERIFY2(kind == "short lock" ? ms >= 1000 : (ms >= 4500 && ms < 7500),
                 qPrintable(QString("waited %1 ms").arg(ms)));
        QVERIFY(holder.waitForFinished(15000));
    }

    if (!validFile) {
        QCOMPARE(bytesOf(path), bytesBefore);
        QCOMPARE(FolderEntries(folder), entriesBefore);
    } else if (addCode == 0) {
        // Only the short lock gets here, and it runs no deletion: N rows must become N + 1, with
        // the first N unchanged and in the same order.
        const FileState after = ReadFileState(path);
        QCOMPARE(after.integrity, std::string("ok"));
        QCOMPARE(after.rows.size(), before.rows.size() + 1);
        QVERIFY(std::equal(before.rows.begin(), before.rows.end(), after.rows.begin()));
    } else {
        QVERIFY(ReadFileState(path) == before);
    }

    if (createCode != kNotRun) {
        if (kind == "disk full" || kind == "read-only folder") {
            // Creation where the file is missing: the folder is full or not
            // writable. Nothing may be left behind.
            ::chmod(folder.c_str(), 0755);
            // Removing the file needs a writable folder, hence the mode change around it; on the
            // full disk it frees space, which has to be filled again.
            fs::remove(path);
            if (kind == "read-only folder")
                ::chmod(folder.c_str(), 0555);
            if (kind == "disk full")
                fillFileSystem(disk.point);
        }
        // Listed anew, because the file may just have been removed; the earlier list would still
        // contain it.
        const auto entries = FolderEntries(folder);
        expect("CreateRecordFile", {"create", file}, createCode);
        QCOMPARE(FolderEntries(folder), entries);
        if (!validFile)
            QCOMPARE(bytesOf(path), bytesBefore);
    }
    qInfo("%s: %s", qPrintable(kind), qPrintable(outcomes.join(" | ")));
}

QTEST_GUILESS_MAIN(TestRealFaults)
#include "test_real_faults.moc"
