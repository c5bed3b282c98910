/*
 * Holds the file handling that exports and imports share: buffered writing to a new file, moving a
 * finished result to its final name, and bounded reading of whole files. An export can be built
 * under a TemporarySibling name, closed with a sync and then passed to MoveIntoPlace, so that the
 * target name does not show a half-written result. Failures are mostly thrown as TransferError
 * with the system's message, while ReadWholeFile reports them in its result.
 */
#include "transfer/output_file.h"

#include "store/bulk_records.h"
#include "store/input_file.h"
#include "transfer/transfer.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "platform/file_calls.h"

namespace zembrel::transfer {

namespace fs = std::filesystem;

std::optional<Format> FormatByName(std::string_view name) {
    if (name == "json")
        return Format::Json;
    if (name == "txt")
        return Format::TextFolder;
    if (name == "md")
        return Format::MarkdownFolder;
    return std::nullopt;
}

void Control::checkCancel() const {
    if (cancelled())
        throw store::OperationCancelled();
}

fs::path PathOf(std::string_view utf8) {
    // The char8_t view tells the path that the bytes are UTF-8, whatever the locale.
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The name is in the target's own folder, so that the later rename stays within one file system:
// "a.json" may become "a.json.part-70211".
fs::path TemporarySibling(const fs::path& target) {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
    fs::path name = target.filename();
    name += ".part-" + std::to_string(digits(random));
    return target.parent_path() / name;
}

OutputFile::OutputFile(const fs::path& path) : path_(path) {
    file_ = platform::CreateNewFile(path);
    if (!file_)
        fail("无法创建");
}

// Bytes still in the buffer are dropped here, so a file is complete only after close() has
// returned.
OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
}

void OutputFile::fail(const char* what) {
    // Saved first, since building the message could change errno. Call this directly after the
    // failed call.
    const int error = errno;
    throw TransferError(std::string(what) + "“" + Utf8Of(path_) + "”：" +
                        std::generic_category().message(error));
}

void OutputFile::flushBuffer() {
    if (used_ && std::fwrite(buffer_, 1, used_, file_) != used_)
        fail("无法写入");
    used_ = 0;
}

void OutputFile::write(std::string_view bytes) {
    // Large pieces skip the buffer, but what is already waiting in it must go out first to keep
    // the order.
    if (bytes.size() >= sizeof buffer_) {
        flushBuffer();
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            fail("无法写入");
        return;
    }
    if (used_ + bytes.size() > sizeof buffer_)
        flushBuffer();
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void OutputFile::close(bool sync) {
    // The order matters: the sync covers only what has left both this buffer and the one of stdio.
    flushBuffer();
    if (std::fflush(file_) != 0)
        fail("无法写入");
    if (sync && !platform::SyncDescriptor(fileno(file_)))
        fail("无法写入");
    std::FILE* file = file_;
    // Cleared before fclose, which ends the stream even when it fails; otherwise the destructor
    // would close it a second time.
    file_ = nullptr;
    if (std::fclose(file) != 0)
        fail("无法写入");
}

void SyncFolder(const fs::path& folder) {
    if (!platform::SyncFolder(folder, true))
        throw TransferError("无法写入“" + Utf8Of(folder) + "”：" +
                            std::generic_category().message(errno));
}

void MoveIntoPlace(const fs::path& built, const fs::path& target) {
    std::error_code ec;
    // The link itself is looked at, not what it points to, so a symbolic link at the target counts
    // as existing and is refused, even a dangling one.
    const fs::file_status status = fs::symlink_status(target, ec);
    if (fs::exists(status)) {
        if (!fs::is_directory(status) || !fs::is_directory(built) || !fs::is_empty(target, ec) ||
            ec)
            throw TransferError("“" + Utf8Of(target) + "”已经存在");
        // An empty folder picked as the target gives way to the built one.
        fs::remove(target, ec);
    }
    // This overwrites the result of the removal above: if the empty folder could not be removed,
    // the rename decides whether that matters.
    fs::rename(built, target, ec);
    if (ec)
        throw TransferError("无法把导出移到“" + Utf8Of(target) + "”：" + ec.message());
    // The rename itself is made durable by syncing the folder that holds it.
    (void)platform::SyncFolder(target.parent_path());
}

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

ReadResult ReadWholeFile(const fs::path& path, std::size_t limit) {
    ReadResult result;
    store::InputFile file(path);
    result.missing = file.kind() == store::InputFile::Kind::Missing;
    // Unreadable, or not there: which one the remarks about a folder count.
    std::error_code ec;
    result.regular =
        file.kind() == store::InputFile::Kind::Regular ||
        (file.kind() == store::InputFile::Kind::Unreadable && fs::is_regular_file(path, ec));
    if (!file.isOpen())
        return result;
    // A file of exactly `limit` bytes is still read. The check comes before the buffer is
    // allocated.
    if (file.size() > limit) {
        result.tooLarge = true;
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(file.size()));
    // A file that grew meanwhile is read to its size when it was looked at.
    const std::int64_t done = file.read(result.bytes.data(), result.bytes.size());
    // A file that shrank meanwhile gives fewer bytes and counts as failed, so a partial text is
    // not returned.
    result.ok = done == static_cast<std::int64_t>(result.bytes.size());
    if (!result.ok)
        result.bytes.clear();
    return result;
}

} // namespace zembrel::transfer
