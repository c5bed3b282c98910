/*
 * Console attachment does nothing here; isatty() answers for standard error.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace zembrel::platform {

void AttachStartingConsole() {}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace zembrel::platform
