/*
 * Asks the C runtime whether standard error's descriptor is a character device.
 */
#include "platform/terminal.h"

#include <io.h>
#include <stdio.h>

namespace zembrel::platform {

bool StandardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

} // namespace zembrel::platform
