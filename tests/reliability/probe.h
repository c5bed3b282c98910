#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the store_probe helper and returns its one-line answer.
namespace zembrel::testing {

inline QString probePath() {
    return QStringLiteral(STORE_PROBE_PATH);
}

struct ProbeAnswer {
    int exitCode = -1;
    QString line; // "ok ...", "error <number> <text>", "invalid <text>"

    bool ok() const { return line.startsWith("ok"); }
    int errorCode() const {
        return line.startsWith("error ") ? line.section(' ', 1, 1).toInt() : 0;
    }
    QString errorText() const { return line.section(' ', 2); }
};

// `wrapper` runs the probe through another program (setpriv as another user).
inline ProbeAnswer runProbe(const QStringList& args, const QStringList& wrapper = {},
                            int timeoutMs = 60000) {
    QProcess process;
    if (wrapper.isEmpty())
        process.start(probePath(), args);
    else
        process.start(wrapper.front(), wrapper.mid(1) + QStringList{probePath()} + args);
    process.waitForFinished(timeoutMs);
    ProbeAnswer answer;
    answer.exitCode = process.exitCode();
    answer.line = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    if (answer.line.isEmpty())
        answer.line = "no answer: " + QString::fromUtf8(process.readAllStandardError()).trimmed();
    return answer;
}

} // namespace zembrel::testing
