#include "dialogs/sysinfo.h"

#include "platform/services.h"
#include "store/database_file.h"

#include <QDebug>

#include <exception>

namespace zembrel::dialogs {

QString SysInfoUnavailableText() {
    return QString::fromUtf8("此时系统信息无效");
}

bool RegistryFileExists(const QString& path) {
    return store::FileExists(
        QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString());
}

void StartSysInfo() {
    try {
        const std::optional<QString> path = platform::services().systemInformation->path();
        // An empty path names no program: it cannot be started.
        if (path && !path->isEmpty() && platform::services().launcher->startProgram(*path, {}))
            return;
    } catch (const std::exception& e) {
        // A system that cannot be asked ends in the message below, as one
        // that names no tool does.
        qWarning("system information tool: %s", e.what());
    }
    platform::services().messages->show(SysInfoUnavailableText(), platform::MessageStyle::Ok);
}

} // namespace zembrel::dialogs
