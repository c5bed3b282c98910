#pragma once

#include "app/command_line.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace zembrel::store {
class Session;
}

namespace zembrel::main_window {
class MainWindow;
}

namespace zembrel::app {

class SplashWindow;

// The record file's full path, fixed once by the splash window's load.
extern std::string DatabaseFile;

// The windows start-up made. The main window lives until the process ends; the
// splash window closes (and deletes) itself. Whatever is still there when this
// goes is deleted.
struct StartedWindows {
    StartedWindows();
    StartedWindows(const StartedWindows&) = delete;
    StartedWindows& operator=(const StartedWindows&) = delete;
    StartedWindows(StartedWindows&&) noexcept;
    StartedWindows& operator=(StartedWindows&&) noexcept;
    ~StartedWindows();

    QPointer<SplashWindow> splash;
    QPointer<main_window::MainWindow> select;
};

// The program's start-up on the record file `options` name (the one in the
// program's folder when they name none), in this order: load the splash window
// (it makes itself topmost, takes the previous-instance flag for the record
// file, and creates the file when missing), show and repaint it, load the
// main window without showing it, show it maximised. A second copy is
// refused in the splash window's load, before any window of its own shows,
// and Main returns with no window. Nothing here waits for the event loop, so
// no click or timer tick is delivered before this returns. Store failures
// propagate.
//
// With `library` (a library on a server), the window works on it instead: no
// record file is made or upgraded, and no flag is taken, since copies on
// several machines, or several on one, share a server library safely.
StartedWindows Main(const QString& programFolder, const StartOptions& options = {},
                    std::unique_ptr<store::Session> library = nullptr);

// The whole program on an application object that already exists: Main in the
// program's folder, then the event loop. Returns the exit code. A failure that
// escapes start-up is reported as the event loop reports it (Application) and
// ends the program with a non-zero code. `library`, when given, is the
// library the window opens instead of the record file (a server library).
// `started`, when given, runs once Main has made the windows, before the event
// loop: a seam for the start-up benchmark, which the program itself never
// fills.
int Run(const QString& programFolder, const StartOptions& options = {},
        std::unique_ptr<store::Session> library = nullptr,
        const std::function<void(const StartedWindows&)>& started = {});

} // namespace zembrel::app
