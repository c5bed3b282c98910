#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// Writing exported files. Nothing is written under its final name until it is
// complete: a file or folder is built under a temporary name beside the target
// and renamed into place at the end.
namespace zembrel::transfer {

// A path from UTF-8 text, and back.
std::filesystem::path PathOf(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);

// A sibling of `target` for building it: its name followed by ".part-" and a
// random number.
std::filesystem::path TemporarySibling(const std::filesystem::path& target);

// A file written from the start, buffered. Failures throw TransferError naming
// the file and the system's reason. close() flushes and, unless told not to,
// syncs the file to the disk.
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    void put(char c) {
        if (used_ == sizeof buffer_)
            flushBuffer();
        buffer_[used_++] = c;
    }
    void close(bool sync = true);

private:
    void flushBuffer();
    [[noreturn]] void fail(const char* what);

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    char buffer_[1 << 16];
    std::size_t used_ = 0;
};

// Syncs every file written under `folder` to the disk (the whole file system
// where the system can do that in one call).
void SyncFolder(const std::filesystem::path& folder);

// Moves the finished `built` into place at `target`, which must not exist or,
// for a folder, be an empty folder. Throws TransferError otherwise.
void MoveIntoPlace(const std::filesystem::path& built, const std::filesystem::path& target);

// Removes a file or folder left by an unfinished run; never throws.
void RemoveQuietly(const std::filesystem::path& path);

// Reads a whole regular file of at most `limit` bytes; nothing when it cannot
// be read or is larger. A FIFO, a device or a socket is never opened
// (store/input_file.h). One look, one open, reads and a close: a folder of a
// million files is read at the pace of these calls.
struct ReadResult {
    bool ok = false;
    bool tooLarge = false;
    // A regular file was there, readable or not.
    bool regular = false;
    // Nothing was there.
    bool missing = false;
    std::string bytes;
};
ReadResult ReadWholeFile(const std::filesystem::path& path, std::size_t limit);

} // namespace zembrel::transfer
