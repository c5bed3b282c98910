/*
 * Opens a path through the platform layer, keeps the outcome as a kind, and owns the descriptor
 * until release() or destruction.
 */
#include "store/input_file.h"

#include "platform/file_calls.h"

#include <cerrno>
#include <unistd.h>

namespace zembrel::store {

InputFile::InputFile(const std::filesystem::path& path) {
    platform::PathKind kind = platform::PathKind::Missing;
    fd_ = platform::OpenForReading(path, &kind, &size_);
    switch (kind) {
    case platform::PathKind::Regular:
        kind_ = Kind::Regular;
        break;
    case platform::PathKind::Missing:
        kind_ = Kind::Missing;
        break;
    case platform::PathKind::Other:
        kind_ = Kind::NotRegular;
        break;
    case platform::PathKind::Unreadable:
        kind_ = Kind::Unreadable;
        break;
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        platform::CloseDescriptor(fd_);
}

std::int64_t InputFile::read(char* buffer, std::size_t length) {
    std::size_t done = 0;
    // One read call may return less than asked, so it repeats until the buffer is full or the file
    // ends. A failure returns -1 even after some bytes arrived.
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
    // Keeps the destructor from closing what the caller now owns; later reads return -1.
    fd_ = -1;
    return fd;
}

} // namespace zembrel::store
