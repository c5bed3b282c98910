#include "platform/qt_services.h"

#include <QStandardPaths>

namespace zembrel::platform {
namespace {

// There is no registry here. The one value the program looks up, the path of
// the system information tool, is answered with the desktop's own system
// information program when one is installed.
constexpr std::uint32_t kHKeyLocalMachine = 0x80000002;
constexpr std::uint32_t kRegSz = 1;

class DesktopToolRegistry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                            const QString& valueName,
                                            std::uint32_t bufferSize) override {
        if (root != kHKeyLocalMachine ||
            keyName.compare(QLatin1String("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                            Qt::CaseInsensitive) != 0 ||
            valueName.compare(QLatin1String("PATH"), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        for (const char* tool : {"hardinfo", "kinfocenter", "gnome-system-monitor"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
            if (path.isEmpty())
                continue;
            QByteArray bytes = path.toLocal8Bit();
            bytes.append('\0');
            if (static_cast<std::uint32_t>(bytes.size()) > bufferSize)
                return std::nullopt;
            return RegistryValue{kRegSz, bytes};
        }
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<Registry> makeRegistry() {
    return std::make_unique<DesktopToolRegistry>();
}

} // namespace zembrel::platform
