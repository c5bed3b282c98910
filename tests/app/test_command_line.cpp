// The program's command line and where its record file lives, on the real
// executable as a process: each option and each argument that cannot be used,
// with its exit code, its words and nothing made; no display; the message box
// for a start without a terminal; and the file rule on a copy of the program in
// a folder the user may or may not write, with the data folder as the
// environment names it.
#include "platform/qt_services.h"
#include "store/backup.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "temp_folder.h"
#include "virtual_display.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zembrel;

namespace {

// The user that root runs the program as where it must not be able to write
// the program's folder (root may write every folder).
constexpr uid_t kOrdinaryUser = 65534;

// The effective user is what access is checked against. As root, recordFileRule() hands files to
// kOrdinaryUser and starts the program through setpriv; otherwise the test's own user runs it.
bool asRoot() {
    return ::geteuid() == 0;
}

// Everything in a folder, below it too, as relative paths.
QStringList contents(const QString& folder) {
    // System and Hidden add dot files, sockets and the like, so a stray lock or journal shows up
    // too. The result holds names alone: a file rewritten in place leaves the list as it was.
    QStringList found;
    const QDir root(folder);
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(root.relativeFilePath(it.next()));
    // The iterator gives no fixed order; sorted, two lists of the same folder can be compared.
    found.sort();
    return found;
}

// The permission bits without the file type: a folder's st_mode of 040700 gives 0700. A path that
// cannot be looked up gives -1, which no masked mode equals.
int modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Hands a folder (made when missing) to the user that runs the program.
bool giveToRunner(const QString& path, int mode = 0700) {
    // chmod follows mkpath because the umask cuts the mode of a new folder, and because the folder
    // may exist already. Without root no owner changes: the runner is then the test's own user.
    const QByteArray name = QFile::encodeName(path);
    if (!QDir().mkpath(path) || ::chmod(name.constData(), mode_t(mode)) != 0)
        return false;
    return !asRoot() || ::chown(name.constData(), kOrdinaryUser, kOrdinaryUser) == 0;
}

// A terminal of its own for a process's standard error, so that the program
// shows no message box; its text is read once the process has ended.
class ErrorTerminal {
public:
    // Opens a pseudo-terminal pair: the test reads from master_, the program writes to terminal_.
    // grantpt and unlockpt must come before the second open. O_NOCTTY keeps either end from
    // becoming the test's controlling terminal. When a step fails, terminal_ stays -1.
    ErrorTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~ErrorTerminal() {
        closeTerminal();
        if (master_ >= 0)
            ::close(master_);
    }
    ErrorTerminal(const ErrorTerminal&) = delete;
    ErrorTerminal& operator=(const ErrorTerminal&) = delete;

    // Call it before the process starts. The modifier runs in the child between fork and exec,
    // after QProcess has laid its pipes, so dup2 replaces standard error while standard output
    // stays readable through QProcess. The descriptor must still be open at the start, and text()
    // closes it.
    void attach(QProcess& process) const {
        const int terminal = terminal_;
        process.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
    }
    // What the process wrote, once it has ended.
    QString text() {
        // With the test's own terminal end closed, reading fails once the buffered text is used
        // up. O_NONBLOCK covers a descendant that still holds the terminal: the read then returns
        // at once instead of waiting.
        closeTerminal();
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        QByteArray bytes;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(master_, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        // The terminal turns a line feed into CR LF on output; this takes the CR out again.
        return QString::fromLocal8Bit(bytes).remove(QLatin1Char('\r'));
    }

private:
    void closeTerminal() {
        if (terminal_ >= 0)
            ::close(terminal_);
        // The -1 keeps the destructor from closing the number again after text(), when it may
        // already belong to another file.
        terminal_ = -1;
    }
    int master_ = -1;
    int terminal_ = -1;
};

// The program run to its end with its standard error on a terminal: exit code
// (-1 when it did not end by itself), standard output, the terminal's text.
struct Ended {
    int code = -1;
    QString output;
    QString error;
};

Ended runOnTerminal(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& workingFolder) {
    ErrorTerminal terminal;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    terminal.attach(process);
    process.start(program, arguments);
    // False also when the program could not be started, so that case ends as -1 just as a timeout
    // does. After a timeout, the kill and the second wait come before the terminal is read.
    const bool finished = process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    Ended ended;
    // exitCode() means something only after a normal exit. A crash becomes -1, which no row
    // expects, so it cannot pass for a refusal with code 2.
    ended.code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ended.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Read last: text() closes the terminal and does not wait, so an earlier call could miss
    // words.
    ended.error = terminal.text();
    return ended;
}

// An environment with no display of any kind.
QProcessEnvironment withoutDisplay(const QString& home) {
    // Starts from the tester's environment, so the variables that lead to a display or to a data
    // folder outside home have to go. QT_QPA_PLATFORM is one of them: with offscreen left in it,
    // Qt would need no display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    return env;
}

// The program run to its end as a script runs it: standard output and error
// are pipes, no terminal. -1 when it did not end by itself.
Ended runPiped(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment, const QString& workingFolder) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(30000);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    Ended ended;
    ended.code = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ended.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    ended.error = QString::fromLocal8Bit(process.readAllStandardError());
    return ended;
}

// Columns a terminal gives the text: two for a CJK or full-width character.
int columns(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += c >= 0x2E80 && c <= 0xFFEF ? 2 : 1;
    return width;
}

// One option as a listing shows it: its names with the value ("--export
// <PATH>", "-h, --help") and its description.
struct Listed {
    QString names;
    QString description;
};

// The options and arguments of --help; fails the test when a description
// does not start at the one column that all share, or a line is too wide.
QList<Listed> helpEntries(const QString& help) {
    QList<Listed> entries;
    int column = -1;
    bool inList = false;
    static const QRegularExpression entry(QStringLiteral("^  (\\S(?:\\S| (?! ))*)( {2,})(\\S.*)$"));
    for (const QString& line : help.split(QLatin1Char('\n'))) {
        if (columns(line) > 80) {
            QTest::qFail(qPrintable(QStringLiteral("too wide: ") + line), __FILE__, __LINE__);
            return {};
        }
        if (line.endsWith(QLatin1Char(':')) || line.endsWith(QStringLiteral("："))) {
            inList = true;
            continue;
        }
        if (!inList || line.isEmpty()) {
            inList = inList && !line.isEmpty();
            continue;
        }
        const QRegularExpressionMatch match = entry.match(line);
        int at = -1;
        QString words;
        if (match.hasMatch()) {
            entries.append({match.captured(1), {}});
            at = columns(line.left(match.capturedStart(3)));
            words = match.captured(3);
        } else {
            words = line.trimmed();
            at = columns(line.left(line.indexOf(words)));
        }
        if (column < 0)
            column = at;
        if (at != column || entries.isEmpty()) {
            QTest::qFail(qPrintable(QStringLiteral("out of its column: ") + line), __FILE__,
                         __LINE__);
            return {};
        }
        QString& description = entries.last().description;
        if (!description.isEmpty() && words.front().unicode() < 0x2E80 &&
            description.back().unicode() < 0x2E80)
            description += QLatin1Char(' ');
        description += words;
    }
    return entries;
}

// The manual page's OPTIONS section, roff read back to text.
QList<Listed> manualEntries(const QString& page) {
    const qsizetype from = page.indexOf(QStringLiteral("\n.SH OPTIONS\n"));
    const qsizetype to = page.indexOf(QStringLiteral("\n.SH "), from + 1);
    if (from < 0 || to < 0)
        return {};
    QList<Listed> entries;
    bool tag = false;
    for (QString line : page.mid(from, to - from).split(QLatin1Char('\n')).mid(2)) {
        line.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        line.replace(QStringLiteral("\\e"), QStringLiteral("\\"));
        line.remove(QStringLiteral("\\&"));
        if (line == QLatin1String(".TP")) {
            tag = true;
            continue;
        }
        if (tag) {
            // ".BI "--export " PATH" or ".BR -h ", " --help": the macro's
            // arguments, in alternating fonts, run together.
            QString words;
            bool quoted = false;
            for (const QChar c : line.section(QLatin1Char(' '), 1)) {
                if (c == QLatin1Char('"'))
                    quoted = !quoted;
                else if (c != QLatin1Char(' ') || quoted)
                    words += c;
            }
            // Only .BI sets a value in italics after the names.
            const qsizetype space =
                line.startsWith(QLatin1String(".BI ")) ? words.lastIndexOf(QLatin1Char(' ')) : -1;
            line = space < 0
                       ? words
                       : QStringLiteral("%1 <%2>").arg(words.left(space), words.mid(space + 1));
            entries.append({line, {}});
            tag = false;
        } else if (!entries.isEmpty()) {
            QString& description = entries.last().description;
            description += (description.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        }
    }
    return entries;
}

// The file rule looks beside the executable, so a test runs a copy in its own folder and leaves
// the build folder alone. The target folder must still be writable at this point.
// ZEMBREL_EXECUTABLE has to be a string literal, as QStringLiteral takes nothing else.
QString copyProgramInto(const QString& folder) {
    const QString target = QDir(folder).filePath(QStringLiteral("zembrel"));
    QFile::copy(QStringLiteral(ZEMBREL_EXECUTABLE), target);
    QFile::setPermissions(target, QFile::permissions(QStringLiteral(ZEMBREL_EXECUTABLE)));
    return target;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Each row runs with no display at all: a row that ends before any window
    // works without one. "setup" makes the argument's file; "code", the exit
    // code; "output" and "error", words that standard output and the terminal
    // show (empty: nothing).
    // --help in both languages and the manual page list the same options,
    // each with the same value and words, in columns a terminal lines up.
    void helpAndManualPageListTheSameOptions() {
        TempFolder home;
        QProcessEnvironment env = withoutDisplay(home.path());
        QList<Listed> help;
        for (const char* language : {"en", "zh_CN"}) {
            env.insert(QStringLiteral("LANGUAGE"), QString::fromLatin1(language));
            const Ended ended = runPiped(QStringLiteral(ZEMBREL_EXECUTABLE),
                                         {QStringLiteral("--help")}, env, home.path());
            QCOMPARE(ended.code, 0);
            const QList<Listed> entries = helpEntries(ended.output);
            QVERIFY2(entries.size() >= 10, qPrintable(ended.output));
            if (help.isEmpty()) {
                help = entries;
                continue;
            }
            QCOMPARE(entries.size(), help.size());
            for (qsizetype i = 0; i < entries.size(); ++i) {
                // The same option, its value named in Chinese.
                if (help[i].names.startsWith(QLatin1Char('-')))
                    QCOMPARE(entries[i].names.section(QLatin1Char(' '), 0, 0),
                             help[i].names.section(QLatin1Char(' '), 0, 0));
                for (const char* english : {"PATH", "FORMAT", "BACKUP", "ROLE", "FILE"})
                    QVERIFY2(!entries[i].names.contains(QLatin1String(english)) &&
                                 !entries[i].description.contains(QLatin1String(english)),
                             qPrintable(entries[i].names + entries[i].description));
            }
        }
        QFile file(QStringLiteral(ZEMBREL_MANUAL_PAGE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<Listed> manual = manualEntries(QString::fromUtf8(file.readAll()));
        QCOMPARE(manual.size(), help.size());
        for (qsizetype i = 0; i < help.size(); ++i) {
            QCOMPARE(manual[i].names, help[i].names);
            QVERIFY2(manual[i].description.startsWith(help[i].description),
                     qPrintable(manual[i].description + " | " + help[i].description));
        }
    }

    void endsBeforeAnyWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("--version") << QStringList{"--version"} << ""
                                   << "" << 0 << "Zembrel 1.0"
                                   << "";
        QTest::newRow("-v") << QStringList{"-v"} << ""
                            << "" << 0 << "Zembrel 1.0"
                            << "";
        QTest::newRow("--help") << QStringList{"--help"} << ""
                                << "" << 0 << "Record file: "
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << ""
                            << "" << 0 << "--version"
                            << "";
        QTest::newRow("bad option") << QStringList{"--bogus"} << ""
                                    << "" << 2 << ""
                                    << "Unknown option 'bogus'";
        QTest::newRow("two files") << QStringList{"a.mdb", "b.mdb"} << ""
                                   << "" << 2 << ""
                                   << "Only one record file";
        QTest::newRow("FILE is a folder") << QStringList{"dir"} << "folder"
                                          << "" << 2 << ""
                                          << "is a folder";
        QTest::newRow("FILE of another kind") << QStringList{"notes.txt"} << "text"
                                              << "" << 2 << ""
                                              << "is not a record file";
        QTest::newRow("FILE in a missing folder") << QStringList{"gone/new.mdb"} << ""
                                                  << "" << 2 << ""
                                                  << "does not exist";
        QTest::newRow("no display") << QStringList{} << ""
                                    << "" << 2 << ""
                                    << "需要图形显示";
        QTest::newRow("no display, new FILE") << QStringList{"new.mdb"} << ""
                                              << "" << 2 << ""
                                              << "需要图形显示";
        QTest::newRow("display that cannot be reached") << QStringList{} << ""
                                                        << ":97" << 2 << ""
                                                        << "需要图形显示";
        QTest::newRow("--format without --export") << QStringList{"--format", "md"} << ""
                                                   << "" << 2 << ""
                                                   << "--format goes with --export";
        QTest::newRow("--export and --import")
            << QStringList{"--export", "a", "--import", "b"} << ""
            << "" << 2 << ""
            << "cannot be given together";
        QTest::newRow("unknown export format")
            << QStringList{"--export", "out", "--format", "xml"} << ""
            << "" << 2 << ""
            << "Unknown format \"xml\"";
        // An export from a server that is down: told in words, no box.
        QTest::newRow("--export with --server")
            << QStringList{"--server", "postgresql://zembrel@127.0.0.1:1/library", "--export",
                           "out.json"}
            << ""
            << "" << 2 << ""
            << "无法连接到资料库“zembrel@127.0.0.1:1/library”的服务器";
        QTest::newRow("--export without a record file")
            << QStringList{"new.mdb", "--export", "out.json"} << ""
            << "" << 2 << ""
            << "找不到记录文件";
        QTest::newRow("--import of nothing") << QStringList{"new.mdb", "--import", "gone"} << ""
                                             << "" << 2 << ""
                                             << "找不到";
        QTest::newRow("--import of an empty folder")
            << QStringList{"new.mdb", "--import", "dir"} << "folder"
            << "" << 1 << ""
            << "没有可以导入的记录";
        QTest::newRow("--help names --server") << QStringList{"--help"} << ""
                                               << "" << 0 << "--server <URI>"
                                               << "";
        QTest::newRow("--server and FILE") << QStringList{"--server", "service=x", "a.mdb"} << ""
                                           << "" << 2 << ""
                                           << "cannot be named together";
        QTest::newRow("--server without an address") << QStringList{"--server", " "} << ""
                                                     << "" << 2 << ""
                                                     << "needs the address";
        QTest::newRow("--restore with --server")
            << QStringList{"--server", "service=x", "--restore", "b.mdb"} << ""
            << "" << 2 << ""
            << "cannot be used with --server";
        // Nothing listens on port 1: the server is down. Told without a
        // display, before any window.
        QTest::newRow("--server that is down")
            << QStringList{"--server", "postgresql://zembrel@127.0.0.1:1/library"} << ""
            << "" << 2 << ""
            << "无法连接到资料库“zembrel@127.0.0.1:1/library”的服务器";
        QTest::newRow("--grant without --server") << QStringList{"--grant", "bob"} << ""
                                                  << "" << 2 << ""
                                                  << "--grant goes with --server alone";
        QTest::newRow("--read-only without --grant")
            << QStringList{"--server", "postgresql://zembrel@127.0.0.1:1/library", "--read-only"}
            << ""
            << "" << 2 << ""
            << "--read-only goes with --grant";
        QTest::newRow("Chinese desktop") << QStringList{"--bogus"} << ""
                                         << "" << 2 << ""
                                         << "未知选项";
    }
    void endsBeforeAnyWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setup);
        QFETCH(QString, display);
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QString, error);
        TempFolder folder;
        const QString program = copyProgramInto(folder.path());
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("home"))));
        if (setup == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(folder.file(QStringLiteral("dir"))));
        else if (setup == QLatin1String("text")) {
            QFile text(folder.file(QStringLiteral("notes.txt")));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("notes\n");
        }
        const QStringList before = contents(folder.path());
        QProcessEnvironment env = withoutDisplay(folder.file(QStringLiteral("home")));
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        if (QTest::currentDataTag() == QLatin1String("Chinese desktop"))
            env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN"));
        const Ended ended = runOnTerminal(program, arguments, env, folder.path());
        QCOMPARE(ended.code, code);
        QVERIFY2(output.isEmpty() ? ended.output.isEmpty() : ended.output.contains(output),
                 qPrintable(ended.output));
        QVERIFY2(error.isEmpty() ? ended.error.isEmpty() : ended.error.contains(error),
                 qPrintable(ended.error));
        QCOMPARE(contents(folder.path()), before);
    }

    // Every command, as a script runs it (no terminal), with no display at all
    // and under the offscreen platform: it ends by itself with its code and
    // its words, shows no window and waits on no box. "setup" makes the files
    // the arguments name beside a copy of the program (whose record file is
    // DuVidazo.mdb beside it): "library" a record file of two records,
    // "damaged" one whose table pages are overwritten, "title copy" one whose
    // copy of a title was changed by another tool, "trigger" one holding
    // another tool's trigger, "backup" a library and
    // its backup b.mdb, "bad backup" the same backup damaged, "in.json" an
    // export of one record, "bad.json" one whose second title is a control
    // character, "broken.json" no JSON, "fifo" a FIFO pipe.json, "fifo
    // index" a folder notes/ whose index is a FIFO, "fifo library" a FIFO
    // in the record file's place. A run that ends with another code than 0
    // leaves the record file as it was, and but for a restore's copy of it,
    // the folder too.
    void commandsRunWithoutAWindow_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        const struct {
            const char* name;
            QStringList arguments;
            const char* setup;
            int code;
            const char* output;
            const char* error;
        } rows[] = {
            {"--version", {"--version"}, "", 0, "Zembrel 1.0", ""},
            {"--help", {"--help"}, "", 0, "--check", ""},
            {"--check, sound", {"--check"}, "library", 0, "共 2 条记录，完好", ""},
            {"--check, damaged", {"--check"}, "damaged", 1, "", "有问题：数据库错误 11"},
            {"--check, title copy",
             {"--check"},
             "title copy",
             1,
             "",
             "标题副本与记录不一致（1 处不同）"},
            {"--check, no file", {"--check"}, "", 2, "", "找不到记录文件"},
            {"--check, a FIFO", {"--check"}, "fifo library", 2, "", "is not a file"},
            {"--check with --server", {"--server", "service=x", "--check"}, "", 2, "", "--check"},
            {"--compact", {"--compact"}, "old pages", 0, "节省了", ""},
            {"--compact, damaged", {"--compact"}, "damaged", 1, "", "未能压缩记录文件"},
            {"--compact, no file", {"--compact"}, "", 2, "", "找不到记录文件"},
            {"--compact with --server",
             {"--server", "service=x", "--compact"},
             "",
             2,
             "",
             "--compact"},
            {"--export", {"--export", "out.json"}, "library", 0, "已导出 2 条记录", ""},
            {"--export, no file", {"--export", "out.json"}, "", 2, "", "找不到记录文件"},
            {"--export with --server",
             {"--server", "service=x", "--export", "o"},
             "",
             2,
             "",
             "无法打开资料库“service=x”"},
            {"--import", {"--import", "in.json"}, "library", 0, "已导入 1 条记录", ""},
            {"--import, no file yet", {"--import", "in.json"}, "", 0, "新建了记录文件", ""},
            {"--import, refused",
             {"--import", "bad.json"},
             "",
             1,
             "",
             "未导入任何记录：有 1 条不能导入"},
            {"--import into a file with a trigger of another tool",
             {"--import", "in.json"},
             "trigger",
             1,
             "",
             "未导入任何记录。"},
            {"--import, no JSON", {"--import", "broken.json"}, "library", 1, "", "第 1 字节处"},
            {"--import of a FIFO", {"--import", "pipe.json"}, "fifo", 2, "", "不是文件或文件夹"},
            {"--import of a folder whose index is a FIFO",
             {"--import", "notes"},
             "fifo index",
             2,
             "",
             "不是普通文件"},
            {"--import into a FIFO",
             {"--import", "in.json"},
             "fifo library",
             2,
             "",
             "is not a file"},
            {"--import into a missing folder",
             {"gone/DuVidazo.mdb", "--import", "in.json"},
             "",
             2,
             "",
             "does not exist"},
            {"--import with --server",
             {"--server", "service=x", "--import", "in.json"},
             "",
             2,
             "",
             "无法打开资料库“service=x”"},
            {"--import and --check", {"--import", "in.json", "--check"}, "", 2, "", "Only one of"},
            {"--restore", {"--restore", "b.mdb"}, "backup", 0, "已从备份恢复，共 2 条记录", ""},
            {"--restore, damaged backup",
             {"--restore", "b.mdb"},
             "bad backup",
             1,
             "",
             "未能从备份恢复"},
        };
        for (const char* display : {"no display", "offscreen"}) {
            for (const auto& row : rows)
                QTest::addRow("%s, %s", row.name, display)
                    << row.arguments << QString::fromLatin1(row.setup) << row.code
                    << QString::fromUtf8(row.output) << QString::fromUtf8(row.error);
        }
    }
    void commandsRunWithoutAWindow() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, setup);
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QString, error);
        TempFolder folder;
        const QString program = copyProgramInto(folder.path());
        const QString home = folder.file(QStringLiteral("home"));
        QVERIFY(QDir().mkdir(home));
        const std::string library = folder.fileUtf8(QStringLiteral("DuVidazo.mdb"));
        const auto fifo = [&](const QString& name) {
            QCOMPARE(::mkfifo(QFile::encodeName(folder.file(name)).constData(), 0600), 0);
        };
        const auto write = [&](const QString& name, const std::string& bytes) {
            QFile file(folder.file(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        };
        const std::string json = R"({"format": "zembrel-library", "version": 1, "records": [)";
        write(QStringLiteral("in.json"), json + R"({"title": "甲", "text": "一"}]})");
        write(QStringLiteral("bad.json"),
              json + R"({"title": "甲", "text": "一"}, {"title": "\u001b", "text": "二"}]})");
        write(QStringLiteral("broken.json"), "{bad");
        if (setup != QLatin1String("") && !setup.startsWith(QLatin1String("fifo"))) {
            store::CreateRecordFile(library);
            store::AddRecord(library, store::kTableName, "乙", std::string(20000, 'y'));
        }
        if (setup == QLatin1String("damaged")) {
            QFile file(QString::fromStdString(library));
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            // The page that holds the long text, overwritten.
            const qsizetype at = bytes.indexOf(QByteArray(64, 'y'));
            QVERIFY(at > 0);
            file.seek(at - at % 4096);
            file.write(QByteArray(4096, '\x5a'));
        } else if (setup == QLatin1String("old pages")) {
            // Pages of the engine's default size, and many of them free.
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(library.c_str(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  R"(PRAGMA page_size = 4096; VACUUM;
                                     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
                                     INSERT INTO "Zembrel" SELECT 'x', printf('%.3000c', 'x') FROM n;
                                     DELETE FROM "Zembrel" WHERE "程序名称" = 'x')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        } else if (setup == QLatin1String("title copy") || setup == QLatin1String("trigger")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(library.c_str(), &db), SQLITE_OK);
            const char* change =
                setup == QLatin1String("trigger")
                    ? R"(CREATE TRIGGER t AFTER INSERT ON "Zembrel" BEGIN DELETE FROM "Zembrel" WHERE rowid <> new.rowid; END)"
                    : R"(UPDATE "ZembrelTitles" SET "程序名称" = 'x' WHERE id = 2)";
            QCOMPARE(sqlite3_exec(db, change, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        } else if (setup.contains(QLatin1String("backup"))) {
            const std::string made = store::MakeBackup(library, store::SystemBackupSeams()).path;
            QVERIFY(
                QFile::rename(QString::fromStdString(made), folder.file(QStringLiteral("b.mdb"))));
            store::AddRecord(library, store::kTableName, "丙", "后来的");
            if (setup == QLatin1String("bad backup")) {
                QFile file(folder.file(QStringLiteral("b.mdb")));
                QVERIFY(file.open(QIODevice::ReadWrite));
                file.seek(store::kPageSize);
                file.write(QByteArray(qsizetype{store::kPageSize} * 3, 'x'));
            }
        } else if (setup == QLatin1String("fifo")) {
            fifo(QStringLiteral("pipe.json"));
        } else if (setup == QLatin1String("fifo index")) {
            QVERIFY(QDir().mkdir(folder.file(QStringLiteral("notes"))));
            fifo(QStringLiteral("notes/zembrel-index.json"));
        } else if (setup == QLatin1String("fifo library")) {
            fifo(QStringLiteral("DuVidazo.mdb"));
        }
        const QStringList before = contents(folder.path());
        const QByteArray libraryBefore = [&] {
            QFile file(QString::fromStdString(library));
            return QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                              : QByteArray();
        }();

        QProcessEnvironment env = withoutDisplay(home);
        if (QString::fromLatin1(QTest::currentDataTag()).endsWith(QLatin1String("offscreen")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Ended ended = runPiped(program, arguments, env, folder.path());
        QCOMPARE(ended.code, code);
        QVERIFY2(output.isEmpty() ? !ended.output.contains(QLatin1String("zembrel:"))
                                  : ended.output.contains(output),
                 qPrintable(ended.output));
        QVERIFY2(error.isEmpty() ? !ended.error.contains(QLatin1String("zembrel:"))
                                 : ended.error.contains(error),
                 qPrintable(ended.error));
        if (code != 0) {
            // (A restore and a compaction keep a copy of the file before
            // they look further.)
            if (!arguments.contains(QLatin1String("--restore")) &&
                !arguments.contains(QLatin1String("--compact")))
                QCOMPARE(contents(folder.path()), before);
            QFile file(QString::fromStdString(library));
            if (QFileInfo(file).isFile() && file.open(QIODevice::ReadOnly))
                QCOMPARE(file.readAll(), libraryBefore);
        }
    }

    // --export and --import work without any display: the library out to
    // JSON, then into a new record file named on the command line.
    void exportsAndImportsWithoutADisplay() {
        TempFolder folder;
        const QString program = copyProgramInto(folder.path());
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("home"))));
        // The name the file rule looks for beside the program, so --export finds the library
        // without a FILE argument.
        const std::string library = folder.fileUtf8(QStringLiteral("DuVidazo.mdb"));
        store::CreateRecordFile(library);
        store::AddRecord(library, store::kTableName, "甲", "第一行\r\n第二行");
        const QProcessEnvironment env = withoutDisplay(folder.file(QStringLiteral("home")));
        Ended ended = runOnTerminal(program, {"--export", "out.json"}, env, folder.path());
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.error.isEmpty(), qPrintable(ended.error));
        ended = runOnTerminal(program, {"copy.mdb", "--import", "out.json"}, env, folder.path());
        QCOMPARE(ended.code, 0);
        QVERIFY2(ended.error.isEmpty(), qPrintable(ended.error));
        const auto titles =
            store::LoadTitles(folder.fileUtf8(QStringLiteral("copy.mdb")), store::kTableName);
        // The seed record of the new file plus the imported 甲; a seed record taken over from the
        // export as well would make three. QCOMPARE leaves the test on a mismatch, so titles[1] is
        // read only when it exists.
        QCOMPARE(titles.size(), 2u);
        QCOMPARE(titles[1].title, std::string("甲"));
    }

    // Started without a terminal (from the desktop), a command line that cannot
    // be used is shown in a message box as well; nothing is made.
    void badCommandLineShowsABoxWithoutATerminal_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("bad option") << QStringList{"--bogus"};
        QTest::newRow("FILE is a folder") << QStringList{"dir"};
    }
    void badCommandLineShowsABoxWithoutATerminal() {
        QFETCH(QStringList, arguments);
        VirtualDisplay display;
        if (!display.isValid())
            QSKIP("needs Xvfb and xdotool");
        TempFolder folder;
        const QString program = copyProgramInto(folder.path());
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("dir"))));
        const QStringList before = contents(folder.path());
        // No ErrorTerminal is attached, so standard error stays QProcess's pipe. That makes this a
        // start without a terminal; attaching one would keep the box away.
        QProcess process;
        process.setProcessEnvironment(display.environment());
        process.setWorkingDirectory(folder.path());
        process.start(program, arguments);
        // Looked up by process id and by a title pattern anchored at both ends, so a longer title
        // does not match.
        const QString box = display.findWindow(process.processId(), QStringLiteral("^Zembrel$"));
        QVERIFY2(!box.isEmpty(), "no message box");
        display.pressEnter(box);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(!process.readAllStandardError().isEmpty());
        QCOMPARE(contents(folder.path()), before);
    }

    // The file rule on a real copy of the program. "programFolder": "file" (the
    // record file stands there, the folder read-only), "writable" (empty,
    // writable), "read-only" (empty); "data": XDG_DATA_HOME "unset", "set", or
    // "unwritable" (a file stands in its place); "given": FILE on the command
    // line; "expected": where the record file is made or used ("program",
    // "home data", "xdg data", "given"), or "" when the program ends with code 2.
    void recordFileRule_data() {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("program folder with the file") << "file"
                                                      << "unset"
                                                      << ""
                                                      << "program";
        QTest::newRow("writable without it") << "writable"
                                             << "unset"
                                             << ""
                                             << "program";
        QTest::newRow("read-only without it, XDG_DATA_HOME unset") << "read-only"
                                                                   << "unset"
                                                                   << ""
                                                                   << "home data";
        QTest::newRow("read-only without it, XDG_DATA_HOME set") << "read-only"
                                                                 << "set"
                                                                 << ""
                                                                 << "xdg data";
        QTest::newRow("read-only without it, XDG_DATA_HOME unwritable") << "read-only"
                                                                        << "unwritable"
                                                                        << ""
                                                                        << "";
        QTest::newRow("FILE given") << "read-only"
                                    << "set"
                                    << "mine.mdb"
                                    << "given";
        QTest::newRow("FILE given, file in the program folder") << "file"
                                                                << "unset"
                                                                << "mine.mdb"
                                                                << "given";
    }
    void recordFileRule() {
        QFETCH(QString, programFolder);
        QFETCH(QString, data);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        TempFolder folder;
        // The user that runs the program must reach every folder of the test.
        QVERIFY(QFile::setPermissions(folder.path(), QFile::permissions(folder.path()) |
                                                         QFile::ReadOther | QFile::ExeOther));
        const QString programDir = folder.file(QStringLiteral("program"));
        const QString home = folder.file(QStringLiteral("home"));
        const QString xdg = folder.file(QStringLiteral("xdg"));
        const QString runtime = folder.file(QStringLiteral("runtime"));
        const QString documents = folder.file(QStringLiteral("documents"));
        QVERIFY(giveToRunner(home));
        QVERIFY(giveToRunner(runtime));
        QVERIFY(giveToRunner(documents));
        QVERIFY(QDir().mkdir(programDir));
        const QString program = copyProgramInto(programDir);
        const QString programFile = QDir(programDir).filePath(QStringLiteral("DuVidazo.mdb"));
        if (programFolder == QLatin1String("file")) {
            store::CreateRecordFile(programFile.toStdString());
            if (asRoot())
                QCOMPARE(::chown(QFile::encodeName(programFile).constData(), kOrdinaryUser,
                                 kOrdinaryUser),
                         0);
        }
        if (programFolder == QLatin1String("writable"))
            QVERIFY(giveToRunner(programDir, 0755));
        else
            QCOMPARE(::chmod(QFile::encodeName(programDir).constData(), 0555), 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        if (data == QLatin1String("set")) {
            QVERIFY(giveToRunner(xdg));
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
        } else if (data == QLatin1String("unwritable")) {
            QFile stone(xdg);
            QVERIFY(stone.open(QIODevice::WriteOnly));
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
        }
        const QMap<QString, QString> places{
            {QStringLiteral("program"), programFile},
            {QStringLiteral("home data"),
             home + QStringLiteral("/.local/share/zembrel/DuVidazo.mdb")},
            {QStringLiteral("xdg data"), xdg + QStringLiteral("/zembrel/DuVidazo.mdb")},
            {QStringLiteral("given"), QDir(documents).filePath(QStringLiteral("mine.mdb"))},
        };
        const QStringList arguments =
            given.isEmpty() ? QStringList() : QStringList{places.value(QStringLiteral("given"))};

        QString runner = program;
        QStringList runnerArguments = arguments;
        if (asRoot()) {
            runner = QStringLiteral("setpriv");
            runnerArguments =
                QStringList{QStringLiteral("--reuid=%1").arg(kOrdinaryUser),
                            QStringLiteral("--regid=%1").arg(kOrdinaryUser),
                            QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                arguments;
        }
        ErrorTerminal terminal;
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(documents);
        terminal.attach(process);
        process.start(runner, runnerArguments);
        QVERIFY(process.waitForStarted());

        if (expected.isEmpty()) {
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitCode(), 2);
            const QString error = terminal.text();
            QVERIFY2(error.contains(QStringLiteral("无法建立数据文件夹")), qPrintable(error));
            for (const QString& place : places)
                QVERIFY2(!QFileInfo::exists(place), qPrintable(place));
            QVERIFY(contents(home).isEmpty());
            return;
        }
        // The program takes its flag for the file it chose, then makes the file.
        const QString chosen = places.value(expected);
        const QString lock = QDir(runtime).filePath(platform::instanceLockName(chosen));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(lock).isFile() || process.state() != QProcess::Running,
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(chosen).isFile() || process.state() != QProcess::Running,
                                 30000);
        QCOMPARE(process.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(contents(runtime), QStringList{QFileInfo(lock).fileName()},
                                  10000);
        const auto titles = store::LoadTitles(chosen.toStdString(), store::kTableName);
        QCOMPARE(titles.size(), std::size_t(1));
        QCOMPARE(titles.front().title, std::string(store::kSeedTitle));
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            if (it.key() != expected &&
                !(it.key() == QLatin1String("program") && programFolder == QLatin1String("file")))
                QVERIFY2(!QFileInfo::exists(it.value()), qPrintable(it.value()));
        if (expected.endsWith(QLatin1String("data")))
            QCOMPARE(modeOf(QFileInfo(chosen).path()), 0700);
        else
            QVERIFY(!QFileInfo::exists(home + QStringLiteral("/.local")));
        process.kill();
        process.waitForFinished(5000);
        // The program folder is never changed by an installed program.
        if (programFolder != QLatin1String("writable"))
            QCOMPARE(QDir(programDir).entryList(QDir::Files | QDir::Hidden),
                     (programFolder == QLatin1String("file")
                          ? QStringList{QStringLiteral("DuVidazo.mdb"), QStringLiteral("zembrel")}
                          : QStringList{QStringLiteral("zembrel")}));
    }

    // --restore BACKUP [FILE] on a real copy of the program, with a terminal:
    // "file" is what FILE holds ("damaged": no database any more; "missing");
    // "backup": "good", "text" (no database) or "damaged" (a database whose
    // pages are damaged); "code" and the words standard output or the
    // terminal show.
    void restoreFromTheCommandLine_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::newRow("a file that no longer opens") << "damaged"
                                                     << "good" << 0 << "共 2 条记录"
                                                     << "";
        QTest::newRow("a missing file") << "missing"
                                        << "good" << 0 << "共 2 条记录"
                                        << "";
        QTest::newRow("BACKUP no database") << "damaged"
                                            << "text" << 2 << ""
                                            << "is not a backup";
        QTest::newRow("BACKUP damaged") << "damaged"
                                        << "damaged" << 1 << ""
                                        << "未能从备份恢复：数据库错误 11";
    }
    void restoreFromTheCommandLine() {
        QFETCH(QString, file);
        QFETCH(QString, backup);
        QFETCH(int, code);
        QFETCH(QString, output);
        QFETCH(QString, error);
        TempFolder folder;
        const QString program = copyProgramInto(folder.path());
        QVERIFY(QDir().mkdir(folder.file(QStringLiteral("home"))));
        const std::string path = folder.fileUtf8(QStringLiteral("DuVidazo.mdb"));
        store::CreateRecordFile(path);
        store::AddRecord(path, store::kTableName, "甲", std::string(30000, 'J'));
        std::string copy = store::MakeBackup(path, store::SystemBackupSeams()).path;
        if (backup != QLatin1String("good")) {
            QFile damaged(QString::fromStdString(copy));
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            if (backup == QLatin1String("text"))
                damaged.resize(0);
            damaged.seek(backup == QLatin1String("text") ? 0 : store::kPageSize);
            damaged.write(QByteArray(qsizetype{store::kPageSize} * 3, 'x'));
        }
        QFile record(QString::fromStdString(path));
        if (file == QLatin1String("missing")) {
            QVERIFY(record.remove());
        } else {
            QVERIFY(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
            record.write("no database any more");
            record.close();
        }
        QProcessEnvironment env = withoutDisplay(folder.file(QStringLiteral("home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Ended ended =
            runOnTerminal(program,
                          {QStringLiteral("--restore"), QString::fromStdString(copy),
                           QString::fromStdString(path)},
                          env, folder.path());
        QCOMPARE(ended.code, code);
        QVERIFY2(output.isEmpty() ? ended.output.isEmpty() : ended.output.contains(output),
                 qPrintable(ended.output));
        // (Qt itself may note a missing runtime folder there.)
        QVERIFY2(error.isEmpty() ? !ended.error.contains(QLatin1String("zembrel:"))
                                 : ended.error.contains(error),
                 qPrintable(ended.error));
        if (code == 0) {
            QCOMPARE(store::LoadTitles(path, store::kTableName).size(), std::size_t(2));
        } else {
            // Nothing was changed.
            QVERIFY(record.open(QIODevice::ReadOnly));
            QCOMPARE(record.readAll(), QByteArray("no database any more"));
        }
    }
};

// Runs the tests under a QCoreApplication, so the test process itself needs no display. The moc
// include below is needed because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
