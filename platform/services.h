#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// The seams between the windows and the platform. Every window reaches the
// platform only through these interfaces; the program installs the real ones at
// start-up and tests install fakes (tests/fakes) through setServices().
namespace zembrel::platform {

// A message box's buttons and icon, and whether it stands above every
// window. The values are those the boxes of the first design were made with.
enum class MessageStyle : int {
    Ok = 0,
    YesNoQuestion = 36, // Yes and No, question icon, Yes the default button
    Exclamation = 48,   // OK, exclamation icon
    // Added to a style: the second button (No) is the default one, for a
    // question whose Yes cannot be undone.
    DefaultButton2 = 256,
    // Added to a style: the box stands above every window, topmost ones too.
    SystemModal = 4096,
};
// A style with a flag added.
constexpr MessageStyle operator|(MessageStyle style, MessageStyle flag) {
    return static_cast<MessageStyle>(static_cast<int>(style) | static_cast<int>(flag));
}
constexpr bool HasFlag(MessageStyle style, MessageStyle flag) {
    return (static_cast<int>(style) & static_cast<int>(flag)) != 0;
}
constexpr MessageStyle WithoutFlag(MessageStyle style, MessageStyle flag) {
    return static_cast<MessageStyle>(static_cast<int>(style) & ~static_cast<int>(flag));
}

// The button a message box was closed with.
enum class MessageAnswer : int {
    Ok = 1,
    Yes = 6,
    No = 7,
};

// Modal message boxes. The title defaults to the program's, "Zembrel".
class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows `text` with the style's buttons and icon; returns the answer.
    virtual MessageAnswer show(const QString& text, MessageStyle style, const QString& title) = 0;
    MessageAnswer show(const QString& text, MessageStyle style = MessageStyle::Ok);
    // The same with `subject`, what the message is about (the record a
    // question would delete), on a line of its own below the text; where
    // there is no room for it, the text alone.
    virtual MessageAnswer showAbout(const QString& text, const QString& subject, MessageStyle style,
                                    const QString& title) {
        (void)subject;
        return show(text, style, title);
    }
};

// Hands an address ("MailTo:..." or "Http:\\...") to the desktop's default
// action. `noProgram` runs, now or later from the event loop, when the machine
// has no program for it (no e-mail program, no browser) or it failed to start.
class DesktopService {
public:
    virtual ~DesktopService() = default;
    virtual void openAddress(const QString& address, std::function<void()> noProgram) = 0;
};

// Starts a program by its path, in a normal window; never through a shell.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // True when the program was started.
    virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
};

// The system information tool: the program that tells about this computer,
// which the About window's system information button starts.
class SystemInformationTool {
public:
    virtual ~SystemInformationTool() = default;
    // The path to start it by, as the system names it (possibly empty);
    // nothing when the system names none. Throws when the system cannot be
    // asked.
    virtual std::optional<QString> path() = 0;
};

// Whether another copy of this program was running on the same record file
// when this one started. Start-up takes the flag once, as soon as it knows the
// record file; before that, and when no flag could be kept, no copy is seen.
class InstanceFlag {
public:
    virtual ~InstanceFlag() = default;
    // Takes the flag for the record file, named by any path that leads to it
    // (a link, "..", a relative path): copies are told apart by the file's
    // canonical path, which need not exist yet. Only the first call counts.
    virtual void take(const QString& recordFile) = 0;
    virtual bool prevInstance() const = 0;
};

// Window-system requests that the form code makes.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Puts the window into the topmost band without moving or resizing it.
    virtual void setTopMost(QWidget* window) = 0;
};

// Ends the whole process at once: no other window's handler runs.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual void endProcess(int exitCode) = 0;
};

// What the program tells screen readers beyond what its controls' accessible
// objects tell: a short word on something that just happened and shows
// nowhere a screen reader follows (a record stored, a search that went round
// the end of the list).
class ScreenReader {
public:
    virtual ~ScreenReader() = default;
    // Says `message` now, after what the controls told before; nothing while
    // no screen reader listens.
    virtual void announce(const QString& message) = 0;
};

struct Services {
    MessageService* messages = nullptr;
    DesktopService* desktop = nullptr;
    ProgramLauncher* launcher = nullptr;
    SystemInformationTool* systemInformation = nullptr;
    InstanceFlag* instance = nullptr;
    WindowSystem* windows = nullptr;
    ProcessControl* process = nullptr;
    ScreenReader* screenReader = nullptr;
};

// The services in force. Every member is set: the real ones by default.
Services& services();
// Replaces the services in force (members left null keep the current ones);
// returns the previous set so that a test can restore it.
Services setServices(const Services& replacement);

} // namespace zembrel::platform
