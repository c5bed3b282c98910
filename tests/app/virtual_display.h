/*
 * Starts an Xvfb server in the constructor and stops it in the destructor, so the display lives as
 * long as the object. The number the server prints becomes the DISPLAY value in environment(),
 * which the xdotool runs use and a program to be tested can be started with. Check isValid()
 * before the rest: a tool that isn't found or a server that stays silent leaves the display name
 * empty. The window id from findWindow() is what pressEnter() takes.
 */
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

// A virtual X server of its own, and xdotool to find windows and answer
// message boxes.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool_.isEmpty())
            return;
        // -displayfd 1: the server picks a free display and prints its number.
        server_.setProgram(xvfb);
        server_.setArguments(
            {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        server_.start();
        // Blocks for up to ten seconds. On a timeout display_ stays empty, and the destructor
        // still stops the process.
        if (!server_.waitForReadyRead(10000))
            return;
        const QByteArray number = server_.readLine().trimmed();
        if (!number.isEmpty())
            display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~VirtualDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) {
                server_.kill();
                server_.waitForFinished(5000);
            }
        }
    }
    bool isValid() const { return !display_.isEmpty(); }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        // Makes Qt programs use X11 even if the inherited environment names another platform
        // plugin.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }
    QString xdotool(const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(environment());
        tool.start(xdotool_, arguments);
        tool.waitForFinished(10000);
        return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
    }
    // A visible window of that process whose title matches `pattern`; waits.
    QString findWindow(qint64 pid, const QString& pattern, int timeoutMs = 20000) const {
        // Looks at least once, however short the time.
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            // With --all a window must match both the process and the title; by default xdotool
            // accepts either.
            const QString found = xdotool({"search", "--all", "--onlyvisible", "--pid",
                                           QString::number(pid), "--name", pattern});
            if (!found.isEmpty())
                return found.split(QLatin1Char('\n')).first();
            if (deadline.hasExpired())
                return {};
            // Keeps this process's own events running between two looks.
            QTest::qWait(100);
        }
    }
    void pressEnter(const QString& window) const {
        // --sync waits for the focus to arrive, since the key below names no window and goes to
        // the focused one.
        xdotool({"windowfocus", "--sync", window});
        xdotool({"key", "--clearmodifiers", "Return"});
    }

private:
    QProcess server_;
    QString xdotool_;
    QString display_;
};
