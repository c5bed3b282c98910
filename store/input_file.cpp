#include "store/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrel::store {

InputFile::InputFile(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        kind_ = errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Unreadable;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        kind_ = Kind::NotRegular;
        return;
    }
    // Not blocking while it is opened: whatever stands there by now, the open
    // returns at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        kind_ = errno == ENOENT ? Kind::Missing : Kind::Unreadable;
        return;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        kind_ = Kind::NotRegular;
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    kind_ = Kind::Regular;
    size_ = static_cast<std::uint64_t>(status.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t InputFile::read(char* buffer, std::size_t length) {
    std::size_t done = 0;
    while (fd_ >= 0 && done < length) {
        const ssize_t got = ::read(fd_, buffer + done, length - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return fd_ >= 0 ? static_cast<std::int64_t>(done) : -1;
}

int InputFile::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

} // namespace zembrel::store
