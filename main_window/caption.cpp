/*
 * Builds the window's captions and the note on a record's last change from the arguments and fixed
 * wording alone.
 */
#include "main_window/caption.h"

#include "settings/display_settings.h"

#include <QDateTime>

namespace zembrel::main_window {

QString CountCaption(int recordCount) {
    return QString::fromUtf8(settings::ProgramVersionTitle) + QStringLiteral("--共有") +
           QString::number(recordCount) + QStringLiteral("条记录");
}

QString BrowsingCaption(int recordCount, int listIndex) {
    // Widened before the addition, so the largest int cannot overflow; index 0 reads as 第1条.
    return CountCaption(recordCount) + QStringLiteral("-这是第") +
           QString::number(static_cast<long long>(listIndex) + 1) + QStringLiteral("条记录");
}

QString ChangeNote(const std::optional<store::LastChange>& change) {
    // A time of zero or less counts as unknown, like no change at all.
    if (!change || change->at <= 0)
        return {};
    QString note =
        QStringLiteral("最后修改：") + QDateTime::fromSecsSinceEpoch(change->at)
                                           .toLocalTime()
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!change->by.empty())
        note += QStringLiteral("（%1）").arg(QString::fromStdString(change->by));
    return note;
}

} // namespace zembrel::main_window
