/*
 * Turns the program's arguments into start-up options or an early exit, and holds the option table
 * that both the parser and the help text are built from. ParseCommandLine registers each row with
 * Qt's parser, runs the handlers of the options given in table order, then checks combinations
 * that no single handler can judge, and last looks at the record file named. A handler either
 * writes into the StartOptions it reaches through Context or returns an exit, which stops the
 * reading at once. KindOfFile supplies the verdict on files by reading their first bytes, and Say
 * picks the language of the messages.
 */
#include "app/command_line.h"

#include "app/help_text.h"
#include "app/library_location.h"
#include "platform/folders.h"
#include "settings/display_settings.h"
#include "store/input_file.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <functional>
#include <vector>

#ifndef ZEMBREL_VERSION
// Stands in when the build defines no version; --version then prints the title followed by 0. A
// definition from the build has to be a string literal, since QStringLiteral takes nothing else.
#define ZEMBREL_VERSION "0"
#endif

namespace zembrel::app {

bool SpeaksChinese() {
    // Only the first of the desktop's languages counts: a list that starts with "zh-Hans-CN" gives
    // Chinese, one that has Chinese in second place gives English. An empty list gives English
    // too, and the test for it must come before first().
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("zh"));
}

QString Say(const char* english, const char* chinese) {
    // Both texts are read as UTF-8, so the sources must be kept in that encoding. The language is
    // asked anew at each call; nothing is remembered.
    return QString::fromUtf8(SpeaksChinese() ? chinese : english);
}

RecordFileKind KindOfFile(const QString& path) {
    // The order of the tests matters: folders and missing names are settled from the file's
    // attributes, before InputFile is given the path, and the bytes are looked at last.
    const QFileInfo info(path);
    if (info.isDir())
        return RecordFileKind::Folder;
    // exists() follows links, so a link whose target is gone counts as not existing. It is told
    // apart as Other, because Missing would let start-up treat the name as free for a new file.
    if (!info.exists())
        return info.isSymLink() ? RecordFileKind::Other : RecordFileKind::Missing;
    // A device or a pipe is never opened.
    store::InputFile file(QFile::encodeName(path).toStdString());
    // This is asked before isOpen(), so that a device or a pipe is reported as Other and not as a
    // file that cannot be read.
    if (file.kind() == store::InputFile::Kind::NotRegular)
        return RecordFileKind::Other;
    if (!file.isOpen())
        return RecordFileKind::Unreadable;
    // 19 bytes cover both signatures: SQLite's takes bytes 0 to 15, the Jet one starts at byte 4
    // and is 15 long, and 4 + 15 = 19. A longer signature needs a longer head.
    QByteArray head(19, '\0');
    const std::int64_t read = file.read(head.data(), static_cast<std::size_t>(head.size()));
    // The buffer is cut to what was read, so the zeros it was filled with are never compared. A
    // failed read counts as 0 bytes; like an empty file it then matches neither signature and ends
    // as Other.
    head.truncate(read < 0 ? 0 : static_cast<qsizetype>(read));
    // The length 16 is given explicitly because the signature ends in a zero byte that belongs to
    // it; without the length QByteArray would stop at 15. A match says nothing of the rest of the
    // file, which may still be damaged.
    if (head.startsWith(QByteArray("SQLite format 3\0", 16)))
        return RecordFileKind::Record;
    if (head.mid(4, 15) == QByteArray("Standard Jet DB"))
        return RecordFileKind::Jet;
    return RecordFileKind::Other;
}

namespace {

// What an option's handler sees and sets.
struct Context {
    const QCommandLineParser& parser;
    QString programFolder;
    // The record file named on the command line, absolute; empty for none.
    QString givenFile;
    // A reference to the options inside ParseCommandLine's result: what a handler sets is seen by
    // the handlers after it, which useServer and restoreOption rely on for their checks.
    StartOptions& options;
};

using Exit = std::optional<CommandLineExit>;

// One option: its words (OptionWords) and what is done when it is given. The
// handlers run in the table's order; the first that ends the program ends it.
struct OptionRow {
    OptionWords words;
    // Returns nullopt to let the next row run, or the exit that ends the reading. The handler of a
    // flag gets an empty value.
    std::function<Exit(const QString& value, Context& context)> handle;
};

QString fail(const QString& message) {
    // Adds the program's name in front and the line end behind, so callers pass the bare sentence.
    return QStringLiteral("zembrel: ") + message + QLatin1Char('\n');
}

CommandLineExit usageError(const QString& message) {
    // The text goes into the error field and output stays empty. The parser's own error texts pass
    // through here as well, so every one of them is followed by the hint to --help.
    return {kUsageExitCode,
            {},
            fail(message) + Say("Run \"zembrel --help\" to see the options.\n",
                                "运行“zembrel --help”查看可用的选项。\n")};
}

Exit showHelp(const QString&, Context& context) {
    // The place is worked out the way RunCommand does it, but with the file named on the command
    // line included, so the help can name the file that would be used. That file has not been
    // checked at this point: fileProblem runs only after all handlers.
    const LibraryPlace place =
        ChooseLibraryPlace(LookUpLibraryFacts(context.programFolder, context.givenFile));
    return CommandLineExit{
        0,
        HelpText(SpeaksChinese(), kHelpWidth) + QLatin1Char('\n') +
            Say("Record file: %1\n", "使用的记录文件：%1\n").arg(place.recordFile),
        {}};
}

Exit useServer(const QString& value, Context& context) {
    // The positional argument is in the context before any handler runs, so this refusal works
    // whichever of the two came first on the command line. It also means that a recordFile and a
    // server are never both set in a finished result.
    if (!context.givenFile.isEmpty())
        return usageError(Say("A record file and --server cannot be named together.",
                              "不能同时指定记录文件和 --server。"));
    // A blank address must be refused here, since an empty server field means a record file
    // everywhere else. The value is stored as typed, not trimmed.
    if (value.trimmed().isEmpty())
        return usageError(
            Say("--server needs the address of a library.", "--server 需要资料库的地址。"));
    context.options.server = value;
    return std::nullopt;
}

Exit showVersion(const QString&, Context&) {
    return CommandLineExit{0,
                           QStringLiteral("%1 %2\n").arg(QString::fromUtf8(settings::ProgramTitle),
                                                         QStringLiteral(ZEMBREL_VERSION)),
                           {}};
}

Exit restoreOption(const QString& value, Context& context) {
    // This sees the server only because the --server row stands before --restore in the table. If
    // the rows changed places, the pair would slip past this test.
    if (!context.options.server.isEmpty())
        return usageError(Say("--restore puts back a record file's backup; it cannot be used with "
                              "--server.",
                              "--restore 恢复的是记录文件的备份，不能与 --server 同时使用。"));
    const QString backup = QFileInfo(value).absoluteFilePath();
    // Only a SQLite signature is accepted, so a Jet database is refused as a backup. Damage
    // further inside the backup is not noticed here; it shows when the restore runs.
    if (KindOfFile(backup) != RecordFileKind::Record)
        return usageError(
            Say("\"%1\" is not a backup of a record file.", "“%1”不是记录文件的备份。")
                .arg(QDir::toNativeSeparators(backup)));
    context.options.restoreBackup = QDir::toNativeSeparators(backup);
    return std::nullopt;
}

constexpr Words kPath{"PATH", "路径"};

Exit formatOption(const QString& value, Context& context) {
    // The comparison is exact: "JSON" or an empty value is refused. An absent --format leaves
    // exportFormat empty, and the default is chosen later.
    if (value != QLatin1String("json") && value != QLatin1String("txt") &&
        value != QLatin1String("md"))
        return usageError(Say("Unknown format \"%1\": use json, txt or md.",
                              "未知的格式“%1”：可用 json、txt 或 md。")
                              .arg(value));
    context.options.exportFormat = value;
    return std::nullopt;
}

// --compact: a flag; the rewrite itself runs as a command (commands.cpp).
OptionRow compactOption() {
    return {{{"compact"},
             {},
             {"Rewrite the record file into the layout of new files (larger pages, no free "
              "space, the find index built anew), then end.",
              "把记录文件重写为新文件的存储格式（更大的页、没有空闲空间、重建查找索引），"
              "然后结束。"},
             "A backup is made first; the new file is built beside the old one, checked (the "
             "engine's integrity check and every record against the old file) and only then put "
             "in its place in one step. A file that another program made keeps its page size."},
            [](const QString&, Context& context) -> Exit {
                context.options.compact = true;
                return std::nullopt;
            }};
}

// Every option of the program, in the order the help and the manual page list
// them. A row is the option's names (short ones first), the name of its value
// (none for a flag), its description in both languages, more for the manual
// page when the help would be too long with it, and its handler.
const std::vector<OptionRow>& optionTable() {
    // Built at the first call and kept, so references to it and its rows stay valid. The order of
    // the rows is also the order of the handlers: help and version come first and end the program
    // before a later option's value is judged, so "--restore x --help" shows the help even when x
    // is no backup.
    static const std::vector<OptionRow> table{
        {{{"h", "help"},
          {},
          {"Show the options and the record file that would be used, then end.",
           "显示可用的选项和将要使用的记录文件，然后结束。"}},
         showHelp},
        {{{"v", "version"},
          {},
          {"Show the program's name and version, then end.", "显示程序的名称和版本，然后结束。"}},
         showVersion},
        {{{"export"},
          kPath,
          {"Write every record to PATH, then end.", "把全部记录导出到“路径”，然后结束。"},
          "The records go into one JSON file, or with --format txt or --format md into a "
          "folder of text or Markdown files."},
         [](const QString& value, Context& context) -> Exit {
             context.options.exportPath = value;
             return std::nullopt;
         }},
        {{{"format"},
          {"FORMAT", "格式"},
          {"The format of --export: json (one file, the default), txt or md (a folder of "
           "files).",
           "--export 的格式：json（一个文件，默认）、txt 或 md（一个文件夹）。"}},
         formatOption},
        {{{"import"},
          kPath,
          {"Add the records of PATH (a JSON export, a record file, or a folder of .txt and .md "
           "files) at the end, then end.",
           "把“路径”（JSON 导出、记录文件，或 .txt 和 .md 文件的文件夹）中的记录增加到末尾，"
           "然后结束。"},
          "Entries the window would refuse (an empty title, a title of more than one line or "
          "100 characters or with a control character, an empty text) are listed, and then "
          "nothing is imported."},
         [](const QString& value, Context& context) -> Exit {
             // Whether --export was given as well is not asked here; ParseCommandLine compares the
             // options once every handler has run.
             context.options.importPath = value;
             return std::nullopt;
         }},
        {{{"check"},
          {},
          {"Read the whole record file and check it and its copy of the titles, then end: "
           "status 0 when it is sound.",
           "完整读一遍记录文件，检查它和其中的标题副本，然后结束：完好时状态为 0。"}},
         [](const QString&, Context& context) -> Exit {
             context.options.check = true;
             return std::nullopt;
         }},
        compactOption(),
        {{{"server"},
          {"URI", "地址"},
          {"Open the library kept on a PostgreSQL server instead of a record file: a "
           "connection URI (postgresql://user@host/database) or service=name. The password "
           "comes from ~/.pgpass, PGPASSWORD or the service file, else it is asked for; it is "
           "never stored.",
           "打开保存在 PostgreSQL 服务器上的资料库，而不是记录文件：“地址”是连接 URI"
           "（postgresql://用户@主机/数据库）或 service=名称。密码取自 ~/.pgpass、"
           "PGPASSWORD 或服务文件，否则会询问；程序从不保存密码。"},
          "With --export or --import the records move out of or into that library without a "
          "window or a question (the password then comes from ~/.pgpass or PGPASSWORD alone): "
          "zembrel --server URI --import DuVidazo.mdb moves a record file onto the server, in "
          "one transaction."},
         useServer},
        {{{"restore"},
          {"BACKUP", "备份"},
          {"Put the backup BACKUP in the record file's place, keeping what the file held as a "
           "backup first, then end. For a record file that no longer opens.",
           "用“备份”替换记录文件（记录文件原来的内容先另存为备份），然后结束。"
           "用于无法再打开的记录文件。"}},
         restoreOption},
        {{{"grant"},
          {"ROLE", "角色"},
          {"With --server, run by the library's owner: give the member ROLE the rights it "
           "needs to read and change the library, then end.",
           "与 --server 一起使用，由资料库的所有者运行：给成员“角色”读取和修改资料库所需的"
           "权限，然后结束。"}},
         [](const QString& value, Context& context) -> Exit {
             // An empty role would read as "no --grant" in the later checks, so a blank one is
             // refused at once. That --server must go with it is checked after the loop.
             if (value.trimmed().isEmpty())
                 return usageError(
                     Say("--grant needs the name of a role.", "--grant 需要用户（角色）的名称。"));
             context.options.grantRole = value;
             return std::nullopt;
         }},
        {{{"read-only"},
          {},
          {"With --grant: the member may only read the library.",
           "与 --grant 一起使用：成员只能读取资料库。"}},
         [](const QString&, Context& context) -> Exit {
             context.options.grantReadOnly = true;
             return std::nullopt;
         }},
    };
    return table;
}

const Words kDescription{"Zembrel keeps a personal library of short texts in one record file.",
                         "Zembrel 把短文（程序、文章、笔记）保存在一个记录文件里。"};
// It has no names and no row in the table: the parser hands it over as a positional argument, and
// only ProgramWords adds it, for the help.
const OptionWords kFileArgument{
    {},
    {"FILE", "文件"},
    {"The record file to open; made with the first record when it does not exist.",
     "要打开的记录文件；不存在时新建（带第一条记录）。"},
    "A folder, or a file that is not a record file, is refused."};

// Whether the record file named on the command line can be used: an existing
// record file (or a Jet database, which start-up converts), or a new name in a
// folder the user may write.
std::optional<QString> fileProblem(const QString& file) {
    const QString shown = QDir::toNativeSeparators(file);
    // A Jet database passes because start-up converts it. Missing is the one case that goes on
    // below, where the folder is judged; a file that exists is accepted without asking whether its
    // folder can be written.
    switch (KindOfFile(file)) {
    case RecordFileKind::Record:
    case RecordFileKind::Jet:
        return std::nullopt;
    case RecordFileKind::Folder:
        return Say("\"%1\" is a folder, not a record file.", "“%1”是文件夹，不是记录文件。")
            .arg(shown);
    case RecordFileKind::Other:
        return Say("\"%1\" is not a record file of Zembrel.", "“%1”不是 Zembrel 的记录文件。")
            .arg(shown);
    case RecordFileKind::Unreadable:
        return Say("\"%1\" cannot be read.", "无法读取“%1”。").arg(shown);
    case RecordFileKind::Missing:
        break;
    }
    // For a new "/data/new.db" this is "/data". The folder is checked for existence before its
    // write permission, so that a mistyped path gets the message that fits it.
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir())
        return Say("The folder \"%1\" does not exist.", "文件夹“%1”不存在。")
            .arg(QDir::toNativeSeparators(folder));
    if (!platform::FolderWritable(folder))
        return Say("A record file cannot be made in \"%1\": the folder is not writable.",
                   "无法在文件夹“%1”中建立记录文件：没有写入的权限。")
            .arg(QDir::toNativeSeparators(folder));
    return std::nullopt;
}

} // namespace

CommandWords ProgramWords() {
    CommandWords words{kDescription, {}};
    // The help follows the table, so a new row appears there without further work; the file
    // argument comes last.
    for (const OptionRow& row : optionTable())
        words.options.push_back(row.words);
    words.options.push_back(kFileArgument);
    return words;
}

QString HelpText(bool chinese, int width) {
    return FormatHelp(ProgramWords(), chinese, width);
}

// True when the arguments name an option of a command, however they are
// spelt ("--import=x", "-h").
bool asksForCommand(const QStringList& arguments) {
    // --server is left out because by itself it opens a window. "?" and "help-all" have no row in
    // the table: the parser refuses them as unknown, but being listed here they still count as
    // asking for a command, so the refusal is answered like one. A new command option has to be
    // added here as well as to the table.
    static const QStringList commands{
        QStringLiteral("help"),      QStringLiteral("help-all"), QStringLiteral("h"),
        QStringLiteral("?"),         QStringLiteral("version"),  QStringLiteral("v"),
        QStringLiteral("export"),    QStringLiteral("import"),   QStringLiteral("format"),
        QStringLiteral("restore"),   QStringLiteral("check"),    QStringLiteral("grant"),
        QStringLiteral("read-only"), QStringLiteral("compact")};
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // What follows a bare "--" is positional, so a file named "-h" there is not taken for an
        // option.
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        // "--import=x" loses two characters and is cut at the equals sign, which leaves "import";
        // "-h" loses one and leaves "h".
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        name = name.section(QLatin1Char('='), 0, 0);
        if (commands.contains(name))
            return true;
    }
    return false;
}

CommandLine ParseCommandLine(const QStringList& arguments, const QString& programFolder) {
    CommandLine result;
    // Worked out from the raw arguments before the parser sees them, so the flag is right even
    // when parsing fails and the function returns early.
    result.command = asksForCommand(arguments);
    QCommandLineParser parser;
    const std::vector<OptionRow>& table = optionTable();
    // Runs in step with the table: added[i] is the option of table[i]. The loop over the handlers
    // depends on this, so no row may be skipped when the options are added.
    std::vector<QCommandLineOption> added;
    added.reserve(table.size());
    for (const OptionRow& row : table) {
        // Unused name slots of a row are null and are passed over. A row with a value word gets a
        // value name, which makes the parser demand a value; the word "value" itself is never
        // shown.
        QStringList names;
        for (const char* name : row.words.names)
            if (name)
                names.append(QString::fromLatin1(name));
        // The help is the program's own (HelpText); the parser only reads.
        QCommandLineOption option(names, {},
                                  row.words.value.empty() ? QString() : QStringLiteral("value"));
        parser.addOption(option);
        added.push_back(option);
    }

    // parse() only reports failure, where the parser's process() would print and end the program
    // itself. Unknown options and missing values end here.
    if (!parser.parse(arguments)) {
        result.exit = usageError(parser.errorText());
        return result;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        result.exit =
            usageError(Say("Only one record file can be named.", "只能指定一个记录文件。"));
        return result;
    }
    // A relative name is resolved against the current folder now. The context refers to
    // result.options, so handlers fill the result directly, and what they set stays there even
    // when a later one ends the program.
    Context context{parser, programFolder,
                    files.isEmpty() ? QString() : QFileInfo(files.first()).absoluteFilePath(),
                    result.options};
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (!parser.isSet(added[i]))
            continue;
        // The value name tells a flag from an option with a value, for which alone value() is
        // asked. When an option is repeated, its last value counts.
        const QString value = added[i].valueName().isEmpty() ? QString() : parser.value(added[i]);
        // The assignment is meant: it stores the handler's answer and tests whether there is one.
        // While handlers return nullopt, result.exit stays empty.
        if ((result.exit = table[i].handle(value, context)))
            return result;
    }
    const StartOptions& asked = result.options;
    // The count of commands below would refuse this pair too; tested first, it gets a message of
    // its own.
    if (!asked.exportPath.isEmpty() && !asked.importPath.isEmpty()) {
        result.exit = usageError(Say("--export and --import cannot be given together.",
                                     "--export 和 --import 不能同时使用。"));
        return result;
    }
    // Like the next check, this needs both options, and --compact and --check stand on either side
    // of --server in no useful order for a handler, so it waits until all of them have run.
    if (!asked.server.isEmpty() && asked.compact) {
        result.exit = usageError(Say("--compact rewrites a record file; it cannot be used with "
                                     "--server.",
                                     "--compact 压缩的是记录文件，不能与 --server 同时使用。"));
        return result;
    }
    if (!asked.server.isEmpty() && asked.check) {
        result.exit = usageError(Say("--check reads a record file; it cannot be used with "
                                     "--server.",
                                     "--check 检查的是记录文件，不能与 --server 同时使用。"));
        return result;
    }
    // Each command given adds 1: --check with --compact makes 2 and is refused, a plain start
    // makes 0. A new command must be counted here, or it could be combined with another and
    // RunCommand would carry out just one of them.
    const int commands = int(!asked.exportPath.isEmpty()) + int(!asked.importPath.isEmpty()) +
                         int(!asked.restoreBackup.isEmpty()) + int(asked.check) +
                         int(asked.compact);
    if (commands > 1) {
        result.exit = usageError(Say("Only one of --export, --import, --restore, --check and "
                                     "--compact can be given.",
                                     "--export、--import、--restore、--check 和 --compact "
                                     "只能选用一个。"));
        return result;
    }
    // Needs a server and none of the five commands. A record file cannot be present either, as
    // useServer has already refused the two together.
    if (!asked.grantRole.isEmpty() &&
        (asked.server.isEmpty() || asked.transfers() || !asked.restoreBackup.isEmpty() ||
         asked.check || asked.compact)) {
        result.exit = usageError(
            Say("--grant goes with --server alone.", "--grant 只能与 --server 一起使用。"));
        return result;
    }
    if (asked.grantReadOnly && asked.grantRole.isEmpty()) {
        result.exit = usageError(
            Say("--read-only goes with --grant.", "--read-only 须与 --grant 一起使用。"));
        return result;
    }
    if (!asked.exportFormat.isEmpty() && asked.exportPath.isEmpty()) {
        result.exit =
            usageError(Say("--format goes with --export.", "--format 须与 --export 一起使用。"));
        return result;
    }
    // Comes last, so that a wrong combination of options is reported before any fault of the file.
    // With --server this is skipped, since givenFile is empty then.
    if (!context.givenFile.isEmpty()) {
        // A file that no longer opens is what a restore is for, and what a
        // check tells; either still refuses a folder (RunCommand refuses
        // anything else that is not a file).
        const bool restoring = (!result.options.restoreBackup.isEmpty() || result.options.check) &&
                               KindOfFile(context.givenFile) != RecordFileKind::Folder;
        // A file being restored or checked skips fileProblem unless it is a folder, so even a
        // missing one passes here; RunCommand and its commands answer for it.
        if (const auto problem = restoring ? std::nullopt : fileProblem(context.givenFile)) {
            result.exit = CommandLineExit{kUsageExitCode, {}, fail(*problem)};
            return result;
        }
        result.options.recordFile = QDir::toNativeSeparators(context.givenFile);
    }
    return result;
}

} // namespace zembrel::app
