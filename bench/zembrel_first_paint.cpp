// The program as the start-up benchmark starts it: zembrel's own start-up,
// which at the first paint of the main window that shows the browsing state
// whole writes "zembrel-first-paint" to standard output and ends the process
// at once.
#include "app/program.h"
#include "app/startup.h"
#include "main_window/main_window.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    return zembrel::app::RunProgram(argc, argv, [](const zembrel::app::StartedWindows& windows) {
        if (!windows.select)
            return;
        windows.select->setAfterCompletePaint([] {
            std::fputs("zembrel-first-paint\n", stdout);
            std::fflush(stdout);
            std::_Exit(0);
        });
    });
}
