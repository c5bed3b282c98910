#include "platform/address.h"
#include "platform/qt_services.h"

#include <windows.h>

#include <shellapi.h>

namespace zembrel::platform {
namespace {

// The shell's default action for the address: the mail program for mailto:,
// the browser for a web address.
class ShellDesktopService final : public DesktopService {
public:
    void openAddress(const QString& address) override {
        const QUrl url = desktopUrl(address);
        if (!url.isValid())
            return;
        const std::wstring target = url.toString(QUrl::FullyEncoded).toStdWString();
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
};

} // namespace

std::unique_ptr<DesktopService> makeDesktopService() {
    return std::make_unique<ShellDesktopService>();
}

} // namespace zembrel::platform
