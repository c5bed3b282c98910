#include "platform/qt_services.h"

#include <QLockFile>

namespace zembrel::platform {
namespace {

// A lock file holding its owner's process id; a lock left by a copy that
// crashed or was killed is recognised by that id alone.
class LockFileInstanceFlag final : public InstanceFlag {
public:
    explicit LockFileInstanceFlag(const QString& path) : lock_(path) {
        lock_.setStaleLockTime(0);
        previous_ = !lock_.tryLock(0) && lock_.error() == QLockFile::LockFailedError;
    }

    bool prevInstance() const override { return previous_; }

private:
    QLockFile lock_;
    bool previous_ = false;
};

} // namespace

std::unique_ptr<InstanceFlag> makeInstanceFlag() {
    return std::make_unique<LockFileInstanceFlag>(instanceLockPath());
}

} // namespace zembrel::platform
