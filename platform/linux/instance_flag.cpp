#include "platform/folders.h"
#include "platform/qt_services.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrel::platform {
namespace {

// An advisory lock on the marker file. The kernel drops it with the process's
// last descriptor, however the process ends, so there is no stale lock to
// recognise, and nothing is written. The file itself stays: removing it would
// let a copy that opened it just before lock a file no longer in the folder.
class FlockInstanceFlag final : public InstanceFlag {
public:
    FlockInstanceFlag() = default;
    ~FlockInstanceFlag() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FlockInstanceFlag(const FlockInstanceFlag&) = delete;
    FlockInstanceFlag& operator=(const FlockInstanceFlag&) = delete;

    void take(const QString& recordFile) override {
        if (taken_)
            return;
        taken_ = true;
        const QString path = instanceLockPath(recordFile);
        if (path.isEmpty())
            return; // with no folder of the user's own, this copy runs
        // Never follow a link planted in place of the marker.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                     0600);
        if (fd_ < 0)
            return; // with no marker, this copy runs
        // Only a marker of this user's own may decide.
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            previous_ = errno == EWOULDBLOCK;
            break;
        }
    }
    bool prevInstance() const override { return previous_; }

private:
    int fd_ = -1;
    bool taken_ = false;
    bool previous_ = false;
};

// An absolute folder named by the variable, or nothing.
QString absoluteFromEnvironment(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

} // namespace

QString instanceFlagFolder() {
    QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime))
        return runtime;
    // The cache folder: $XDG_CACHE_HOME, else ~/.cache; never a shared one.
    QString cache = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.isEmpty()) {
        const QString home = absoluteFromEnvironment("HOME");
        if (home.isEmpty())
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    QString folder = cache + QStringLiteral("/zembrel");
    if (!MakePrivateFolder(folder))
        return {};
    if (!IsPrivateFolder(folder)) {
        // A real folder of this user's own with too open a mode is closed;
        // anything else (a link, another user's folder) is left alone.
        struct stat info {};
        const QByteArray name = QFile::encodeName(folder);
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid() || ::chmod(name.constData(), 0700) != 0 ||
            !IsPrivateFolder(folder))
            return {};
    }
    return folder;
}

std::unique_ptr<InstanceFlag> makeInstanceFlag() {
    return std::make_unique<FlockInstanceFlag>();
}

} // namespace zembrel::platform
