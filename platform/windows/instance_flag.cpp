#include "platform/folders.h"
#include "platform/qt_services.h"

#include <QLockFile>
#include <QStandardPaths>

#include <memory>

namespace zembrel::platform {
namespace {

// A lock file holding its owner's process id; a lock left by a copy that
// crashed or was killed is recognised by that id alone.
class LockFileInstanceFlag final : public InstanceFlag {
public:
    void take(const QString& recordFile) override {
        if (taken_)
            return;
        taken_ = true;
        const QString path = instanceLockPath(recordFile);
        if (path.isEmpty())
            return;
        lock_ = std::make_unique<QLockFile>(path);
        lock_->setStaleLockTime(0);
        previous_ = !lock_->tryLock(0) && lock_->error() == QLockFile::LockFailedError;
    }
    bool prevInstance() const override { return previous_; }

private:
    std::unique_ptr<QLockFile> lock_;
    bool taken_ = false;
    bool previous_ = false;
};

} // namespace

// The user's local application data, which only that user may enter.
QString instanceFlagFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/zembrel");
    return MakePrivateFolder(folder) ? folder : QString();
}

std::unique_ptr<InstanceFlag> makeInstanceFlag() {
    return std::make_unique<LockFileInstanceFlag>();
}

} // namespace zembrel::platform
