#pragma once

class QWidget;

// The secondary windows are single and modeless: showing one that is not open
// creates it (its state starts afresh), showing one that is open only brings it
// to the front; closing one discards it.
namespace zembrel::dialogs {

// Shows the About window; returns it.
QWidget* ShowAbout();

// Shows the Help window; returns it.
QWidget* ShowHelp();

} // namespace zembrel::dialogs
