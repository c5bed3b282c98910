#pragma once

#include <QList>

class QAction;

// The commands that do not touch the records: the About and Help windows, the
// author's addresses handed to the desktop, and ending the program.
namespace zembrel::main_window {

void ShowAboutWindow();
// The Help window; its topic of added commands lists `added`, in that order,
// as their menu items show them.
void ShowHelpWindow(const QList<const QAction*>& added);
void OpenEmail();
void OpenHomepage();
// Keeps the text the edit mode holds unsaved (recovery.h), then ends.
void EndProgram();

} // namespace zembrel::main_window
