// The system information launcher: reading a registry value as text, the
// order in which the registry's two entries lead to the tool, and the
// desktop's own tool.
#include "dialogs/sysinfo.h"
#include "fake_services.h"
#include "platform/qt_services.h"
#include "platform/registry_tool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zembrel::dialogs;
using namespace zembrel::platform;
using zembrel::testing::FakeRegistry;
using zembrel::testing::FakeServices;

using OptionalValue = std::optional<RegistryValue>;
// A test table column needs a type the meta-type system knows, so both optionals are declared
// before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(OptionalValue)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Both names have the form FakeRegistry builds for its map and its lookup list: key, a bar, value
// name. The first entry is the value PATH; the second is the value MSINFO under another key.
const QString kFirst = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO|PATH");
const QString kSecond = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location|MSINFO");

RegistryValue value(std::uint32_t type, const QByteArray& bytes) {
    return {type, bytes};
}
// Adds the zero byte as a counted array, since appending the literal "\0" would add nothing.
RegistryValue text(const QString& s) {
    return {kRegSz, s.toLocal8Bit() + QByteArray(1, '\0')};
}

// A registry whose every read fails with an error.
class ThrowingRegistry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t, const QString&, const QString&,
                                            std::uint32_t) override {
        // StartSysInfo has to catch this itself; registryErrorGivesTheMessage would otherwise end
        // in an uncaught exception.
        throw std::runtime_error("registry unavailable");
    }
};

} // namespace

class TestSysInfo : public QObject {
    Q_OBJECT

private slots:
    // One table, checked through the decoder and through GetKeyValue on a
    // registry that holds the value.
    void keyValue_data() {
        // An empty `stored` is a missing value. `passed` is the text the caller's variable holds
        // beforehand, and an empty `expected` means not found, which is different from found with
        // an empty text.
        QTest::addColumn<OptionalValue>("stored");
        QTest::addColumn<QString>("passed");
        QTest::addColumn<std::optional<QString>>("expected");
        const QByteArray full(1024, 'a');
        // The length 20 takes in the 19 characters and the literal's zero byte; without a length
        // the array would stop before the zero.
        QTest::newRow("string with its zero byte")
            << OptionalValue(value(kRegSz, QByteArray("C:\\Tools\\msinfo.exe", 20))) << "x"
            << std::optional<QString>("C:\\Tools\\msinfo.exe");
        // Only 19 bytes are stored here. Dropping the last byte unconditionally would give
        // "msinfo.ex".
        QTest::newRow("string without its zero byte keeps its last character")
            << OptionalValue(value(kRegSz, "C:\\Tools\\msinfo.exe")) << ""
            << std::optional<QString>("C:\\Tools\\msinfo.exe");
        // FakeRegistry finds nothing when a value is larger than the buffer, so GetKeyValue must
        // offer at least 1024 bytes for this row to pass.
        QTest::newRow("exactly 1024 bytes are read") << OptionalValue(value(kRegSz, full)) << ""
                                                     << std::optional<QString>(QString(1024, u'a'));
        QTest::newRow("1023 bytes and the zero byte")
            << OptionalValue(value(kRegSz, QByteArray(1023, 'a') + QByteArray(1, '\0'))) << ""
            << std::optional<QString>(QString(1023, u'a'));
        // The decoder is handed these 1025 bytes directly, so it has to refuse them itself and not
        // rely on the registry's buffer check.
        QTest::newRow("1025 bytes are not found")
            << OptionalValue(value(kRegSz, full + "a")) << "kept?" << std::optional<QString>();
        QTest::newRow("empty string") << OptionalValue(value(kRegSz, QByteArray(1, '\0'))) << "x"
                                      << std::optional<QString>(QString());
        // The stored bytes 0A 05 30 01 are read from the last to the first, giving 01, 30, 05, 0A
        // and so "&h0130050A".
        QTest::newRow("number, most significant byte first, a byte below 16 keeps its zero")
            << OptionalValue(value(kRegDword, QByteArray("\x0A\x05\x30\x01", 4))) << ""
            << std::optional<QString>("&h0130050A");
        // Reversed, the bytes are 00 12 00 FF. Only the leading zero byte goes; the one in the
        // middle stays as "00".
        QTest::newRow("number with a zero top byte loses it")
            << OptionalValue(value(kRegDword, QByteArray("\xFF\x00\x12\x00", 4))) << ""
            << std::optional<QString>("&h1200FF");
        // The value counts as found although its bytes are not decoded, so GetKeyValue returns
        // true and the caller's text stands.
        QTest::newRow("another type leaves the text as passed")
            << OptionalValue(value(2, QByteArray("%SystemRoot%\\x.exe\0", 20))) << "as passed"
            << std::optional<QString>("as passed");
        QTest::newRow("binary leaves the text as passed")
            << OptionalValue(value(3, QByteArray("\x01\x02", 2))) << ""
            << std::optional<QString>(QString());
        QTest::newRow("missing value") << OptionalValue() << "kept?" << std::optional<QString>();
    }
    void keyValue() {
        QFETCH(OptionalValue, stored);
        QFETCH(QString, passed);
        QFETCH(std::optional<QString>, expected);

        QCOMPARE(DecodeKeyValue(stored, passed), expected);

        FakeRegistry registry;
        if (stored)
            registry.values.insert(QStringLiteral("Key|Value"), *stored);
        // GetKeyValue takes the text in and out through this variable, so it starts with what the
        // row passes.
        QString keyVal = passed;
        QCOMPARE(GetKeyValue(registry, kHKeyLocalMachine, QStringLiteral("Key"),
                             QStringLiteral("Value"), keyVal),
                 expected.has_value());
        // A value that is not found clears the text: "kept?" must have become empty.
        QCOMPARE(keyVal, expected.value_or(QString()));
        // FakeRegistry notes a lookup before it searches, so misses and oversized values count
        // here too.
        QCOMPARE(registry.lookups, QStringList{QStringLiteral("Key|Value")});
    }

    void startSysInfo_data() {
        QTest::addColumn<OptionalValue>("first");
        QTest::addColumn<QString>("second"); // "" none, "folder", "folder+tool"
        QTest::addColumn<bool>("launcherStarts");
        // Names the program handed to the launcher, whether or not it then started; FakeLauncher
        // records the attempt before it answers with `launcherStarts`.
        QTest::addColumn<QString>("started"); // "" none, "first", "second"
        QTest::addColumn<bool>("message");
        QTest::addColumn<int>("lookups");
        // The test does not create this file, yet the rows using it expect a launch: the first
        // entry's path goes to the launcher without an existence check.
        const OptionalValue tool = text(QStringLiteral("/opt/tools/msinfo32"));
        QTest::newRow("first entry starts the tool")
            << tool << "folder+tool" << true << "first" << false << 1;
        // Once the first entry is found there is no falling back: the failed start gives the
        // message after a single lookup.
        QTest::newRow("first entry naming a missing file, second would work")
            << tool << "folder+tool" << false << "first" << true << 1;
        // A value of another type is found but leaves the path empty. Being found, it still keeps
        // the second entry from being read.
        QTest::newRow("first entry of another type: empty path, no second lookup")
            << OptionalValue(value(2, "%ProgramFiles%\\msinfo32.exe")) << "folder+tool" << true
            << "" << true << 1;
        QTest::newRow("second entry's folder holds the tool")
            << OptionalValue() << "folder+tool" << true << "second" << false << 2;
        QTest::newRow("second entry's folder without the tool")
            << OptionalValue() << "folder" << true << "" << true << 2;
        QTest::newRow("second entry's tool fails to start")
            << OptionalValue() << "folder+tool" << false << "second" << true << 2;
        QTest::newRow("neither entry") << OptionalValue() << "" << true << "" << true << 2;
    }
    void startSysInfo() {
        QFETCH(OptionalValue, first);
        QFETCH(QString, second);
        QFETCH(bool, launcherStarts);
        QFETCH(QString, started);
        QFETCH(bool, message);
        QFETCH(int, lookups);

        FakeServices fakes;
        fakes.launcher.succeed = launcherStarts;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        FakeRegistry registry;
        if (first)
            registry.values.insert(kFirst, *first);
        if (!second.isEmpty())
            registry.values.insert(kSecond, text(folder.path()));
        if (second == QLatin1String("folder+tool")) {
            // An empty file is enough, as only its existence is checked. The "folder" rows have
            // the registry entry without this file.
            QFile exe(folder.filePath(QStringLiteral("MSINFO32.EXE")));
            QVERIFY(exe.open(QIODevice::WriteOnly));
        }
        RegistrySystemInformationTool tool(registry, RegistryFileExists);
        // Replaces only the system information tool. The checks below still read messages and
        // launches from `fakes`, so the test relies on the null members leaving those services
        // installed.
        const Services previous = setServices({nullptr, nullptr, nullptr, &tool});

        StartSysInfo();
        // Done before the checks because a failing QCOMPARE returns at once, and the installed
        // tool is a local object.
        setServices(previous);

        // Compares the order as well as the count: 1 leaves just kFirst, 2 leaves kFirst and then
        // kSecond.
        QCOMPARE(registry.lookups, (QStringList{kFirst, kSecond}.mid(0, lookups)));
        if (started.isEmpty()) {
            QVERIFY(fakes.launcher.started.isEmpty());
        } else {
            QCOMPARE(fakes.launcher.started.size(), 1);
            // The second entry's path is joined with a backslash, though the file was created with
            // a slash. RegistryFileExists accepts both, as fileExists checks.
            const QString program = started == QLatin1String("first")
                                        ? QStringLiteral("/opt/tools/msinfo32")
                                        : folder.path() + QStringLiteral("\\MSINFO32.EXE");
            QCOMPARE(fakes.launcher.started[0].program, program);
            QVERIFY(fakes.launcher.started[0].arguments.isEmpty());
        }
        if (message) {
            QCOMPARE(fakes.messages.shown.size(), 1);
            QCOMPARE(fakes.messages.shown[0].text, QString::fromUtf8("此时系统信息无效"));
            QCOMPARE(fakes.messages.shown[0].style, zembrel::platform::MessageStyle::Ok);
            QCOMPARE(fakes.messages.shown[0].title, QStringLiteral("Zembrel"));
        } else {
            QVERIFY(fakes.messages.shown.isEmpty());
        }
    }

    void registryErrorGivesTheMessage() {
        FakeServices fakes;
        ThrowingRegistry registry;
        RegistrySystemInformationTool tool(registry, RegistryFileExists);
        const Services previous = setServices({nullptr, nullptr, nullptr, &tool});
        StartSysInfo();
        setServices(previous);
        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.messages.shown[0].text, QString::fromUtf8("此时系统信息无效"));
        QVERIFY(fakes.launcher.started.isEmpty());
    }

    // A system that names its tool, or none.
    void startsTheToolTheSystemNames_data() {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<bool>("started");
        QTest::newRow("a tool") << std::optional<QString>("/usr/bin/tool") << true;
        // An empty path is treated like no tool, so it must not reach the launcher.
        QTest::newRow("an empty path") << std::optional<QString>(QString()) << false;
        QTest::newRow("no tool") << std::optional<QString>() << false;
    }
    void startsTheToolTheSystemNames() {
        QFETCH(std::optional<QString>, path);
        QFETCH(bool, started);
        FakeServices fakes;
        fakes.systemInformation.toolPath = path;
        StartSysInfo();
        QCOMPARE(fakes.launcher.started.size(), started ? 1 : 0);
        // Each row ends in exactly one of the two outcomes, a launch or a message.
        QCOMPARE(fakes.messages.shown.size(), started ? 0 : 1);
    }

    // Here the tool is the desktop's own system information program, the
    // first of a short list found on PATH.
    void desktopTool() {
        QTemporaryDir folder;
        const auto tool = makeSystemInformationTool();
        const QByteArray path = qgetenv("PATH");
        // With the empty folder as the whole PATH, programs installed on the machine cannot affect
        // the result.
        qputenv("PATH", QFile::encodeName(folder.path()));
        const std::optional<QString> none = tool->path();
        // Both programs are present for the second query, so finding kinfocenter shows that it is
        // preferred to the other, whichever file was made first.
        for (const char* name : {"gnome-system-monitor", "kinfocenter"}) {
            QFile program(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(program.open(QIODevice::WriteOnly));
            program.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        }
        // Asks the same object again, so path() must search anew and not keep its earlier empty
        // answer.
        const std::optional<QString> found = tool->path();
        // Restored ahead of the checks, so that a failing one does not leave later tests with the
        // changed PATH.
        qputenv("PATH", path);
        QCOMPARE(none, std::optional<QString>());
        QCOMPARE(found, std::optional<QString>(folder.filePath(QStringLiteral("kinfocenter"))));
    }

    void fileExists() {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("tool")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The hidden file really exists, so the last check can fail to find it only because of its
        // name.
        QFile hidden(folder.filePath(QStringLiteral(".tool")));
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.close();
        QVERIFY(RegistryFileExists(folder.path() + QStringLiteral("\\tool")));
        QVERIFY(RegistryFileExists(folder.path() + QStringLiteral("/tool")));
        QVERIFY(!RegistryFileExists(folder.path()));
        QVERIFY(!RegistryFileExists(folder.filePath(QStringLiteral("missing"))));
        QVERIFY(!RegistryFileExists(QString()));
        // A name starting with a dot is hidden.
        QVERIFY(!RegistryFileExists(folder.path() + QStringLiteral("\\.tool")));
    }
};

QTEST_GUILESS_MAIN(TestSysInfo)
#include "test_sysinfo.moc"
