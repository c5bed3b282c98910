#include "app/program.h"
#include "platform/terminal.h"

int main(int argc, char* argv[]) {
    zembrel::platform::AttachStartingConsole();
    return zembrel::app::RunProgram(argc, argv);
}
