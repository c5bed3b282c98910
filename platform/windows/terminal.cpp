#include "platform/terminal.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace zembrel::platform {
namespace {

bool isConsole(DWORD which) {
    DWORD mode = 0;
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool isSet(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle && handle != INVALID_HANDLE_VALUE;
}

} // namespace

void AttachStartingConsole() {
    // A program of the windows subsystem starts without a console; started
    // from one, it writes there. Output already sent to a file or a pipe
    // stays there.
    if (isSet(STD_OUTPUT_HANDLE) && isSet(STD_ERROR_HANDLE))
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!isSet(STD_OUTPUT_HANDLE))
        (void)std::freopen("CONOUT$", "w", stdout);
    if (!isSet(STD_ERROR_HANDLE))
        (void)std::freopen("CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
}

bool StandardErrorIsTerminal() {
    return isConsole(STD_ERROR_HANDLE);
}

} // namespace zembrel::platform
