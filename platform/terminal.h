#pragma once

namespace zembrel::platform {

// Joins the console the program was started from, when its output goes
// nowhere else, so that the command-line modes write where they were asked
// (on Windows, where a windowed program starts without one); elsewhere
// nothing. Called first thing in main.
void AttachStartingConsole();

// True when the process's standard error is a terminal that a person reads;
// false when it goes to a file, a pipe or nowhere (a start from the desktop).
bool StandardErrorIsTerminal();

} // namespace zembrel::platform
