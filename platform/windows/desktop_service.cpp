#include "platform/address.h"
#include "platform/qt_services.h"

#include <windows.h>

#include <shellapi.h>

#include <functional>

namespace zembrel::platform {
namespace {

// The shell's default action for the address: the mail program for mailto:,
// the browser for a web address. ShellExecute answers at once whether a
// program took it (a value above 32) or none is associated.
class ShellDesktopService final : public DesktopService {
public:
    void openAddress(const QString& address, std::function<void()> noProgram) override {
        const QUrl url = desktopUrl(address);
        const std::wstring target = url.toString(QUrl::FullyEncoded).toStdWString();
        const bool taken =
            url.isValid() &&
            reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr,
                                                    nullptr, SW_SHOWNORMAL)) > 32;
        if (!taken && noProgram)
            noProgram();
    }
};

} // namespace

std::unique_ptr<DesktopService> makeDesktopService() {
    return std::make_unique<ShellDesktopService>();
}

} // namespace zembrel::platform
