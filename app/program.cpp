#include "app/program.h"

#include "app/application.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/library_location.h"
#include "app/server_login.h"
#include "app/startup.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "platform/terminal.h"
#include "server/server_schema.h"
#include "server/server_session.h"
#include "store/session.h"
#include "transfer/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#ifndef ZEMBREL_VERSION
#define ZEMBREL_VERSION "0"
#endif
#ifndef ZEMBREL_APP_ID
#define ZEMBREL_APP_ID "zembrel"
#endif

namespace zembrel::app {
namespace {

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

// Qt ends a program that finds no display from inside the application
// object's constructor (a fatal message, then abort). While the object is
// made, its messages are held: a fatal one ends the program with our own
// message and kUsageExitCode; the rest are passed on once it stands.
class DisplayGuard {
public:
    explicit DisplayGuard(QString noDisplayMessage) {
        message_ = std::move(noDisplayMessage);
        held_.clear();
        previous_ = qInstallMessageHandler(&DisplayGuard::hold);
    }
    ~DisplayGuard() {
        qInstallMessageHandler(previous_);
        for (const Held& held : held_) {
            const QMessageLogContext context(
                nullptr, 0, nullptr, held.category.isEmpty() ? nullptr : held.category.constData());
            if (previous_)
                previous_(held.type, context, held.text);
            else
                write(stderr, held.text + QLatin1Char('\n'));
        }
        held_.clear();
    }
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            write(stderr, message_);
            std::_Exit(kUsageExitCode);
        }
        held_.push_back({type, QByteArray(context.category), text});
    }

    static inline QString message_;
    static inline std::vector<Held> held_;
    static inline QtMessageHandler previous_ = nullptr;
};

QString noDisplayMessage() {
    return QStringLiteral("zembrel: ") +
           QString::fromUtf8("Zembrel 是图形界面程序，需要图形显示，但无法连接到显示器。"
                             "请在桌面环境中启动，或设置 DISPLAY 或 WAYLAND_DISPLAY。\n");
}

// The application object, or the end of the program when there is no display
// (with `message` on standard error when it is not empty).
std::unique_ptr<Application> makeApplication(int& argc, char** argv, const QString& message) {
    const DisplayGuard guard(message);
    return std::make_unique<Application>(argc, argv);
}

// A problem before start-up: standard error, and a message box for a user who
// started the program without a terminal.
int reportProblem(const QString& text, int& argc, char** argv,
                  std::unique_ptr<Application> application = nullptr) {
    write(stderr, text);
    if (platform::StandardErrorIsTerminal())
        return kUsageExitCode;
    if (!application)
        application = makeApplication(argc, argv, QString());
    QString shown = text.trimmed();
    if (shown.startsWith(QLatin1String("zembrel: ")))
        shown = shown.mid(9);
    platform::services().messages->show(shown, platform::MessageStyle::Exclamation);
    return kUsageExitCode;
}

// The library on the server opened as start-up opens it, without a window or
// a question (the password comes from ~/.pgpass or PGPASSWORD), for a command
// that runs without a display; nothing, after saying why on standard error.
std::unique_ptr<store::Session> openForCommand(const StartOptions& options, const char* command) {
    bool asked = false;
    ServerLogin login = OpenServerLibrary(options.server, [&asked](const QString&, bool) {
        asked = true;
        return std::optional<QString>();
    });
    if (!login.session) {
        write(stderr, login.problem);
        if (asked)
            write(stderr, QStringLiteral("zembrel: %1 不询问密码：请把密码写入 "
                                         "~/.pgpass（权限 0600）或 PGPASSWORD。\n")
                              .arg(QString::fromLatin1(command)));
    }
    return std::move(login.session);
}

// --grant: messages go to standard output and standard error. 0 when
// granted, 2 when the library or the role cannot be used, 1 when the grant
// failed.
int RunGrant(const StartOptions& options) {
    const std::unique_ptr<store::Session> session = openForCommand(options, "--grant");
    if (!session)
        return kUsageExitCode;
    auto* library = dynamic_cast<server::ServerSession*>(session.get());
    const std::string role = options.grantRole.toStdString();
    try {
        library->grant(role, options.grantReadOnly);
    } catch (const server::NoSuchRole& error) {
        write(stderr, QStringLiteral("zembrel: ") + QString::fromStdString(error.text()) + '\n');
        return kUsageExitCode;
    } catch (const store::StoreError& error) {
        write(stderr, QStringLiteral("zembrel: ") + QString::fromStdString(error.text()) + '\n');
        return 1;
    }
    write(stdout, QStringLiteral("zembrel: ") +
                      (options.grantReadOnly
                           ? QString::fromUtf8("已授予用户“%1”读取资料库“%2”所需的权限（只读）。\n")
                           : QString::fromUtf8("已授予用户“%1”读取和修改资料库“%2”所需的权限。\n"))
                          .arg(options.grantRole, QString::fromStdString(library->name())));
    return 0;
}

// --export and --import with --server: as on a record file (transfer/
// command_line.h), on the library the server keeps.
int RunServerTransfer(const StartOptions& options) {
    const bool exporting = !options.exportPath.isEmpty();
    const std::unique_ptr<store::Session> session =
        openForCommand(options, exporting ? "--export" : "--import");
    if (!session)
        return kUsageExitCode;
    const transfer::Library library = transfer::SessionLibrary(*session);
    std::ostringstream output;
    std::ostringstream errors;
    const int code =
        exporting ? transfer::RunExport(library, options.exportPath.toStdString(),
                                        options.exportFormat.toStdString(), output, errors)
                  : transfer::RunImport(library, options.importPath.toStdString(), output, errors);
    if (!output.str().empty())
        write(stdout, QStringLiteral("zembrel: ") + QString::fromStdString(output.str()));
    if (!errors.str().empty())
        write(stderr, QStringLiteral("zembrel: ") + QString::fromStdString(errors.str()));
    return code;
}

} // namespace

int RunProgram(int argc, char* argv[], const std::function<void(const StartedWindows&)>& started) {
    QCoreApplication::setApplicationName(QStringLiteral("zembrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEMBREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(ZEMBREL_APP_ID));

    // The command line first, on an application object that needs no display.
    CommandLine commandLine;
    QString programFolder;
    {
        const QCoreApplication core(argc, argv);
        installQtTranslations(QLocale::system());
        programFolder = QCoreApplication::applicationDirPath();
        commandLine = ParseCommandLine(QCoreApplication::arguments(), programFolder);
        // A command never needs a display: it runs here, on this object.
        if (!commandLine.exit && commandLine.options.transfers() &&
            !commandLine.options.server.isEmpty())
            return RunServerTransfer(commandLine.options);
        if (!commandLine.exit && commandLine.options.command())
            return RunCommand(commandLine.options, programFolder);
        if (!commandLine.exit && !commandLine.options.grantRole.isEmpty())
            return RunGrant(commandLine.options);
    }
    if (const auto& exit = commandLine.exit) {
        if (!exit->output.isEmpty())
            write(stdout, exit->output);
        if (exit->error.isEmpty())
            return exit->code;
        // A script that asked for a command is answered in words alone.
        if (commandLine.command) {
            write(stderr, exit->error);
            return exit->code;
        }
        return reportProblem(exit->error, argc, argv);
    }

    StartOptions& options = commandLine.options;
    std::unique_ptr<Application> application;
    std::unique_ptr<store::Session> library;
    if (!options.server.isEmpty()) {
        // Connected before any window, so that a server that is down is
        // reported without a display too; the application object is made
        // only when a password must be asked for.
        ServerLogin login =
            OpenServerLibrary(options.server, [&](const QString& server, bool refused) {
                if (!application)
                    application = makeApplication(argc, argv, noDisplayMessage());
                return AskPasswordInDialog(server, refused);
            });
        if (!login.session)
            return reportProblem(login.problem, argc, argv, std::move(application));
        library = std::move(login.session);
    }
    if (!application)
        application = makeApplication(argc, argv, noDisplayMessage());
    if (!library && options.recordFile.isEmpty()) {
        const LibraryPlace place = ChooseLibraryPlace(LookUpLibraryFacts(programFolder, {}));
        QString why;
        if (!place.folderToMake.isEmpty() && !platform::MakeDataFolder(place.folderToMake, &why))
            return reportProblem(
                QStringLiteral("zembrel: ") +
                    QString::fromUtf8("无法建立数据文件夹“%1”：%2\n").arg(place.folderToMake, why),
                argc, argv, std::move(application));
        options.recordFile = place.recordFile;
    }
    return Run(programFolder, options, std::move(library), started);
}

} // namespace zembrel::app
