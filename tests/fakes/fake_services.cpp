/*
 * Implements the fakes that need more than a line, and the installing of the whole set. Each call
 * is recorded before its result is worked out, so a test can check the attempt even when the
 * answer is a refusal or a miss.
 */
#include "fake_services.h"

namespace zembrel::testing {

platform::MessageAnswer FakeMessages::show(const QString& text, platform::MessageStyle style,
                                           const QString& title) {
    return showAbout(text, QString(), style, title);
}

platform::MessageAnswer FakeMessages::showAbout(const QString& text, const QString& subject,
                                                platform::MessageStyle style,
                                                const QString& title) {
    // The record comes first and the answer is chosen after `whileOpen`, so that callback can
    // already see the entry in `shown` and can still queue the answer to this very box.
    const Shown entry{text, style, title, subject};
    shown.append(entry);
    if (whileOpen)
        whileOpen(entry);
    if (!answers.empty()) {
        const platform::MessageAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    using platform::MessageStyle;
    // The flag is removed before comparing, so a system-modal Yes/No box still gets Yes and not
    // the final Ok.
    const MessageStyle buttons = platform::WithoutFlag(style, MessageStyle::SystemModal);
    if (buttons == MessageStyle::YesNoQuestion)
        return platform::MessageAnswer::Yes;
    if (buttons == (MessageStyle::YesNoQuestion | MessageStyle::DefaultButton2))
        return platform::MessageAnswer::No;
    return platform::MessageAnswer::Ok;
}

bool FakeLauncher::startProgram(const QString& program, const QStringList& arguments) {
    started.append({program, arguments});
    return succeed;
}

std::optional<platform::RegistryValue> FakeRegistry::queryValue(std::uint32_t,
                                                                const QString& keyName,
                                                                const QString& valueName,
                                                                std::uint32_t bufferSize) {
    const QString key = keyName + QLatin1Char('|') + valueName;
    lookups.append(key);
    const auto found = values.constFind(key);
    // A value that exactly fills the buffer is found: 1024 bytes fit in 1024, 1025 do not.
    if (found == values.constEnd() || static_cast<std::uint32_t>(found->bytes.size()) > bufferSize)
        return std::nullopt;
    return *found;
}

// `previous_` is declared last, so the fakes are already constructed when their addresses are
// installed.
FakeServices::FakeServices()
    : previous_(platform::setServices(platform::Services{&messages, &desktop, &launcher,
                                                         &systemInformation, &instance, &windows,
                                                         &process, &screenReader})) {}

FakeServices::~FakeServices() {
    platform::setServices(previous_);
}

} // namespace zembrel::testing
