#pragma once

#include "platform/registry_tool.h"
#include "platform/services.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>

namespace zembrel::testing {

// A message box that records what it was asked to show and answers from a
// script (setNextAnswer), else with the default button: Yes for a Yes/No box,
// No for one with MessageStyle::DefaultButton2.
class FakeMessages final : public platform::MessageService {
public:
    struct Shown {
        QString text;
        platform::MessageStyle style = platform::MessageStyle::Ok;
        QString title;
        QString subject;
    };
    using platform::MessageService::show;
    platform::MessageAnswer show(const QString& text, platform::MessageStyle style,
                                 const QString& title) override;
    platform::MessageAnswer showAbout(const QString& text, const QString& subject,
                                      platform::MessageStyle style, const QString& title) override;

    void setNextAnswer(platform::MessageAnswer answer) { answers.push_back(answer); }
    // Runs while the box would be open (a nested event loop in the real one).
    std::function<void(const Shown&)> whileOpen;

    QList<Shown> shown;
    std::deque<platform::MessageAnswer> answers;
};

// Opens nothing; with `noProgram`, says that the machine has no program for
// the address.
class FakeDesktop final : public platform::DesktopService {
public:
    void openAddress(const QString& address, std::function<void()> told) override {
        opened.append(address);
        if (noProgram && told)
            told();
    }
    QStringList opened;
    bool noProgram = false;
};

class FakeLauncher final : public platform::ProgramLauncher {
public:
    bool startProgram(const QString& program, const QStringList& arguments) override;
    struct Started {
        QString program;
        QStringList arguments;
    };
    QList<Started> started;
    bool succeed = true;
};

// A system that names its system information tool `toolPath` (by default none).
class FakeSystemInformationTool final : public platform::SystemInformationTool {
public:
    std::optional<QString> path() override { return toolPath; }
    std::optional<QString> toolPath;
};

// A registry of `values`, for the rule that reads the tool's path from one.
class FakeRegistry final : public platform::Registry {
public:
    std::optional<platform::RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                                      const QString& valueName,
                                                      std::uint32_t bufferSize) override;
    // Values by "key|value name"; a value larger than the buffer is not found.
    QMap<QString, platform::RegistryValue> values;
    QStringList lookups;
};

class FakeInstance final : public platform::InstanceFlag {
public:
    void take(const QString& recordFile) override { taken.append(recordFile); }
    bool prevInstance() const override { return previous; }
    bool previous = false;
    QStringList taken;
};

class FakeWindows final : public platform::WindowSystem {
public:
    void setTopMost(QWidget* window) override { topMost.append(window); }
    QList<QPointer<QWidget>> topMost;
};

class FakeProcess final : public platform::ProcessControl {
public:
    void endProcess(int exitCode) override { exitCodes.append(exitCode); }
    QList<int> exitCodes;
};

// Records what would have been said to screen readers.
class FakeScreenReader final : public platform::ScreenReader {
public:
    void announce(const QString& message) override { said.append(message); }
    QStringList said;
};

// Installs a full set of fakes for its lifetime and restores the previous
// services afterwards.
class FakeServices {
public:
    FakeServices();
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    FakeMessages messages;
    FakeDesktop desktop;
    FakeLauncher launcher;
    FakeSystemInformationTool systemInformation;
    FakeInstance instance;
    FakeWindows windows;
    FakeProcess process;
    FakeScreenReader screenReader;

private:
    platform::Services previous_;
};

} // namespace zembrel::testing
