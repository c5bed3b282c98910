#pragma once

#include "app/command_line.h"

#include <QString>

// The commands of the command line: --restore, --check, --export and
// --import. Each runs without a window and without any message box, on an
// application object that needs no display, prints what it did on standard
// output or why it did nothing on standard error, and returns the exit code:
// 0 done, kRefusedExitCode (1) when there was nothing to do or the user's
// files were refused, kUsageExitCode (2) on an error. A FIFO, a device or a
// socket where the record file should be is refused, never opened.
namespace zembrel::app {

// Runs the command `options` asks for, on the record file they name (else
// the one start-up would open; an import makes the data folder when the rule
// chose it).
int RunCommand(const StartOptions& options, const QString& programFolder);

} // namespace zembrel::app
