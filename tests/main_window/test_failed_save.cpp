// A save that meets a real fault (a full disk, a read-only file, a lock held by
// another program): the engine's number and text with the note that nothing
// was saved, the edit mode kept with both boxes as typed, the records as they
// were; once the fault is mended the same save succeeds, storing the record
// once.
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

using namespace zembrel;

namespace {

const std::string kTable = store::kTableName;
const QString kNothingSaved = QStringLiteral("记录没有保存，您输入的内容仍在编辑框中。");

struct Stored {
    std::int64_t rowid;
    std::string title;
    std::string text;
    friend bool operator==(const Stored&, const Stored&) = default;
};

std::vector<Stored> records(const std::string& path) {
    std::vector<Stored> found;
    for (const store::TitleEntry& entry : store::LoadTitles(path, kTable))
        found.push_back(
            {entry.rowid, entry.title, store::ViewMemo(path, kTable, entry.rowid).value_or("")});
    return found;
}

bool mount(const QStringList& arguments) {
    return QProcess::execute("mount", arguments) == 0;
}

// Fills the file system holding `folder` to the last byte.
void fillFileSystem(const QString& folder) {
    QFile filler(folder + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'F');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    QFile small(folder + "/filler2");
    if (small.open(QIODevice::WriteOnly)) {
        while (small.write("x", 1) == 1 && small.flush()) {
        }
    }
}

} // namespace

class TestFailedSave : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aFailedSaveKeepsTheBoxesAndARetrySucceeds_data();
    void aFailedSaveKeepsTheBoxesAndARetrySucceeds();

private:
    // What is done to the record file: before the window opens, after it
    // opened, and to mend it.
    struct Fault {
        std::function<void()> prepare = [] {};
        std::function<void()> strike = [] {};
        std::function<void()> mend = [] {};
    };
    Fault fault(const QString& name);

    QString disk_;              // a small file system of the test's own
    QStringList mounted_;       // unmounted when the case ends, last first
    sqlite3* holder_ = nullptr; // another program's connection
};

void TestFailedSave::init() {
    setUpWindowFixture();
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    disk_ = dir_->filePath("disk");
    QVERIFY(QDir().mkpath(disk_));
    if (!mount({"-t", "tmpfs", "-o", "size=1m", "tmpfs", disk_}))
        QSKIP("this system does not let a test mount a tmpfs");
    mounted_ << disk_;
    path_ = QDir(disk_).filePath(QString::fromUtf8(store::kFileName)).toStdString();
    store::CreateRecordFile(path_);
    store::AddRecord(path_, kTable, "甲", "甲的内容\r\n第二行");
    store::AddRecord(path_, kTable, "乙", "乙的内容");
}

void TestFailedSave::cleanup() {
    w_.reset();
    if (holder_)
        sqlite3_close(holder_);
    holder_ = nullptr;
    while (!mounted_.isEmpty())
        ::umount2(QFile::encodeName(mounted_.takeLast()).constData(), MNT_DETACH);
    tearDownWindowFixture();
}

TestFailedSave::Fault TestFailedSave::fault(const QString& name) {
    Fault f;
    if (name == "full") {
        f.strike = [this] { fillFileSystem(disk_); };
        f.mend = [this] {
            QFile::remove(disk_ + "/filler");
            QFile::remove(disk_ + "/filler2");
        };
    } else if (name == "read-only") {
        // The folder seen through a read-only view of it when the window opens.
        f.prepare = [this] {
            QVERIFY(mount({"--bind", disk_, disk_}));
            mounted_ << disk_;
            QVERIFY(mount({"-o", "remount,bind,ro", disk_}));
        };
        f.mend = [this] {
            QCOMPARE(::umount2(QFile::encodeName(mounted_.takeLast()).constData(), MNT_DETACH), 0);
        };
    } else if (name == "lock") {
        f.strike = [this] {
            QCOMPARE(sqlite3_open(path_.c_str(), &holder_), SQLITE_OK);
            QCOMPARE(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                     SQLITE_OK);
        };
        f.mend = [this] {
            QCOMPARE(sqlite3_close(holder_), SQLITE_OK);
            holder_ = nullptr;
        };
    }
    return f;
}

void TestFailedSave::aFailedSaveKeepsTheBoxesAndARetrySucceeds_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("inPlace");
    const struct {
        const char* name;
        const char* fault;
        int code;
    } faults[] = {
        {"a full disk", "full", SQLITE_FULL},
        {"a read-only file", "read-only", SQLITE_READONLY},
        {"a lock held past the timeout", "lock", SQLITE_BUSY},
    };
    for (const auto& f : faults) {
        QTest::addRow("%s, new record", f.name) << f.fault << f.code << false;
        QTest::addRow("%s, edit in place", f.name) << f.fault << f.code << true;
    }
}

void TestFailedSave::aFailedSaveKeepsTheBoxesAndARetrySucceeds() {
    QFETCH(QString, fault);
    QFETCH(int, code);
    QFETCH(bool, inPlace);
    const Fault f = this->fault(fault);
    const std::vector<Stored> before = records(path_);
    f.prepare();
    QVERIFY(openWindow());
    if (inPlace) {
        select(1);
        trigger("MNUXG");
    } else {
        click("command2_1");
    }
    // Long enough to need new pages of the file.
    const QString title = QStringLiteral("重试的标题");
    const QString text = QString(20000, QChar(0x6587)) + QStringLiteral("\n末行");
    text2()->setText(title);
    text3()->setPlainText(text);
    f.strike();

    click("command2_3");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    const QString said = fakes_->messages.shown[0].text;
    QVERIFY2(said.startsWith(QStringLiteral("数据库错误 %1：").arg(code)), qPrintable(said));
    QVERIFY2(said.endsWith(kNothingSaved), qPrintable(said));
    QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
    QVERIFY(fakes_->process.exitCodes.isEmpty());
    QVERIFY(!text2()->isHidden());
    QCOMPARE(text2()->text(), title);
    QCOMPARE(text3()->toPlainText(), text);

    f.mend();
    QCOMPARE(records(path_), before);
    click("command2_3");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QVERIFY(text2()->isHidden());
    std::vector<Stored> expected = before;
    const std::string stored = (QString(text).replace("\n", "\r\n")).toStdString();
    if (inPlace)
        expected[1] = {before[1].rowid, title.toStdString(), stored};
    else
        expected.push_back({0, title.toStdString(), stored});
    std::vector<Stored> after = records(path_);
    if (!inPlace && after.size() == expected.size())
        expected.back().rowid = after.back().rowid;
    QCOMPARE(after, expected);
    QCOMPARE(w_->recordCount(), int(expected.size()));
}

QTEST_MAIN(TestFailedSave)
#include "test_failed_save.moc"
