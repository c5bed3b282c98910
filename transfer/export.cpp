/*
 * Copies a library's records, one at a time and in the order the source yields them, into a
 * temporary path beside the target, then moves that path into place. The target is checked before
 * the library is opened, and each record is checked for UTF-8 before any part of it is written.
 * One writer produces a single JSON file, the other a folder of files with an index; both simply
 * throw on trouble, because the public function removes the temporary output for them.
 */
#include "transfer/export.h"

#include "store/bulk_records.h"
#include "transfer/file_names.h"
#include "transfer/front_matter.h"
#include "transfer/json_format.h"
#include "transfer/output_file.h"
#include "transfer/text_checks.h"

#include <filesystem>
#include <optional>

namespace zembrel::transfer {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kReportEvery = 256;

void requireUtf8(const store::BulkRecord& record, std::int64_t position) {
    if (!IsUtf8(record.title) || !IsUtf8(record.text))
        throw TransferError("第 " + std::to_string(position) +
                            " 条记录不是有效的 UTF-8 文本，无法如实导出");
}

// The status is that of the path itself, not of what a link points to, so a dangling link counts
// as taken and so does a link to an empty folder.
void requireFreeTarget(const fs::path& target, Format format) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (!fs::exists(status))
        return;
    if (format != Format::Json && fs::is_directory(status) && fs::is_empty(target, ec) && !ec)
        return;
    throw TransferError("“" + Utf8Of(target) + "”已经存在" +
                        (format == Format::Json ? "" : "，且不是空文件夹"));
}

void writeJson(store::RecordSource& reader, const fs::path& built, const Control& control) {
    OutputFile file(built);
    JsonEntryWriter writer(file, kLibraryShape, reader.count());
    store::BulkRecord record;
    for (std::int64_t position = 1; reader.next(record); ++position) {
        control.checkCancel();
        requireUtf8(record, position);
        writer.entry(record.title, record.text);
        if (position % kReportEvery == 0)
            control.report(position, reader.count());
    }
    writer.finish();
    file.close();
}

void writeFolder(store::RecordSource& reader, const fs::path& built, Format format,
                 const Control& control) {
    fs::create_directory(built);
    const char* extension = format == Format::MarkdownFolder ? ".md" : ".txt";
    OutputFile index(built / kIndexFileName);
    JsonEntryWriter entries(index, kIndexShape, reader.count());
    FileNamer namer;
    store::BulkRecord record;
    for (std::int64_t position = 1; reader.next(record); ++position) {
        control.checkCancel();
        requireUtf8(record, position);
        // Two titles can lead to the same stem, so the name handed out here goes to both the file
        // and its index entry; calling the namer twice for one record would number the second
        // name.
        const std::string name = namer.name(record.title, extension);
        OutputFile file(built / PathOf(name));
        if (format == Format::MarkdownFolder) {
            // The head may already include the text's first line, and textFrom then skips it. For
            // a text starting with "---\n" that shares its block, head repeats those 4 bytes plus
            // the title's lines and writing resumes at byte 4.
            const NoteLayout layout = LayOutNote(std::string(record.title), record.text);
            file.write(layout.head);
            file.write(record.text.substr(layout.textFrom));
        } else {
            file.write(record.text);
        }
        file.close(false);
        entries.entry(name, record.title);
        if (position % kReportEvery == 0)
            control.report(position, reader.count());
    }
    entries.finish();
    index.close(false);
    // Comes after the last note and the index are closed, so that every name in the folder exists
    // by the time it is synced.
    SyncFolder(built);
}

} // namespace

std::int64_t ExportLibrary(const std::string& library, const std::string& target, Format format,
                           const Control& control) {
    return ExportLibrary(RecordFileLibrary(library), target, format, control);
}

std::int64_t ExportLibrary(const Library& library, const std::string& target, Format format,
                           const Control& control) {
    const fs::path targetPath = PathOf(target);
    requireFreeTarget(targetPath, format);
    const std::unique_ptr<store::RecordSource> source = library.reader();
    store::RecordSource& reader = *source;
    const fs::path built = TemporarySibling(targetPath);
    try {
        if (format == Format::Json)
            writeJson(reader, built, control);
        else
            writeFolder(reader, built, format, control);
        // The last point at which a cancel still leaves the target untouched; after the move the
        // export counts as done.
        control.checkCancel();
        MoveIntoPlace(built, targetPath);
    } catch (const fs::filesystem_error& e) {
        RemoveQuietly(built);
        throw TransferError("无法写入“" + Utf8Of(e.path1()) + "”：" + e.code().message());
    } catch (...) {
        RemoveQuietly(built);
        throw;
    }
    control.report(reader.count(), reader.count());
    return reader.count();
}

} // namespace zembrel::transfer
