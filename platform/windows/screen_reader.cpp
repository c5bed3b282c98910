#include "platform/screen_reader.h"

#include "platform/qt_services.h"

namespace zembrel::platform {
namespace {

// The toolkit's UI Automation provider raises a name change with the new name
// itself, which Narrator and NVDA speak; it offers no notification event a
// program could raise for a message of its own (UiaRaiseNotificationEvent
// needs the provider's element), so a message is not spoken here.
class SilentScreenReader final : public ScreenReader {
public:
    void announce(const QString& message) override { (void)message; }
};

} // namespace

void TellNewName(QWidget* widget) {
    (void)widget;
}

std::unique_ptr<ScreenReader> makeScreenReader() {
    return std::make_unique<SilentScreenReader>();
}

} // namespace zembrel::platform
