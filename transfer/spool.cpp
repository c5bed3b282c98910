/*
 * Writes title and text pairs to a nameless file as two 8-byte lengths, low byte first, followed
 * by the bytes of both, and reads them back in the same order. Appends collect in a buffer that
 * flush empties into the file. finish must follow the last append, since readers read the
 * descriptor and never see the writer's buffer. Each reader keeps its own buffer and offset and
 * reads by position, so several can share one descriptor.
 */
#include "transfer/spool.h"

#include "transfer/transfer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/file_calls.h"

namespace zembrel::transfer {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

void putLength(char* into, std::uint64_t length) {
    for (int i = 0; i < 8; ++i)
        into[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
}

std::uint64_t lengthOf(const char* bytes) {
    std::uint64_t length = 0;
    // The cast to unsigned char matters: where char is signed, a byte of 0x80 or more would
    // otherwise extend its sign over all the higher bytes.
    for (int i = 0; i < 8; ++i)
        length |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return length;
}

} // namespace

std::unique_ptr<Spool> Spool::In(const std::filesystem::path& folder) {
    const int fd = platform::NamelessFile(folder.empty() ? std::filesystem::path(".") : folder);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<Spool>(new Spool(fd));
}

Spool::Spool(int fd) : fd_(fd), buffer_(kBufferBytes) {}

Spool::~Spool() {
    platform::CloseDescriptor(fd_);
}

// size_ is both the bytes stored so far and the offset of the next write, so a partial write
// simply continues where it stopped.
bool Spool::flush() {
    std::size_t done = 0;
    while (done < used_) {
        const std::int64_t written =
            platform::WriteAt(fd_, buffer_.data() + done, used_ - done, size_);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, or the loop would never end.
        if (written <= 0)
            return false;
        done += static_cast<std::size_t>(written);
        size_ += static_cast<std::uint64_t>(written);
    }
    used_ = 0;
    return true;
}

bool Spool::write(const char* bytes, std::size_t size) {
    while (size > 0) {
        if (used_ == buffer_.size() && !flush())
            return false;
        const std::size_t part = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, bytes, part);
        used_ += part;
        bytes += part;
        size -= part;
    }
    return true;
}

bool Spool::append(std::string_view title, std::string_view text) {
    if (failed_)
        return false;
    char lengths[16];
    putLength(lengths, title.size());
    putLength(lengths + 8, text.size());
    // A failure can leave part of an entry behind, so failed_ stays set and bars later appends;
    // entries_ counts whole entries only.
    failed_ = !write(lengths, sizeof lengths) || !write(title.data(), title.size()) ||
              !write(text.data(), text.size());
    if (!failed_)
        ++entries_;
    return !failed_;
}

bool Spool::finish() {
    failed_ = failed_ || !flush();
    return !failed_;
}

// The entry count is taken here, so build a reader after finish. It keeps a reference, and the
// spool must outlive it.
Spool::Reader::Reader(const Spool& spool)
    : spool_(spool), buffer_(kBufferBytes), left_(spool.entries_) {}

void Spool::Reader::read(char* into, std::size_t size) {
    while (size > 0) {
        if (start_ == end_) {
            // A long text is read straight into its place.
            char* target = size >= buffer_.size() ? into : buffer_.data();
            const std::size_t want = size >= buffer_.size() ? size : buffer_.size();
            const std::int64_t got = platform::ReadAt(spool_.fd_, target, want, offset_);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Reaching the end inside an entry sets no errno, so it is reported as an I/O
                // error.
                const int error = got < 0 ? errno : EIO;
                throw TransferError("无法读取导入的临时文件：" +
                                    std::generic_category().message(error));
            }
            offset_ += static_cast<std::uint64_t>(got);
            if (target == into) {
                into += got;
                size -= static_cast<std::size_t>(got);
                continue;
            }
            start_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        const std::size_t part = std::min(size, end_ - start_);
        std::memcpy(into, buffer_.data() + start_, part);
        start_ += part;
        into += part;
        size -= part;
    }
}

bool Spool::Reader::next(std::string& title, std::string& text) {
    if (left_ == 0)
        return false;
    char lengths[16];
    read(lengths, sizeof lengths);
    title.resize(lengthOf(lengths));
    read(title.data(), title.size());
    text.resize(lengthOf(lengths + 8));
    read(text.data(), text.size());
    --left_;
    return true;
}

} // namespace zembrel::transfer
