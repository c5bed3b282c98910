#include "main_window/window_commands.h"

#include "dialogs/dialogs.h"
#include "main_window/recovery.h"
#include "platform/services.h"
#include "settings/display_settings.h"

namespace zembrel::main_window {

void ShowAboutWindow() {
    dialogs::ShowAbout();
}

void ShowHelpWindow() {
    dialogs::ShowHelp();
}

void OpenEmail() {
    platform::services().desktop->openAddress(QStringLiteral("MailTo:") +
                                              QString::fromUtf8(settings::AuthorEmail));
}

void OpenHomepage() {
    platform::services().desktop->openAddress(QStringLiteral("Http:\\\\") +
                                              QString::fromUtf8(settings::AuthorHomepage));
}

void EndProgram() {
    KeepUnsavedText();
    platform::services().process->endProcess(0);
}

} // namespace zembrel::main_window
