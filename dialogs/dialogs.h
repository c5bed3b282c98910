#pragma once

#include "dialogs/help_logic.h"

#include <QList>

class QWidget;

// The secondary windows are single and modeless: showing one that is not open
// creates it (its state starts afresh), showing one that is open only brings it
// to the front; closing one discards it.
namespace zembrel::dialogs {

// Shows the About window; returns it.
QWidget* ShowAbout();

// Shows the Help window; returns it. A window it creates lists `added` in its
// topic of added commands.
QWidget* ShowHelp(const QList<AddedCommand>& added = {});

} // namespace zembrel::dialogs
