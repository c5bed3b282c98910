#pragma once

#include <functional>

// The whole program, from its command line to the end of its event loop.
namespace zembrel::app {

struct StartedWindows;

// Reads the command line before any window and runs a command it asks for
// (help, version, export, import, restore, check) on an application object
// that needs no display, answering in words alone (commands.h). Otherwise
// makes the application object (a clear message and kUsageExitCode when there
// is no graphical display), settles where the record file lives (making the
// user's data folder when the rule picks it) and runs start-up. Problems
// before start-up go to standard error, and, unless a command was asked for,
// into a message box when standard error is no terminal. Returns the exit
// code. `started` goes to Run:
// a seam for the start-up benchmark, which the program itself never fills.
int RunProgram(int argc, char* argv[],
               const std::function<void(const StartedWindows&)>& started = {});

} // namespace zembrel::app
