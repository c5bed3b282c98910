/*
 * Forwards window commands to the dialogs and platform layers, turning menu actions into plain
 * text for the Help window.
 */
#include "main_window/window_commands.h"

#include "dialogs/about_logic.h"
#include "dialogs/dialogs.h"
#include "main_window/recovery.h"
#include "platform/services.h"

#include <QAction>

namespace zembrel::main_window {

void ShowAboutWindow() {
    dialogs::ShowAbout();
}

void ShowHelpWindow(const QList<const QAction*>& added) {
    QList<dialogs::AddedCommand> commands;
    // The menu's "&" marks go, and the shortcut is spelt the same in any language: "&Undo" is
    // listed as "Undo" with "Ctrl+Z".
    for (const QAction* action : added)
        commands.append({QString(action->text()).remove(QLatin1Char('&')),
                         action->shortcut().toString(QKeySequence::PortableText)});
    dialogs::ShowHelp(commands);
}

void OpenEmail() {
    dialogs::OpenMailAddress();
}

void OpenHomepage() {
    dialogs::OpenHomepageAddress();
}

void EndProgram() {
    // Comes first, as nothing could save the text once the process has ended.
    KeepUnsavedText();
    platform::services().process->endProcess(0);
}

} // namespace zembrel::main_window
