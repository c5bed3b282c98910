/*
 * Hands an address to the desktop and reports through a callback when that fails. The address
 * becomes a URL first, and an invalid one fails at once. Where xdg-open is found, its process runs
 * on after openAddress has returned, so the outcome arrives later through the event loop; without
 * it, Qt's launcher answers before the call returns.
 */
#include "platform/address.h"
#include "platform/qt_services.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace zembrel::platform {
namespace {

// Through xdg-open, whose exit status says whether a program took the
// address (Qt's own launch says nothing of it); without xdg-open, through Qt,
// which looks for a browser of its own.
class UrlDesktopService final : public DesktopService {
public:
    void openAddress(const QString& address, std::function<void()> noProgram) override {
        const QUrl url = desktopUrl(address);
        // Holds its own copy of the callback, since the process handlers may need it after
        // openAddress has returned.
        const auto fail = [noProgram] {
            if (noProgram)
                noProgram();
        };
        if (!url.isValid())
            return fail();
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty()) {
            if (!QDesktopServices::openUrl(url))
                fail();
            return;
        }
        auto* process = new QProcess(QCoreApplication::instance());
        QObject::connect(process, &QProcess::finished, process,
                         [process, fail](int code, QProcess::ExitStatus status) {
                             if (status != QProcess::NormalExit || code != 0)
                                 fail();
                             process->deleteLater();
                         });
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process, fail](QProcess::ProcessError error) {
                             // A process that fails to start emits no finished signal, so it is
                             // reported and deleted here. A crash emits both signals and is left
                             // to the finished handler, so that noProgram runs once.
                             if (error != QProcess::FailedToStart)
                                 return;
                             fail();
                             process->deleteLater();
                         });
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->start(opener, {url.toString(QUrl::FullyEncoded)});
    }
};

} // namespace

std::unique_ptr<DesktopService> makeDesktopService() {
    return std::make_unique<UrlDesktopService>();
}

} // namespace zembrel::platform
