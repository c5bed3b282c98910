#pragma once

#include "platform/services.h"

#include <memory>
#include <optional>

// The real services that work alike on every platform Qt runs on.
namespace zembrel::platform {

class QtMessageService final : public MessageService {
public:
    using MessageService::show;
    MessageAnswer show(const QString& text, MessageStyle style, const QString& title) override;
    MessageAnswer showAbout(const QString& text, const QString& subject, MessageStyle style,
                            const QString& title) override;
};

class QtProgramLauncher final : public ProgramLauncher {
public:
    bool startProgram(const QString& program, const QStringList& arguments) override;
};

class QtWindowSystem final : public WindowSystem {
public:
    void setTopMost(QWidget* window) override;
};

// Leaves the event loop with the exit code; no window's close handler runs.
// Asked before the program's event loop has started (during start-up, where
// QCoreApplication::exit has no loop to leave), the request is kept so that the
// program ends instead of entering the loop: see requestedExit().
class QtProcessControl final : public ProcessControl {
public:
    void endProcess(int exitCode) override;
    // The exit code of the first endProcess call, if there was one.
    static std::optional<int> requestedExit();
};

// The folder that holds the marks of running copies: the user's runtime folder
// when it is the user's own (mode 0700), else a folder of the user's cache made
// so; empty when there is no such folder (then no copy is seen). A folder that
// another user owns or may enter is never used.
QString instanceFlagFolder();
// The name of the file that marks a copy running on the record file: one per
// canonical path of the record file.
QString instanceLockName(const QString& recordFile);
// That file in instanceFlagFolder(); empty without the folder.
QString instanceLockPath(const QString& recordFile);

// Per platform (linux/ or windows/).
std::unique_ptr<DesktopService> makeDesktopService();
std::unique_ptr<SystemInformationTool> makeSystemInformationTool();
// The previous-instance flag, not yet taken. Once taken it goes with the
// process, so a copy that crashed or was killed blocks nothing.
std::unique_ptr<InstanceFlag> makeInstanceFlag();
std::unique_ptr<ScreenReader> makeScreenReader();

} // namespace zembrel::platform
