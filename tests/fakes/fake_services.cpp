#include "fake_services.h"

namespace zembrel::testing {

int FakeMessages::MsgBox(const QString& text, int style, const QString& title) {
    return MsgBoxAbout(text, QString(), style, title);
}

int FakeMessages::MsgBoxAbout(const QString& text, const QString& subject, int style,
                              const QString& title) {
    const Shown entry{text, style, title, subject};
    shown.append(entry);
    if (whileOpen)
        whileOpen(entry);
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    if ((style & ~platform::vbSystemModal) == platform::vbYesNoQuestion)
        return platform::vbYes;
    if ((style & ~platform::vbSystemModal) ==
        (platform::vbYesNoQuestion | platform::vbDefaultButton2))
        return platform::vbNo;
    return platform::vbOK;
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
    if (found == values.constEnd() || static_cast<std::uint32_t>(found->bytes.size()) > bufferSize)
        return std::nullopt;
    return *found;
}

FakeServices::FakeServices()
    : previous_(platform::setServices(platform::Services{&messages, &desktop, &launcher, &registry,
                                                         &instance, &windows, &process,
                                                         &screenReader})) {}

FakeServices::~FakeServices() {
    platform::setServices(previous_);
}

} // namespace zembrel::testing
