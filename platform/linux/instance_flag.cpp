#include "platform/qt_services.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zembrel::platform {
namespace {

// An advisory lock on the marker file. The kernel drops it with the process's
// last descriptor, however the process ends, so there is no stale lock to
// recognise, and nothing is written. The file itself stays: removing it would
// let a copy that opened it just before lock a file no longer in the folder.
class FlockInstanceFlag final : public InstanceFlag {
public:
    explicit FlockInstanceFlag(const QString& path) {
        // Never follow a link planted in place of the marker.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                     0600);
        if (fd_ < 0)
            return; // with no marker, this copy runs
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            previous_ = errno == EWOULDBLOCK;
            break;
        }
    }
    ~FlockInstanceFlag() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FlockInstanceFlag(const FlockInstanceFlag&) = delete;
    FlockInstanceFlag& operator=(const FlockInstanceFlag&) = delete;

    bool prevInstance() const override { return previous_; }

private:
    int fd_ = -1;
    bool previous_ = false;
};

} // namespace

std::unique_ptr<InstanceFlag> makeInstanceFlag() {
    return std::make_unique<FlockInstanceFlag>(instanceLockPath());
}

} // namespace zembrel::platform
