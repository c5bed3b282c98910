/*
 * Works on files through C runtime descriptors and reports failure through errno, with Win32 calls
 * beneath where the runtime has no equal. A descriptor comes from OpenForReading or NamelessFile,
 * is read or written at explicit offsets by ReadAt and WriteAt, and ends in CloseDescriptor.
 * ReadAt and WriteAt share one routine, which may move fewer bytes than asked, so callers go by
 * the count returned.
 */
#include "platform/file_calls.h"

#include <windows.h>

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <random>
#include <sys/stat.h>

namespace zembrel::platform {

PathKind KindOf(const std::filesystem::path& path) {
    struct _stat64 status {};
    if (_wstat64(path.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unreadable;
    return (status.st_mode & _S_IFMT) == _S_IFREG ? PathKind::Regular : PathKind::Other;
}

// On success `kind` is Regular and `size` is filled; on -1 `kind` tells why and `size` is left
// untouched.
int OpenForReading(const std::filesystem::path& path, PathKind* kind, std::uint64_t* size) {
    *kind = KindOf(path);
    if (*kind != PathKind::Regular)
        return -1;
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        *kind = errno == ENOENT ? PathKind::Missing : PathKind::Unreadable;
        return -1;
    }
    // The path may have come to name something else since KindOf looked, so the open descriptor
    // itself is asked again, and the size is taken from it.
    struct _stat64 status {};
    if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        *kind = PathKind::Other;
        return -1;
    }
    *size = static_cast<std::uint64_t>(status.st_size);
    return fd;
}

std::FILE* CreateNewFile(const std::filesystem::path& path) {
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    // _fdopen takes the descriptor over only when it succeeds; otherwise it still has to be closed
    // here.
    if (!file)
        _close(fd);
    return file;
}

bool SyncDescriptor(int fd) {
    return _commit(fd) == 0;
}

bool SyncFolder(const std::filesystem::path& folder, bool wholeFileSystem) {
    // NTFS journals its names; what a folder holds needs no sync of its own.
    (void)folder;
    (void)wholeFileSystem;
    return true;
}

int NamelessFile(const std::filesystem::path& folder) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::filesystem::path name =
            folder / (L".zembrel-import-" + std::to_wstring(random() & 0xFFFFFF));
        // Deleted by the system when its last descriptor closes.
        const int fd = _wopen(name.c_str(),
                              _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT |
                                  _O_TEMPORARY | _O_SHORT_LIVED,
                              _S_IREAD | _S_IWRITE);
        // Only a name already in use is worth another draw; a missing folder or a denied access
        // would fail the same way sixteen times.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

namespace {

// Exactly one of `into` and `from` is set, and that picks reading or writing.
std::int64_t transferAt(int fd, char* into, const char* from, std::size_t size,
                        std::uint64_t offset) {
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    // The offset travels as two 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // A DWORD cannot hold every size_t, so one call moves at most 1 GiB; a request for 3 GiB
    // returns at most 1 GiB.
    const DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    const BOOL ok =
        into ? ReadFile(file, into, chunk, &done, &at) : WriteFile(file, from, chunk, &done, &at);
    if (!ok) {
        // Reading at or past the end with an explicit offset fails with this code; it is turned
        // into the usual 0 for end of file.
        if (into && GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
        return -1;
    }
    return done;
}

} // namespace

std::int64_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset) {
    return transferAt(fd, into, nullptr, size, offset);
}

std::int64_t WriteAt(int fd, const char* bytes, std::size_t size, std::uint64_t offset) {
    return transferAt(fd, nullptr, bytes, size, offset);
}

void AdviseWillRead(int fd) {
    (void)fd;
}

void CloseDescriptor(int fd) {
    _close(fd);
}

} // namespace zembrel::platform
