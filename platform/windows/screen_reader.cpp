#include "platform/screen_reader.h"

namespace zembrel::platform {

// UI Automation reads the new name from the window when the toolkit's
// name-change event reaches it.
void TellNewName(QWidget*) {}

} // namespace zembrel::platform
