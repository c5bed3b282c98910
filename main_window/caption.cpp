/*
 * Builds the window title from a record count, and the browsing form by appending a position to
 * it.
 */
#include "main_window/caption.h"

#include "settings/display_settings.h"

namespace zembrel::main_window {

QString CountCaption(int recordCount) {
    return QString::fromUtf8(settings::ProgramVersionTitle) + QStringLiteral("--共有") +
           QString::number(recordCount) + QStringLiteral("条记录");
}

QString BrowsingCaption(int recordCount, int listIndex) {
    // Widened before adding 1, so no int overflows; index 0 shows 1.
    return CountCaption(recordCount) + QStringLiteral("-这是第") +
           QString::number(static_cast<long long>(listIndex) + 1) + QStringLiteral("条记录");
}

} // namespace zembrel::main_window
