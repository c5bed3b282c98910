/*
 * Keeps the one set of service pointers in force, filled on first use with the real
 * implementations. services() returns a reference to that set, so what setServices() swaps in is
 * seen through references already held. The set owns nothing: a replacement object must live as
 * long as it is installed.
 */
#include "platform/services.h"

#include "platform/qt_services.h"
#include "settings/display_settings.h"

namespace zembrel::platform {

MessageAnswer MessageService::show(const QString& text, MessageStyle style) {
    // Goes through the virtual overload, so a replacement service receives the default title too.
    return show(text, style, QString::fromUtf8(settings::ProgramTitle));
}

namespace {

struct RealServices {
    QtMessageService messages;
    std::unique_ptr<DesktopService> desktop = makeDesktopService();
    QtProgramLauncher launcher;
    std::unique_ptr<SystemInformationTool> systemInformation = makeSystemInformationTool();
    std::unique_ptr<InstanceFlag> instance = makeInstanceFlag();
    QtWindowSystem windows;
    QtProcessControl process;
    std::unique_ptr<ScreenReader> screenReader = makeScreenReader();
};

Services makeRealServices() {
    // Static, because the returned pointers lead into this object.
    static RealServices real;
    return Services{
        &real.messages,      real.desktop.get(), &real.launcher, real.systemInformation.get(),
        real.instance.get(), &real.windows,      &real.process,  real.screenReader.get()};
}

} // namespace

Services& services() {
    static Services current = makeRealServices();
    return current;
}

Services setServices(const Services& replacement) {
    Services& current = services();
    // A copy, taken before the slots change; a reference would return the new set.
    const Services previous = current;
    auto take = [](auto*& slot, auto* value) {
        if (value)
            slot = value;
    };
    take(current.messages, replacement.messages);
    take(current.desktop, replacement.desktop);
    take(current.launcher, replacement.launcher);
    take(current.systemInformation, replacement.systemInformation);
    take(current.instance, replacement.instance);
    take(current.windows, replacement.windows);
    take(current.process, replacement.process);
    take(current.screenReader, replacement.screenReader);
    return previous;
}

} // namespace zembrel::platform
