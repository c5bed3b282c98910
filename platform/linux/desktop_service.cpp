/*
 * Opens an address with the desktop's own program once desktopUrl has turned it into a URL; one
 * that gives no valid URL is dropped without a word.
 */
#include "platform/address.h"
#include "platform/qt_services.h"

#include <QDesktopServices>

namespace zembrel::platform {
namespace {

class UrlDesktopService final : public DesktopService {
public:
    void openAddress(const QString& address) override {
        const QUrl url = desktopUrl(address);
        if (url.isValid())
            QDesktopServices::openUrl(url);
    }
};

} // namespace

std::unique_ptr<DesktopService> makeDesktopService() {
    return std::make_unique<UrlDesktopService>();
}

} // namespace zembrel::platform
