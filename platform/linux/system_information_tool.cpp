#include "platform/qt_services.h"

#include <QStandardPaths>

namespace zembrel::platform {
namespace {

// The desktop's own system information program, the first of a short list
// found on PATH.
class DesktopSystemInformationTool final : public SystemInformationTool {
public:
    std::optional<QString> path() override {
        for (const char* tool : {"hardinfo", "kinfocenter", "gnome-system-monitor"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (!path.isEmpty())
                return path;
        }
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<SystemInformationTool> makeSystemInformationTool() {
    return std::make_unique<DesktopSystemInformationTool>();
}

} // namespace zembrel::platform
