#include "platform/folders.h"
#include "platform/qt_services.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>

namespace zembrel::platform {
namespace {

// A named mutex of this session, one per record file. The system closes it
// with the process's last handle, however the process ends, so a copy that
// crashed leaves nothing behind.
class MutexInstanceFlag final : public InstanceFlag {
public:
    MutexInstanceFlag() = default;
    ~MutexInstanceFlag() override {
        if (mutex_)
            CloseHandle(mutex_);
    }
    MutexInstanceFlag(const MutexInstanceFlag&) = delete;
    MutexInstanceFlag& operator=(const MutexInstanceFlag&) = delete;

    void take(const QString& recordFile) override {
        if (taken_)
            return;
        taken_ = true;
        const QString name =
            QStringLiteral("Local\\") + QFileInfo(instanceLockName(recordFile)).completeBaseName();
        mutex_ = CreateMutexW(nullptr, FALSE, name.toStdWString().c_str());
        if (!mutex_)
            return; // with no flag, this copy runs
        previous_ = GetLastError() == ERROR_ALREADY_EXISTS;
    }
    bool prevInstance() const override { return previous_; }

private:
    HANDLE mutex_ = nullptr;
    bool taken_ = false;
    bool previous_ = false;
};

} // namespace

QString instanceFlagFolder() {
    // Named mutexes need no folder; the user's local application data holds
    // what else a running copy keeps.
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!QDir::isAbsolutePath(local))
        return {};
    const QString folder = QDir::fromNativeSeparators(local) + QStringLiteral("/Zembrel");
    return MakePrivateFolder(folder) ? folder : QString();
}

std::unique_ptr<InstanceFlag> makeInstanceFlag() {
    return std::make_unique<MutexInstanceFlag>();
}

} // namespace zembrel::platform
