#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// A file that is only read, opened so that a read can never wait on it: only
// a regular file (after links) is opened. A FIFO, a device or a socket is
// looked at but never opened, so an import, a check or a start never hangs
// on one and never sets off what opening a device may do. The file is looked
// at first and the descriptor checked again once open, so a file swapped
// between the two is refused too.
namespace zembrel::store {

class InputFile {
public:
    enum class Kind {
        Regular,    // open for reading
        Missing,    // nothing at the path (or a link that leads nowhere)
        NotRegular, // a folder, a FIFO, a device or a socket: not opened
        Unreadable, // there, but it cannot be opened
    };

    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Kind kind() const { return kind_; }
    bool isOpen() const { return fd_ >= 0; }
    // The descriptor (blocking reads), or -1.
    int descriptor() const { return fd_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }
    // Reads up to `length` bytes (fewer only at the end of the file); the
    // number read, or -1 on a failure.
    std::int64_t read(char* buffer, std::size_t length);
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
    Kind kind_ = Kind::Missing;
    std::uint64_t size_ = 0;
};

} // namespace zembrel::store
