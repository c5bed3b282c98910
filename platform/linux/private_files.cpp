/*
 * Makes, copies, replaces and opens files and folders meant for this user alone. What lstat or
 * fstat finds is sorted into a Standing, which decides whether a path may be used and, through
 * refusal, which error the caller gets. New files come from createPrivate, or from a temporary
 * name that is renamed into place. Errors travel in errno until lastError picks them up, so no
 * other call may come between a failure and that reading. When filling a new file fails, it is
 * unlinked before the error is returned.
 */
#include "platform/private_files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace zembrel::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The error that says why nothing may be written at a path that stands so.
std::error_code refusal(Standing standing) {
    switch (standing) {
    case Standing::Link:
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    case Standing::NotOwn:
        return std::make_error_code(std::errc::operation_not_permitted);
    case Standing::OwnFolder:
        return std::make_error_code(std::errc::is_a_directory);
    default:
        return std::make_error_code(std::errc::invalid_argument);
    }
}

Standing standingOf(const struct stat& info) {
    // The link is tested before the owner, so a link is reported as Link whoever owns it. Only an
    // lstat result can show one.
    if (S_ISLNK(info.st_mode))
        return Standing::Link;
    if (info.st_uid != ::geteuid())
        return Standing::NotOwn;
    if (S_ISREG(info.st_mode))
        return Standing::OwnFile;
    if (S_ISDIR(info.st_mode))
        return Standing::OwnFolder;
    return Standing::Special;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, for the error a close can report (a write-back that failed).
    bool close() {
        const int fd = fd_;
        // Given up before the close, even if that fails: the destructor would otherwise close the
        // number a second time, when another open may already have reused it.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the bytes: if 60 of 100 went out, the next round starts at
        // byte 60 with 40 left.
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A new file of mode 0600 whatever the umask; -1 when anything stands there.
int createPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    // The umask can only take rights away from the mode given to open: under 0200 the file would
    // start as 0400. Setting the mode again brings back 0600.
    if (fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        // Kept aside because close and unlink may change errno, which the callers read through
        // lastError.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

Standing LookAt(const std::string& path) {
    // lstat does not follow a link in the last part of the path, so the link itself is judged and
    // not its target.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Standing::Missing;
    return standingOf(info);
}

int PermissionsOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    // Includes the setuid, setgid and sticky bits: a setgid folder of mode 0700 gives 02700.
    return static_cast<int>(info.st_mode & 07777);
}

std::error_code KeepPrivateFolder(const std::string& path) {
    bool made = false;
    if (::mkdir(path.c_str(), S_IRWXU) == 0)
        made = true;
    else if (errno != EEXIST)
        return lastError();
    // Looked at through a descriptor of the folder itself: a link or a file
    // put in its place after the check cannot be the one that is changed.
    Descriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) {
        // The name is looked at only to choose the error; nothing is changed on the strength of
        // it.
        const Standing standing = LookAt(path);
        return standing == Standing::Missing ? lastError() : refusal(standing);
    }
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return lastError();
    if (info.st_uid != ::geteuid())
        return refusal(Standing::NotOwn);
    const mode_t mode = info.st_mode & 07777;
    // A folder made just now gets the full 0700, whatever the umask took. One that stood already
    // keeps only the owner's rights it had: 0755 becomes 0700, and 0550 becomes 0500.
    const mode_t wanted = made ? S_IRWXU : mode & S_IRWXU;
    if (mode != wanted && ::fchmod(folder.get(), wanted) != 0)
        return lastError();
    return {};
}

std::error_code CreatePrivateFile(const std::string& path) {
    Descriptor file(createPrivate(path));
    if (file.get() < 0)
        return lastError();
    if (!file.close()) {
        const std::error_code error = lastError();
        ::unlink(path.c_str());
        return error;
    }
    return {};
}

std::error_code CopyToPrivateFile(const std::string& source, const std::string& target) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (from.get() < 0)
        return lastError();
    // Created only once the source is open, so a source that cannot be read leaves no empty target
    // behind. A target that already exists ends the copy with EEXIST and is not touched.
    Descriptor to(createPrivate(target));
    if (to.get() < 0)
        return lastError();
    const auto fail = [&] {
        // Read before the unlink, which may set errno itself.
        const std::error_code error = lastError();
        ::unlink(target.c_str());
        return error;
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail();
        if (got == 0)
            break;
        if (!writeAll(to.get(), buffer.data(), static_cast<std::size_t>(got)))
            return fail();
    }
    // A failed write-back may show only here, while the target can still be removed. If fsync
    // fails, close is skipped and the destructor closes the descriptor.
    if (::fsync(to.get()) != 0 || !to.close())
        return fail();
    return {};
}

std::error_code WritePrivateFile(const std::string& path, std::string_view bytes) {
    const Standing standing = LookAt(path);
    if (standing != Standing::Missing && standing != Standing::OwnFile)
        return refusal(standing);
    // The temporary file lies beside the target because rename works only within one file system.
    // The rename swaps the content in one step, so a reader opening the name finds either the old
    // file or the whole new one.
    std::string temp = path + ".XXXXXX";
    Descriptor file(::mkostemp(temp.data(), O_CLOEXEC));
    if (file.get() < 0)
        return lastError();
    const auto fail = [&] {
        const std::error_code error = lastError();
        ::unlink(temp.c_str());
        return error;
    };
    // Mode, content and fsync all come before the rename; otherwise a power loss could leave the
    // name on an empty or partial file.
    if (::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0 ||
        !writeAll(file.get(), bytes.data(), bytes.size()) || ::fsync(file.get()) != 0 ||
        !file.close())
        return fail();
    // A rename replaces whatever stands at the name and never writes through
    // it; the look above only keeps a link or another user's file in place.
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail();
    return {};
}

int OpenOwnFile(const std::string& path, Standing* why) {
    const auto refuse = [&](Standing standing) {
        if (why)
            *why = standing;
        return -1;
    };
    // Not blocking: a pipe would otherwise wait for a writer here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // With O_NOFOLLOW, a link in the last part of the path fails with ELOOP. For other errors the
    // name is looked at again to tell the caller what stands there.
    if (fd < 0)
        return refuse(errno == ELOOP ? Standing::Link : LookAt(path));
    struct stat info {};
    // Judged through the descriptor, so the file that was checked is the one returned, even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || standingOf(info) != Standing::OwnFile) {
        const Standing standing = standingOf(info);
        ::close(fd);
        return refuse(standing);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (why)
        *why = Standing::OwnFile;
    return fd;
}

} // namespace zembrel::platform
