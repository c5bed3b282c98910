#include "app/startup.h"

#include "app/application.h"
#include "app/splash_window.h"
#include "main_window/main_window.h"
#include "main_window/window_commands.h"
#include "platform/qt_services.h"
#include "platform/services.h"
#include "platform/stop_requests.h"
#include "store/session.h"

#include <QApplication>
#include <QTimer>

#include <utility>

namespace zembrel::app {

std::string DatabaseFile;

StartedWindows::StartedWindows() = default;
// A moved-from set owns nothing, so that its end deletes nothing.
StartedWindows::StartedWindows(StartedWindows&& other) noexcept
    : splash(std::exchange(other.splash, nullptr)), select(std::exchange(other.select, nullptr)) {}

StartedWindows& StartedWindows::operator=(StartedWindows&& other) noexcept {
    // Without this test, a set assigned to itself would delete its own windows.
    if (this != &other) {
        delete splash.data();
        delete select.data();
        splash = std::exchange(other.splash, nullptr);
        select = std::exchange(other.select, nullptr);
    }
    return *this;
}

StartedWindows::~StartedWindows() {
    // A QPointer turns null when its window is deleted elsewhere, so a splash window that has
    // already gone is not deleted twice.
    delete splash.data();
    delete select.data();
}

StartedWindows Main(const QString& programFolder, const StartOptions& options,
                    std::unique_ptr<store::Session> library) {
    StartedWindows windows;
    windows.splash = new SplashWindow(programFolder, options.recordFile);
    if (library)
        windows.splash->useLibraryNamed(library->name());
    windows.splash->loadAndShow();
    if (!windows.splash->programContinues())
        return windows;
    windows.splash->repaintNow();

    windows.select = new main_window::MainWindow(DatabaseFile);
    if (library)
        windows.select->useSession(std::move(library));
    windows.select->load();
    windows.select->showMaximized();

    if (windows.splash)
        windows.splash->startupFinished();
    return windows;
}

int Run(const QString& programFolder, const StartOptions& options,
        std::unique_ptr<store::Session> library,
        const std::function<void(const StartedWindows&)>& started) {
    try {
        const StartedWindows windows = Main(programFolder, options, std::move(library));
        // Start-up may already have asked the process to end; its code is returned here, before
        // the event loop is entered.
        if (const auto code = platform::QtProcessControl::requestedExit())
            return *code;
        // Told to stop, the program ends as when its window closes.
        platform::WatchStopRequests(QCoreApplication::instance(),
                                    [] { main_window::EndProgram(); });
        // The zero timer fires once the event loop runs, so this work does not delay start-up.
        // With the window as context, the call is dropped if the window is destroyed first.
        if (windows.select)
            QTimer::singleShot(0, windows.select,
                               [select = windows.select] { select->startRecoveryAndBackups(); });
        if (started)
            started(windows);
        return QApplication::exec();
    } catch (const std::exception& error) {
        // The windows are gone by now, so the box stands alone.
        reportUnhandledError(error);
        return kUnhandledErrorExitCode;
    }
}

} // namespace zembrel::app
