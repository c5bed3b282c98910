/*
 * Wraps the Linux calls that open and sync files and read or write them at an offset. The
 * functions share no state, and a descriptor or stream they open belongs to the caller. Opening
 * for reading goes by the name first and then by the opened descriptor, and sorts a failure into a
 * PathKind instead of leaving it to errno.
 */
#include "platform/file_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrel::platform {

PathKind KindOf(const std::filesystem::path& path) {
    struct stat status {};
    // ENOTDIR means that a part above the last one is no folder, as in "/a/file/x", so nothing can
    // stand at the name.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unreadable;
    return S_ISREG(status.st_mode) ? PathKind::Regular : PathKind::Other;
}

int OpenForReading(const std::filesystem::path& path, PathKind* kind, std::uint64_t* size) {
    *kind = KindOf(path);
    if (*kind != PathKind::Regular)
        return -1;
    // Not blocking while it is opened: whatever stands there by now, the open
    // returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *kind = errno == ENOENT ? PathKind::Missing : PathKind::Unreadable;
        return -1;
    }
    struct stat status {};
    // Asked again of the descriptor, because the name may have passed to a pipe or a folder since
    // KindOf looked.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        *kind = PathKind::Other;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbx");
}

bool SyncDescriptor(int fd) {
    return ::fsync(fd) == 0;
}

bool SyncFolder(const std::filesystem::path& folder, bool wholeFileSystem) {
    // An empty path, such as the parent of a bare file name, stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool synced = (wholeFileSystem ? ::syncfs(fd) : ::fsync(fd)) == 0;
    // The close may change errno, and the caller is to find the reason of the sync.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

int NamelessFile(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EOPNOTSUPP comes from a file system without O_TMPFILE, EISDIR from a kernel that does not
    // know the flag. Any other error is final.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR))
        return fd;
    // A file system without nameless files: a named one, unlinked at once.
    std::string name = (folder / ".zembrel-import-XXXXXX").string();
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(name.c_str());
    return named;
}

std::int64_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, into, size, static_cast<off_t>(offset));
}

// May write fewer bytes than asked, as pwrite does; the caller goes on at the offset plus the
// result.
std::int64_t WriteAt(int fd, const char* bytes, std::size_t size, std::uint64_t offset) {
    return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

void AdviseWillRead(int fd) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
}

void CloseDescriptor(int fd) {
    ::close(fd);
}

} // namespace zembrel::platform
