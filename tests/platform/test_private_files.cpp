// Private files and folders on a real file system: what stands at a name is
// told without following a link, and nothing is made, written or read through
// a link, in another user's place or in a pipe.
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zembrel::platform;

namespace {

// The user that root hands files to, to play another local user.
constexpr uid_t kOtherUser = 65534;

// Gives an empty array both for an empty file and for one that cannot be opened, such as a folder
// or a missing name. Opening follows links, so a dangling link would show content if something had
// been made at its target.
QByteArray contentOf(const std::string& path) {
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Lets Standing be a column of the test tables and be fetched by QFETCH.
Q_DECLARE_METATYPE(zembrel::platform::Standing)

class TestPrivateFiles : public QObject {
    Q_OBJECT

private slots:
    // Runs before each row. With the mask at 0 a file made by plain QFile gets mode 0666, so a
    // 0600 or 0700 found later has to come from the call under test and not from the mask the
    // tests were started with.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        previousMask_ = ::umask(0);
    }
    // The mask belongs to the whole process, so it is put back after each row, a failed one
    // included.
    void cleanup() {
        ::umask(previousMask_);
        dir_.reset();
    }

    // What stands at the name, and what each call does there.
    void eachCallRefusesWhatIsNotTheUsersOwn_data() {
        // The first column is the key that make() builds from; the empty key makes nothing.
        QTest::addColumn<QString>("stands");
        QTest::addColumn<Standing>("standing");
        QTest::newRow("nothing") << "" << Standing::Missing;
        QTest::newRow("a file of the user's") << "file" << Standing::OwnFile;
        QTest::newRow("a folder of the user's") << "folder" << Standing::OwnFolder;
        QTest::newRow("a link to a file") << "link" << Standing::Link;
        QTest::newRow("a link that leads nowhere") << "dangling" << Standing::Link;
        QTest::newRow("a pipe") << "pipe" << Standing::Special;
        QTest::newRow("a file of another user") << "other" << Standing::NotOwn;
    }
    void eachCallRefusesWhatIsNotTheUsersOwn() {
        QFETCH(QString, stands);
        QFETCH(Standing, standing);
        if (stands == "other" && ::geteuid() != 0)
            QSKIP("handing a file to another user needs root");
        const std::string name = dir_->filePath("name").toStdString();
        const std::string target = dir_->filePath("target").toStdString();
        make(stands, name, target);
        QCOMPARE(LookAt(name), standing);
        // (A pipe is never opened here: it would wait for a writer.)
        const auto content = [&] {
            // For a link the target is read, since a write that followed the link would show up
            // there. A folder reads as empty.
            return stands == "pipe" ? QByteArray() : contentOf(stands == "link" ? target : name);
        };
        const QByteArray before = content();

        // Made anew, or copied to, only where nothing stands.
        const std::string source = dir_->filePath("source").toStdString();
        // The results of these calls test true on failure, so a leading ! means that the call
        // succeeded.
        QVERIFY(!WritePrivateFile(source, "复制的内容"));
        QCOMPARE(!CreatePrivateFile(name), stands.isEmpty());
        // The file just made is taken away again, so that the copy below also finds nothing at the
        // name.
        if (stands.isEmpty())
            QVERIFY(QFile::remove(QString::fromStdString(name)));
        QCOMPARE(!CopyToPrivateFile(source, name), stands.isEmpty());
        if (stands.isEmpty()) {
            QCOMPARE(contentOf(name), QByteArray("复制的内容"));
            QVERIFY(QFile::remove(QString::fromStdString(name)));
        }
        // Whatever the two calls refused must still be there, of the same kind and with the same
        // content.
        QCOMPARE(LookAt(name), standing);
        QCOMPARE(content(), before);

        // Written whole only over a file of the user's own (or nothing).
        const bool writable = stands.isEmpty() || stands == "file";
        QCOMPARE(!WritePrivateFile(name, "新的内容"), writable);
        if (writable) {
            QCOMPARE(contentOf(name), QByteArray("新的内容"));
            // make() left the old file at 0666, so writing over it has to narrow the mode as well.
            QCOMPARE(PermissionsOf(name), 0600);
        } else {
            QCOMPARE(LookAt(name), standing);
            QCOMPARE(content(), before);
        }
        // Neither a finished nor a refused write may leave a helper file beside the target, such
        // as name.tmp. The filter matches substrings, so "name" itself, having no dot, is not
        // caught.
        QCOMPARE(QDir(dir_->path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .filter("name."),
                 QStringList());

        // Read only as an ordinary file of the user's own.
        Standing why = Standing::Missing;
        // By now the row that began with nothing holds a file too, made by the write above, so the
        // rows that could be written are also the ones that can be read. On a pipe the call has to
        // refuse without waiting for a writer, or the test would hang.
        const int fd = OpenOwnFile(name, &why);
        QCOMPARE(fd >= 0, writable);
        if (fd >= 0)
            ::close(fd);
        else
            QCOMPARE(why, standing);
    }

    void aNewFileAndACopyAreTheUsersAlone() {
        const std::string file = dir_->filePath("new").toStdString();
        QVERIFY(!CreatePrivateFile(file));
        QCOMPARE(PermissionsOf(file), 0600);
        QVERIFY(CreatePrivateFile(file)); // never over a file
        {
            // The block closes the source, and so flushes it, before it is copied. Its 3 << 20 =
            // 3145728 bytes make a copy that stopped after a short read or write differ from the
            // source.
            QFile source(dir_->filePath("source"));
            QVERIFY(source.open(QIODevice::WriteOnly));
            source.write(QByteArray(3 << 20, 'c'));
        }
        // Read and write for owner, user, group and others, which is 0666 on disk: the copy must
        // not take over its source's mode.
        QVERIFY(QFile::setPermissions(dir_->filePath("source"), QFileDevice::Permissions(0x6666)));
        const std::string copy = dir_->filePath("copy").toStdString();
        QVERIFY(!CopyToPrivateFile(dir_->filePath("source").toStdString(), copy));
        QCOMPARE(PermissionsOf(copy), 0600);
        QCOMPARE(contentOf(copy), QByteArray(3 << 20, 'c'));
        // A second copy to the same name is refused, and the first copy keeps its full length
        // instead of being cut to nothing.
        QVERIFY(CopyToPrivateFile(dir_->filePath("source").toStdString(), copy));
        QCOMPARE(contentOf(copy).size(), 3 << 20);
    }

    void aFolderIsMadeClosedOrRefused_data() {
        QTest::addColumn<QString>("stands");
        // Whether KeepPrivateFolder accepts the name; where it does, the mode ends at 0700.
        QTest::addColumn<bool>("kept");
        QTest::addColumn<int>("mode"); // afterwards, of what stands at the name
        QTest::newRow("nothing: made") << "" << true << 0700;
        QTest::newRow("open to all: closed") << "open" << true << 0700;
        // A chmod through the link would narrow the target, so the target staying at 0777 shows
        // that the link was not followed.
        QTest::newRow("a link to a folder") << "link" << false << 0777;
        QTest::newRow("a file") << "file" << false << 0666;
        QTest::newRow("another user's folder") << "other" << false << 0777;
    }
    void aFolderIsMadeClosedOrRefused() {
        QFETCH(QString, stands);
        QFETCH(bool, kept);
        QFETCH(int, mode);
        if (stands == "other" && ::geteuid() != 0)
            QSKIP("handing a folder to another user needs root");
        const std::string name = dir_->filePath("folder").toStdString();
        const std::string target = dir_->filePath("target").toStdString();
        if (stands == "open" || stands == "other") {
            QVERIFY(QDir().mkdir(QString::fromStdString(name)));
            QCOMPARE(::chmod(name.c_str(), 0777), 0);
            if (stands == "other")
                QCOMPARE(::chown(name.c_str(), kOtherUser, kOtherUser), 0);
        } else if (stands == "link") {
            QVERIFY(QDir().mkdir(QString::fromStdString(target)));
            QCOMPARE(::chmod(target.c_str(), 0777), 0);
            QCOMPARE(::symlink(target.c_str(), name.c_str()), 0);
        } else if (stands == "file") {
            // Made by QFile under the empty mask, hence the 0666 expected in the table.
            make("file", name, target);
        }
        QCOMPARE(!KeepPrivateFolder(name), kept);
        QCOMPARE(PermissionsOf(stands == "link" ? target : name), mode);
    }

private:
    // Puts at the name what the key says. For "link" the content goes to the target and the name
    // points there; for "dangling" the target is never made.
    void make(const QString& stands, const std::string& name, const std::string& target) {
        if (stands == "file" || stands == "other" || stands == "link") {
            QFile file(QString::fromStdString(stands == "link" ? target : name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("原来的内容");
        }
        // The file is made by root and then handed over, which is why the callers skip this row
        // for other users.
        if (stands == "other")
            QCOMPARE(::chown(name.c_str(), kOtherUser, kOtherUser), 0);
        if (stands == "link" || stands == "dangling")
            QCOMPARE(::symlink(target.c_str(), name.c_str()), 0);
        if (stands == "folder")
            QVERIFY(QDir().mkdir(QString::fromStdString(name)));
        if (stands == "pipe")
            QCOMPARE(::mkfifo(name.c_str(), 0600), 0);
    }

    // Held by pointer so that each row gets a new folder; resetting it deletes the folder with its
    // contents.
    std::unique_ptr<QTemporaryDir> dir_;
    mode_t previousMask_ = 0;
};

// Only a QCoreApplication is made, so the tests run without a display.
QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "test_private_files.moc"
