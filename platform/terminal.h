#pragma once

namespace zembrel::platform {

// True when the process's standard error is a terminal that a person reads;
// false when it goes to a file, a pipe or nowhere (a start from the desktop).
bool StandardErrorIsTerminal();

} // namespace zembrel::platform
