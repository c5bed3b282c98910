#include "platform/qt_services.h"

#include <windows.h>

#include <shellapi.h>

namespace zembrel::platform {
namespace {

// The shell receives the address exactly as written, in the ANSI code page.
class ShellDesktopService final : public DesktopService {
public:
    void openAddress(const QString& address) override {
        const QByteArray ansi = address.toLocal8Bit();
        ShellExecuteA(nullptr, nullptr, ansi.constData(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

} // namespace

std::unique_ptr<DesktopService> makeDesktopService() {
    return std::make_unique<ShellDesktopService>();
}

} // namespace zembrel::platform
