#pragma once

// The commands that do not touch the records: the About and Help windows, the
// author's addresses handed to the desktop, and ending the program.
namespace zembrel::main_window {

void ShowAboutWindow();
void ShowHelpWindow();
void OpenEmail();
void OpenHomepage();
// Keeps the text the edit mode holds unsaved (recovery.h), then ends.
void EndProgram();

} // namespace zembrel::main_window
