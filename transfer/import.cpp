/*
 * Imports records in two passes: a check that counts, describes and fingerprints what would be
 * added, and a later pass that appends it. Each kind of source has a reader that turns its input
 * into Entry objects and hands them to a visitor, and both passes put every entry read from a
 * source through the same acceptance rules. The ImportPlan links the passes. If it holds a spool,
 * the second pass replays the entries accepted by the first; otherwise it reads the source again
 * and commits only when the count and fingerprint still match.
 */
#include "transfer/import.h"

#include "store/bulk_records.h"
#include "store/input_file.h"
#include "store/record_rules.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/utf8.h"
#include "transfer/folder_files.h"
#include "transfer/front_matter.h"
#include "transfer/json_format.h"
#include "transfer/output_file.h"
#include "transfer/read_ahead.h"
#include "transfer/spool.h"
#include "transfer/text_checks.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace zembrel::transfer {
namespace {

namespace fs = std::filesystem;

// The refusal text in readFile states this limit as 64 MB, so the two have to change together.
constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024 * 1024;
constexpr std::int64_t kReportEvery = 256;

// One entry of a source as read, before the common checks. Its fields are
// views: into `ownTitle` and `ownText`, or for the duration of the visit into
// the source reader's own buffer, so that a long text is held once.
struct Entry {
    std::string where;
    // Copying or moving an Entry that owns its strings can leave these views pointing into the old
    // object, so entries are handed on by reference.
    std::string_view title;
    std::string_view text;
    std::string ownTitle;
    std::string ownText;
    // Adjustments that do not stop the import; they are listed for the user only if the entry is
    // accepted.
    std::vector<std::string> changes;
    // Empty while the entry may still be imported. A reader that fails fills it in and still
    // visits the entry, so that the failure is counted and listed instead of ending the import.
    std::string refusal;
    // True when the title comes from a file name (and so may be cut).
    bool titleFromName = false;
    // True when the text was found well-formed as it was read.
    bool textIsUtf8 = false;
    // For a file: a regular file was there, readable or not.
    bool fileFound = false;

    // The title is taken by value so that it can be built from the current one, which is a view
    // into ownTitle. The view is set again after each assignment because the string's buffer may
    // have changed.
    void setTitle(std::string title) {
        ownTitle = std::move(title);
        this->title = ownTitle;
    }
};

using Visit = std::function<void(Entry&)>;

std::string positionName(std::int64_t position) {
    return "第 " + std::to_string(position) + " 条";
}

// A file's content as an entry: the text, and for Markdown the front matter's
// title. `indexTitle` is the title a Zembrel index gives it.
void readFile(const fs::path& path, Entry& entry, const std::optional<std::string>& indexTitle) {
    const std::string name = Utf8Of(path.filename());
    entry.where = name;
    if (!IsUtf8(name)) {
        std::error_code ec;
        entry.fileFound = fs::is_regular_file(path, ec);
        entry.refusal = "文件名不是 UTF-8 文本";
        return;
    }
    ReadResult read = ReadWholeFile(path, kMaxFileBytes);
    entry.fileFound = read.regular;
    if (read.tooLarge) {
        entry.refusal = "文件超过 64 MB";
        return;
    }
    if (!read.ok) {
        // A missing file shares the message for an unreadable one; only something that exists but
        // is not a regular file gets the second wording.
        entry.refusal = read.regular || read.missing ? "无法读取文件" : "不是普通文件，未读取";
        return;
    }
    // Has to come before the front matter is read: with the mark still in place the first line
    // would not equal "---" and the block would be taken for text.
    if (DropByteOrderMark(read.bytes))
        entry.changes.push_back("去掉了开头的字节顺序标记（BOM）");
    if (!IsUtf8(read.bytes)) {
        entry.refusal = "内容不是 UTF-8 文本";
        return;
    }
    // Front matter is taken off at a line break, which never cuts a character.
    entry.textIsUtf8 = true;
    // The front matter's title wins over the index's, and the index's over the file name. A
    // note.md listed as "A" whose front matter says "B" is imported as "B"; with neither, its
    // title is "note".
    std::optional<std::string> title = indexTitle;
    entry.ownText = std::move(read.bytes);
    if (LowerExtension(path) == ".md") {
        MarkdownNote note = ReadMarkdownNote(entry.ownText);
        if (note.unreadableFrontMatter)
            entry.changes.push_back("前言无法读取，原样留在正文中");
        if (note.title)
            title = std::move(note.title);
    }
    // Set only now, because ReadMarkdownNote may erase bytes from ownText and a view taken earlier
    // would keep the old length.
    entry.text = entry.ownText;
    if (title) {
        entry.setTitle(std::move(*title));
        return;
    }
    entry.setTitle(Utf8Of(path.stem()));
    entry.titleFromName = true;
}

// A plain file name of the folder, as an index may name it: nothing that
// leads elsewhere.
bool plainFileName(std::string_view name) {
    // The explicit length 3 puts the NUL character into the search set; without it the literal
    // would end before the NUL. The colon is refused because on Windows it can name a drive or a
    // stream instead of a file in the folder.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
           name.find(':') == std::string::npos && IsUtf8(name);
}

void readJson(const fs::path& path, const Visit& visit, const Control& control) {
    std::int64_t position = 0;
    ReadJsonEntries(
        path, kLibraryShape,
        [&](std::string_view title, std::string_view text) {
            Entry entry;
            entry.where = positionName(++position);
            entry.title = title;
            entry.text = text;
            visit(entry);
        },
        control);
}

void readRecordFile(const std::string& path, const Visit& visit, const Control& control) {
    // Held in an optional so that opening can have a try block of its own while the reader
    // outlives it. A file that cannot be opened as a record file is refused as input, whereas a
    // failure partway through reading is a TransferError.
    std::optional<store::RecordReader> reader;
    try {
        reader.emplace(path);
    } catch (const store::StoreError& e) {
        throw InputRefused("“" + path + "”不是可读的 Zembrel 记录文件：" + e.text());
    }
    store::BulkRecord record;
    for (std::int64_t position = 1;; ++position) {
        try {
            if (!reader->next(record))
                break;
        } catch (const store::StoreError& e) {
            throw TransferError("无法读取“" + path + "”：" + e.text());
        }
        control.checkCancel();
        Entry entry;
        entry.where = positionName(position);
        entry.title = record.title;
        entry.text = record.text;
        visit(entry);
        if (position % kReportEvery == 0)
            control.report(position, reader->count());
    }
    control.report(reader->count(), reader->count());
}

// A file of a folder waiting for its turn.
struct FolderEntry {
    fs::path path;
    std::optional<std::string> indexTitle;
    // For an index entry that names no plain file: its position.
    std::string invalidAt;
};

void readIndexedFolder(const fs::path& folder, const Visit& visit, const Control& control,
                       std::vector<std::string>* remarks) {
    std::int64_t listed = 0;
    std::int64_t found = 0;
    // Runs for each queued file, reading it and passing it to the visitor. The count of files
    // found is kept here and not where entries are pushed, since only reading tells whether a
    // regular file was there.
    ReadAhead<FolderEntry> files([&](FolderEntry& waiting) {
        Entry entry;
        if (!waiting.invalidAt.empty()) {
            entry.where = std::move(waiting.invalidAt);
            entry.refusal = "索引中的文件名无效";
        } else {
            readFile(waiting.path, entry, waiting.indexTitle);
            if (entry.fileFound && IsTextFileName(waiting.path))
                ++found;
        }
        visit(entry);
    });
    ReadJsonEntries(
        folder / kIndexFileName, kIndexShape,
        [&](std::string_view file, std::string_view title) {
            ++listed;
            // An invalid name also goes through the queue, with no path to read ahead, so that its
            // refusal does not overtake files still waiting.
            if (!plainFileName(file))
                return files.push({{}, std::nullopt, positionName(listed)}, {});
            fs::path path = folder / PathOf(file);
            // A separate copy, because the same call moves path into the queued entry and the
            // order in which arguments are evaluated is not fixed.
            const fs::path started = path;
            files.push({std::move(path), std::string(title), {}}, started);
        },
        control);
    // The queue must be drained before found is compared below; files still waiting would
    // otherwise be reported as not in the index.
    files.finish();
    if (remarks) {
        // Both numbers cover only regular .txt and .md files, which makes them comparable: with 10
        // present and 8 found the remark speaks of 2. The second pass passes no remarks and so
        // skips this extra reading of the folder.
        const std::int64_t present = FolderFiles(folder).count();
        if (present > found)
            remarks->push_back("文件夹中另有 " + std::to_string(present - found) +
                               " 个文件不在索引中，未导入");
    }
}

void readFolder(const fs::path& folder, const Visit& visit, const Control& control) {
    FolderFiles files(folder);
    // Takes a reading of the folder of its own, just to give the progress reports a total before
    // the first file is read.
    const std::int64_t total = files.count();
    std::int64_t done = 0;
    ReadAhead<fs::path> waiting([&](fs::path& file) {
        control.checkCancel();
        Entry entry;
        readFile(file, entry, std::nullopt);
        visit(entry);
        // Counted as files are visited, not as they are pushed, so that progress does not run
        // ahead of the work.
        if (++done % kReportEvery == 0)
            control.report(done, total);
    });
    for (fs::path file; files.next(file);) {
        const fs::path started = file;
        waiting.push(std::move(file), started);
    }
    waiting.finish();
    control.report(total, total);
}

// Content is looked at before the name: a file with the SQLite header is a record file even if
// called x.json, and a .txt file whose first visible character is '{' is read as JSON. The
// extension decides only when the first bytes do not.
SourceKind kindOf(const fs::path& path) {
    const std::string name = "“" + Utf8Of(path) + "”";
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        // The index's own status is used without following links, so even a dangling link under
        // that name makes this an indexed folder.
        const fs::file_status index = fs::symlink_status(path / kIndexFileName, ec);
        return fs::exists(index) ? SourceKind::IndexedFolder : SourceKind::Folder;
    }
    store::InputFile file(path);
    switch (file.kind()) {
    case store::InputFile::Kind::Regular:
        break;
    case store::InputFile::Kind::Missing:
        throw TransferError("找不到" + name);
    case store::InputFile::Kind::NotRegular:
        throw TransferError(name + "不是文件或文件夹");
    case store::InputFile::Kind::Unreadable:
        throw TransferError("无法读取" + name);
    }
    // Exactly the length of the SQLite header, whose 16th byte is NUL. A shorter file gives a
    // shorter view, which cannot compare equal.
    char bytes[16] = {};
    const std::int64_t read = file.read(bytes, sizeof bytes);
    if (read < 0)
        throw TransferError("无法读取" + name);
    const std::string_view head(bytes, static_cast<std::size_t>(read));
    if (head == std::string_view("SQLite format 3\0", 16))
        return SourceKind::RecordFile;
    std::string_view start = head;
    if (start.starts_with("\xEF\xBB\xBF"))
        start.remove_prefix(3);
    // Finds nothing when the bytes read are all blank or the file is empty, hence the test before
    // start is indexed below. After a byte order mark, 13 bytes are left to search.
    const std::size_t first = start.find_first_not_of(" \t\r\n");
    if (LowerExtension(path) == ".json" || (first != std::string::npos && start[first] == '{'))
        return SourceKind::Json;
    if (IsTextFileName(path))
        return SourceKind::TextFile;
    throw InputRefused("无法识别" + name +
                       "：可导入 JSON 导出、Zembrel 记录文件、.txt 或 .md 文件及其文件夹");
}

// Shared by both passes so that they see the same entries in the same order. The kind comes from
// the plan and is not determined again in the second pass.
void readSource(const ImportPlan& plan, const Visit& visit, const Control& control,
                std::vector<std::string>* remarks) {
    const fs::path path = PathOf(plan.source);
    switch (plan.kind) {
    case SourceKind::Json:
        return readJson(path, visit, control);
    case SourceKind::RecordFile:
        return readRecordFile(plan.source, visit, control);
    case SourceKind::IndexedFolder:
        return readIndexedFolder(path, visit, control, remarks);
    case SourceKind::Folder:
        return readFolder(path, visit, control);
    case SourceKind::TextFile: {
        Entry entry;
        readFile(path, entry, std::nullopt);
        return visit(entry);
    }
    }
}

// The checks every entry passes, whatever its source: the record rule the
// edit boxes follow (store/record_rules.h). Returns false for an entry left
// out; `seed` tells the seed record apart from a refused one.
bool accept(Entry& entry, bool& seed) {
    seed = false;
    if (!entry.refusal.empty())
        return false;
    if (!IsUtf8(entry.title)) {
        entry.refusal = "标题不是 UTF-8 文本";
        return false;
    }
    // A file's text was already checked by readFile, so a large one is not scanned twice. Text
    // from the other sources is checked here.
    if (!entry.textIsUtf8 && !IsUtf8(entry.text)) {
        entry.refusal = "正文不是 UTF-8 文本";
        return false;
    }
    const auto trim = [&entry] {
        const std::string trimmed = store::TrimTitle(entry.title);
        // Trimming only removes characters, so an equal size means that nothing changed and the
        // title can stay a view into its source.
        if (trimmed.size() == entry.title.size())
            return false;
        entry.setTitle(trimmed);
        return true;
    };
    if (trim())
        entry.changes.push_back("标题去掉了首尾的空白");
    // Only a title taken from a file name is shortened; one stated by the source itself goes on to
    // CheckTitle at its full length.
    if (entry.titleFromName &&
        store::codePointCount(entry.title) > static_cast<std::size_t>(store::kMaxTitleLength)) {
        entry.setTitle(FirstCharacters(entry.title, store::kMaxTitleLength));
        // The cut can end in a space: with a limit of 100 and a space as the 100th character, the
        // title ends up with 99. The result is not noted as a second change.
        trim();
        entry.changes.push_back("标题截为前 100 个字符");
    }
    // Checked after trimming and cutting, so that the rule applies to the title as it would be
    // stored.
    if (const store::TitleFault fault = store::CheckTitle(entry.title);
        fault != store::TitleFault::None) {
        entry.refusal = store::TitleFaultText(fault);
        return false;
    }
    // Tested before the text is looked at, so a seed record with blank text is still counted as
    // skipped and not as refused.
    if (entry.title == store::kSeedTitle) {
        seed = true;
        return false;
    }
    if (store::BlankText(entry.text)) {
        entry.refusal = entry.text.empty() ? "正文为空" : "正文只有空格";
        return false;
    }
    return true;
}

// FNV-1a over the title and text as accepted, carried from entry to entry, so the order of the
// entries matters too. The closing 0xFF cannot occur in UTF-8 and marks where each field ends;
// without it "ab" with "c" would hash the same as "a" with "bc".
std::uint64_t fingerprintOf(std::uint64_t hash, const Entry& entry) {
    auto mix = [&](std::string_view bytes) {
        for (unsigned char c : bytes)
            hash = (hash ^ c) * 0x100000001b3ULL;
        hash = (hash ^ 0xFF) * 0x100000001b3ULL;
    };
    mix(entry.title);
    mix(entry.text);
    return hash;
}

// Both passes have to start from this value. A check that accepts nothing leaves it as the plan's
// fingerprint.
constexpr std::uint64_t kFingerprintStart = 0xcbf29ce484222325ULL;

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "；") + part;
    return text;
}

} // namespace

ImportPlan CheckImport(const std::string& source, const std::string& library,
                       const Control& control) {
    return CheckImport(source, RecordFileLibrary(library), control);
}

// Reads the whole source and fills in the plan without adding anything to the library. Entries
// that fail the rules are counted, while a source that cannot be read at all throws.
ImportPlan CheckImport(const std::string& source, const Library& library, const Control& control) {
    ImportPlan plan;
    plan.source = source;
    const fs::path path = PathOf(source);
    plan.kind = kindOf(path);
    std::error_code ec;
    // Compares the files themselves, so another spelling of the path or a link to the library is
    // caught as well. When the comparison fails with an error, the two are taken as different.
    if (library.isRecordFile() && fs::equivalent(path, PathOf(library.file), ec) && !ec)
        throw TransferError("不能把记录文件导入它自己");
    plan.fingerprint = kFingerprintStart;
    // Beside the library: the import needs that room there anyway.
    std::shared_ptr<Spool> spool;
    if (plan.kind == SourceKind::Folder || plan.kind == SourceKind::IndexedFolder)
        spool = Spool::In(library.spoolFolder);
    readSource(
        plan,
        [&](Entry& entry) {
            bool seed = false;
            if (accept(entry, seed)) {
                ++plan.toAdd;
                // Computed even while a spool is being written, because the spool may still fail
                // later and the second pass then needs the fingerprint.
                plan.fingerprint = fingerprintOf(plan.fingerprint, entry);
                // A spool that cannot be written leaves the source to be read again.
                if (spool && !spool->append(entry.title, entry.text))
                    spool.reset();
                if (!entry.changes.empty()) {
                    ++plan.changed;
                    // The notes stop at kMaxNotes but the counter goes on, which lets the
                    // description say how many more there are. Refusals work the same way.
                    if (plan.changes.size() < kMaxNotes)
                        plan.changes.push_back({entry.where, joined(entry.changes)});
                }
            } else if (seed) {
                ++plan.seedsSkipped;
            } else {
                ++plan.refused;
                if (plan.refusals.size() < kMaxNotes)
                    plan.refusals.push_back({entry.where, entry.refusal});
            }
        },
        control, &plan.remarks);
    // Only a spool that was finished successfully enters the plan; a null one sends ApplyImport
    // back to the source.
    if (spool && spool->finish())
        plan.spool = std::move(spool);
    return plan;
}

std::int64_t ApplyImport(const std::string& library, const ImportPlan& plan,
                         const Control& control) {
    return ApplyImport(RecordFileLibrary(library), plan, control);
}

// Commit is the last step on either path, so a cancel, a read error or a changed source throws
// before it is reached.
std::int64_t ApplyImport(const Library& library, const ImportPlan& plan, const Control& control,
                         bool* undoable) {
    const std::unique_ptr<store::RecordSink> sink = library.appender(control.cancel);
    store::RecordSink& appender = *sink;
    // Whether the import can be undone is asked only once it is committed; after an exception the
    // caller's flag keeps its earlier value.
    const auto commit = [&] {
        appender.commit();
        if (undoable)
            *undoable = appender.undoable();
    };
    // The spooled entries have passed accept and hold the trimmed titles, so they are added
    // without further checks. The source is not opened again, and changes made to it since the
    // check have no effect.
    if (plan.spool) {
        Spool::Reader reader(*plan.spool);
        std::string title;
        std::string text;
        while (reader.next(title, text)) {
            appender.add(title, text);
            if (appender.added() % kReportEvery == 0)
                control.report(appender.added(), plan.toAdd);
        }
        control.report(appender.added(), plan.toAdd);
        commit();
        return appender.added();
    }
    std::uint64_t fingerprint = kFingerprintStart;
    const auto changed = [] {
        return TransferError("导入来源在检查之后被改动，未导入任何记录，请重新导入");
    };
    readSource(
        plan,
        [&](Entry& entry) {
            bool seed = false;
            if (!accept(entry, seed))
                return;
            // Stops at the first surplus entry: if the check counted 10, the 11th accepted one
            // throws before it is added, without reading the rest.
            if (appender.added() >= plan.toAdd)
                throw changed();
            fingerprint = fingerprintOf(fingerprint, entry);
            appender.add(entry.title, entry.text);
        },
        control, nullptr);
    // A smaller count shows that entries went missing; the fingerprint catches edits and
    // reordering that keep the count. Entries left out take part in neither, so a change confined
    // to them does not stop the import.
    if (appender.added() != plan.toAdd || fingerprint != plan.fingerprint)
        throw changed();
    commit();
    return appender.added();
}

namespace {

// What the check found besides the entries to add: those left out, the seed
// records passed over, remarks, and the lists of refusals and changes.
std::string describeEntries(const ImportPlan& plan) {
    std::string text;
    if (plan.refused)
        text += "\n" + std::to_string(plan.refused) + " 条不能导入。";
    if (plan.seedsSkipped)
        text += "\n跳过了 " + std::to_string(plan.seedsSkipped) + " 条“" + store::kSeedTitle +
                "”：记录文件已有此记录。";
    for (const std::string& remark : plan.remarks)
        text += "\n" + remark + "。";
    // The total may exceed the notes kept: with 60 refused and 50 notes, the last line says that
    // there are 10 more. An empty list leaves out its heading as well.
    auto list = [&](const char* heading, const std::vector<ImportNote>& notes, std::int64_t total) {
        if (notes.empty())
            return;
        text += "\n\n" + std::string(heading);
        for (const ImportNote& note : notes)
            text += "\n  " + note.entry + "：" + note.reason;
        if (total > static_cast<std::int64_t>(notes.size()))
            text += "\n  …另有 " + std::to_string(total - static_cast<std::int64_t>(notes.size())) +
                    " 条";
    };
    list("不能导入：", plan.refusals, plan.refused);
    list("有改动：", plan.changes, plan.changed);
    return text;
}

// Changed entries are among those to add, so this clause completes the sentence that gives that
// number; it is empty when nothing was changed.
std::string changedPart(const ImportPlan& plan) {
    return plan.changed ? "，其中 " + std::to_string(plan.changed) + " 条有改动" : std::string();
}

} // namespace

std::string DescribePlan(const ImportPlan& plan) {
    return "将在末尾增加 " + std::to_string(plan.toAdd) + " 条记录" + changedPart(plan) + "。" +
           describeEntries(plan);
}

std::string DescribeCheck(const ImportPlan& plan) {
    return "检查结果：可以导入 " + std::to_string(plan.toAdd) + " 条记录" + changedPart(plan) +
           "。" + describeEntries(plan);
}

// The second argument matters only when undo is not possible, where it selects the reason: missing
// rights on a table for a library on a server, or a record file without a recycle bin.
std::string DescribeUndo(bool undoable, bool recordFile) {
    if (undoable)
        return std::string("可以用“数据库操作”菜单中的“") + kUndoImportCommand +
               "”把这次导入的记录一起移入回收站。";
    if (!recordFile)
        return "这次导入不能撤销：这个用户没有资料库中记录导入的表（zembrel_last_import）的权限，"
               "请资料库的所有者运行“zembrel --server 地址 --grant 用户”。";
    return "这次导入不能撤销：只有 Zembrel 建立的记录文件才有回收站。";
}

} // namespace zembrel::transfer
