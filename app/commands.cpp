/*
 * Carries out the commands that need no window: restore, check, compact, export and import on a
 * record file. RunCommand settles which file is meant, refuses anything there that is not a file,
 * and hands over to one function, whose return value is the exit code. Restore and compact first
 * claim the file through the instance service and stop when another instance has it; check and
 * transfer do not ask. Results go to standard output and refusals to standard error, with code 2
 * for a file that cannot be reached or is in use and 1 for one whose content is refused.
 */
#include "app/commands.h"

#include "app/library_location.h"
#include "main_window/compact_command.h"
#include "main_window/restore_command.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "store/record_store.h"
#include "store/store_error.h"
#include "transfer/command_line.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <cstdio>
#include <sstream>

namespace zembrel::app {
namespace {

// Converts to the encoding of the user's locale for the terminal. The flush makes each progress
// line of an import appear at once.
void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// The code picks the stream, 0 for standard output and any other for standard error, and is handed
// back so that callers can report and return in one statement.
int say(int code, const QString& text) {
    write(code == 0 ? stdout : stderr, QStringLiteral("zembrel: ") + text + QLatin1Char('\n'));
    return code;
}

QString shown(const QString& file) {
    return QDir::toNativeSeparators(file);
}

// Why nothing at `file` can be worked on as a record file: something that is
// not a file (a folder, a FIFO, a device, a socket) stands there.
std::optional<QString> notAFile(const QString& file) {
    // A missing file is no problem here: an import may create it, and the other commands give
    // their own answer. Links are followed, so a link to a regular file passes.
    const QFileInfo info(file);
    if (!info.exists() || info.isFile())
        return std::nullopt;
    return Say("\"%1\" is not a file; nothing was done.", "“%1”不是文件，什么也没有做。")
        .arg(shown(file));
}

int restore(const StartOptions& options) {
    // The claim is made on this very file before prevInstance() is asked, and before anything is
    // replaced; the order must stay, or the file could change under a running program.
    platform::services().instance->take(options.recordFile);
    if (platform::services().instance->prevInstance())
        return say(kUsageExitCode, Say("Zembrel is running on this record file: end it before "
                                       "restoring.",
                                       "Zembrel 正在使用这个记录文件，请先退出它再恢复。"));
    const main_window::RestoreReport report = main_window::RestoreFromCommandLine(
        options.recordFile.toStdString(), options.restoreBackup.toStdString());
    // Every failure of the report becomes 1, whatever its own code; the text carries the details.
    return say(report.code == 0 ? 0 : kRefusedExitCode, report.text);
}

int compact(const QString& file) {
    // Kinds that can be refused from the first bytes are answered before the instance is claimed,
    // so nothing is taken for a file that will not be worked on.
    switch (KindOfFile(file)) {
    case RecordFileKind::Missing:
        return say(kUsageExitCode,
                   QStringLiteral("找不到记录文件“%1”，没有压缩任何东西。").arg(shown(file)));
    case RecordFileKind::Jet:
        return say(kRefusedExitCode,
                   QStringLiteral("“%1”是 Windows 上的 Zembrel 所用的旧格式记录文件，"
                                  "需要先升级：请不带 --compact 启动程序。")
                       .arg(shown(file)));
    case RecordFileKind::Other:
        return say(kRefusedExitCode,
                   QStringLiteral("“%1”不是 Zembrel 的记录文件。").arg(shown(file)));
    case RecordFileKind::Unreadable:
        return say(kUsageExitCode, QStringLiteral("无法读取“%1”。").arg(shown(file)));
    // RunCommand has already refused a folder through notAFile, so in practice a record file gets
    // this far. The case is listed to keep the switch complete.
    case RecordFileKind::Folder:
    case RecordFileKind::Record:
        break;
    }
    platform::services().instance->take(file);
    if (platform::services().instance->prevInstance())
        return say(kUsageExitCode,
                   QStringLiteral("Zembrel 正在使用这个记录文件，请先退出它再压缩。"));
    const main_window::CompactReport report =
        main_window::CompactFromCommandLine(file.toStdString());
    return say(report.code == 0 ? 0 : kRefusedExitCode, report.text);
}

// Engine errors that say the file itself is unsound, as against one that
// could not be reached.
bool unsound(const store::StoreError& e) {
    // SQLite keeps the primary code in the low byte of an extended one: 267 (SQLITE_CORRUPT_VTAB)
    // & 0xFF gives 11, SQLITE_CORRUPT. Without the mask the extended codes would match nothing
    // below.
    const int code = e.code() & 0xFF;
    // SQLITE_ERROR is too general to count by itself. Only a missing table or column marks the
    // file as unsound, and this is read from the engine's English message text.
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB ||
           (code == SQLITE_ERROR && (e.text().find("no such table") != std::string::npos ||
                                     e.text().find("no such column") != std::string::npos));
}

int check(const QString& file) {
    // Gives the same answers as compact up to this point, but claims no instance afterwards.
    switch (KindOfFile(file)) {
    case RecordFileKind::Missing:
        return say(kUsageExitCode,
                   QStringLiteral("找不到记录文件“%1”，没有检查任何东西。").arg(shown(file)));
    case RecordFileKind::Jet:
        return say(kRefusedExitCode,
                   QStringLiteral("“%1”是 Windows 上的 Zembrel 所用的旧格式记录文件，"
                                  "需要先升级：请不带 --check 启动程序。")
                       .arg(shown(file)));
    case RecordFileKind::Other:
        return say(kRefusedExitCode,
                   QStringLiteral("“%1”不是 Zembrel 的记录文件。").arg(shown(file)));
    case RecordFileKind::Unreadable:
        return say(kUsageExitCode, QStringLiteral("无法读取“%1”。").arg(shown(file)));
    case RecordFileKind::Folder:
    case RecordFileKind::Record:
        break;
    }
    store::WholeFileCheck result;
    try {
        result = store::CheckWholeRecordFile(file.toStdString());
    } catch (const store::StoreError& e) {
        // A damaged file gives 1, one that could not be examined, such as a locked one, gives 2.
        // The wording of the message follows the same test.
        return say(unsound(e) ? kRefusedExitCode : kUsageExitCode,
                   QStringLiteral("记录文件“%1”%2：数据库错误 %3：%4")
                       .arg(shown(file),
                            unsound(e) ? QStringLiteral("有问题") : QStringLiteral("无法检查"))
                       .arg(e.code())
                       .arg(QString::fromStdString(e.text())));
    }
    const QString head =
        QStringLiteral("记录文件“%1”共 %2 条记录，").arg(shown(file)).arg(result.records);
    // Must come before the comparison result is used: without a title copy there is nothing to
    // agree, and the file counts as sound.
    if (!result.titleCopy)
        return say(0, head + QStringLiteral("完好（这个文件没有标题副本）。"));
    if (result.titleCopyAgrees)
        return say(0, head + QStringLiteral("完好，标题副本与记录一致。"));
    // The records are in order, yet the code is 1, because --check promises status 0 only when the
    // copy agrees as well.
    return say(kRefusedExitCode,
               head + QStringLiteral("文件本身完好，但标题副本与记录不一致（%1 处不同）。"
                                     "程序下次写入时会重建标题副本。")
                          .arg(result.titleCopyDifferences));
}

int transfer(const StartOptions& options, const QString& file) {
    // What the transfer prints is gathered and written after it ends, with the program's name once
    // in front of the whole text. Only the import's progress lines go straight to standard error
    // while it runs. The code is returned as it came, unlike in restore and compact.
    std::ostringstream output;
    std::ostringstream errors;
    const int code =
        options.importPath.isEmpty()
            ? transfer::RunExport(file.toStdString(), options.exportPath.toStdString(),
                                  options.exportFormat.toStdString(), output, errors)
            : transfer::RunImport(file.toStdString(), options.importPath.toStdString(), output,
                                  errors, [](const std::string& line) {
                                      // How the find index comes on, as it does.
                                      write(stderr, QStringLiteral("zembrel: ") +
                                                        QString::fromStdString(line) + '\n');
                                  });
    if (!output.str().empty())
        write(stdout, QStringLiteral("zembrel: ") + QString::fromStdString(output.str()));
    if (!errors.str().empty())
        write(stderr, QStringLiteral("zembrel: ") + QString::fromStdString(errors.str()));
    return code;
}

} // namespace

int RunCommand(const StartOptions& given, const QString& programFolder) {
    StartOptions options = given;
    if (options.recordFile.isEmpty()) {
        // An empty file means the default place, looked up as showHelp does it, so a command works
        // on the file that --help names.
        const LibraryPlace place = ChooseLibraryPlace(LookUpLibraryFacts(programFolder, {}));
        QString why;
        // Only an import gets the data folder made for it. MakeDataFolder stands last in the
        // condition because it acts: it runs only when the command is an import and there is a
        // folder to make.
        if (!options.importPath.isEmpty() && !place.folderToMake.isEmpty() &&
            !platform::MakeDataFolder(place.folderToMake, &why))
            return say(kUsageExitCode, Say("The data folder \"%1\" cannot be made: %2",
                                           "无法建立数据文件夹“%1”：%2")
                                           .arg(place.folderToMake, why));
        options.recordFile = place.recordFile;
    }
    // Placed after the default has been filled in, so a named file and the default one are both
    // tested.
    if (const std::optional<QString> problem = notAFile(options.recordFile))
        return say(kUsageExitCode, *problem);
    // The first command found is run. ParseCommandLine lets through one at most, so the order
    // decides nothing for options that come from it.
    if (!options.restoreBackup.isEmpty())
        return restore(options);
    if (options.check)
        return check(options.recordFile);
    if (options.compact)
        return compact(options.recordFile);
    // Reached when no other command was set, so the caller must make sure that options.command()
    // is true; with neither path given this would start an export.
    return transfer(options, options.recordFile);
}

} // namespace zembrel::app
