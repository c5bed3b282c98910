#include "main_window/window_commands.h"

#include "dialogs/about_logic.h"
#include "dialogs/dialogs.h"
#include "platform/services.h"

namespace zembrel::main_window {

void ShowAboutWindow() {
    dialogs::ShowAbout();
}

void ShowHelpWindow() {
    dialogs::ShowHelp();
}

void OpenEmail() {
    platform::services().desktop->openAddress(dialogs::MailAddress());
}

void OpenHomepage() {
    platform::services().desktop->openAddress(dialogs::HomepageAddress());
}

void EndProgram() {
    platform::services().process->endProcess(0);
}

} // namespace zembrel::main_window
