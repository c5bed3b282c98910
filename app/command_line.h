#pragma once

#include "app/help_text.h"

#include <QString>
#include <QStringList>

#include <optional>

// The program's command line: the options, their help texts in the desktop's
// language, and what start-up reads from them.
namespace zembrel::app {

// What start-up reads from the command line.
struct StartOptions {
    // The record file that start-up opens, absolute, with the platform's
    // separators; empty for the one in the program's folder.
    QString recordFile;
    // --restore BACKUP: the backup, absolute, to put in the record file's place
    // instead of starting; empty for none.
    QString restoreBackup;
    // The library on a PostgreSQL server to open instead of a record file: a
    // connection URI or "service=name"; empty for a record file.
    QString server;
    // --export PATH [--format json|txt|md] and --import PATH: the program
    // moves records out or in without a window and ends (RunTransfer).
    QString exportPath;
    QString exportFormat;
    QString importPath;
    // --check: the whole-file check of the record file, then the end.
    bool check = false;
    // --compact: the record file rewritten into the layout of new files
    // (store/compaction.h), then the end.
    bool compact = false;

    // --grant ROLE [--read-only], with --server: the library's owner gives a
    // member the rights it needs (RunGrant) and the program ends.
    QString grantRole;
    bool grantReadOnly = false;

    bool transfers() const { return !exportPath.isEmpty() || !importPath.isEmpty(); }
    // A command that runs without a window and ends (RunCommand).
    bool command() const { return transfers() || !restoreBackup.isEmpty() || check || compact; }
};

// The exit code of a command line that cannot be used, of a record file that
// cannot be used, and of a start without a graphical display.
inline constexpr int kUsageExitCode = 2;
// The exit code of a command that had nothing to do or was refused by what
// the user's files hold (a damaged record file for --check, a damaged backup).
inline constexpr int kRefusedExitCode = 1;

// How the command line ends the program before any window, when it does.
struct CommandLineExit {
    int code = 0;
    // For standard output (help, version).
    QString output;
    // For standard error, and a message box when there is no terminal.
    QString error;
};

// The command line read: the options for start-up, or the end of the program.
struct CommandLine {
    StartOptions options;
    std::optional<CommandLineExit> exit;
    // The arguments ask for a command (--help, --version, --export, --import,
    // --format, --restore, --check, --compact, --grant), even when they cannot be used: the
    // program then answers on standard output and error alone, with no
    // window and no message box, whatever the display and the terminal.
    bool command = false;
};

// Reads the arguments (the first is the program). Needs an application object
// with the program's name and Qt's translations installed. Reads files only to
// tell whether a named record file can be used; makes and changes nothing.
CommandLine ParseCommandLine(const QStringList& arguments, const QString& programFolder);

// The options and the argument, as the help and the manual page list them.
CommandWords ProgramWords();

// The columns --help fills.
inline constexpr int kHelpWidth = 80;
// The help, without the line on the record file in use.
QString HelpText(bool chinese, int width = kHelpWidth);

// True when the help texts and messages are in Chinese: the desktop's first
// language is Chinese.
bool SpeaksChinese();

// The text in the desktop's language.
QString Say(const char* english, const char* chinese);

// Whether a file that stands at a path can be opened as a record file.
enum class RecordFileKind {
    Missing,   // nothing there (start-up makes it)
    Folder,    // a folder
    Record,    // a SQLite database
    Jet,       // a Jet database ("Standard Jet DB"), for start-up to convert
    Other,     // anything else, an empty file too
    Unreadable // there, but it cannot be read
};
RecordFileKind KindOfFile(const QString& path);

} // namespace zembrel::app
