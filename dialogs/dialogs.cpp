#include "dialogs.h"

namespace zembrel::dialogs {

QWidget* ShowAbout() { return nullptr; }

QWidget* ShowHelp() { return nullptr; }

} // namespace zembrel::dialogs
