#include "transfer/command_line.h"

#include "find/index.h"
#include "store/record_store.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "transfer/output_file.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace zembrel::transfer {
namespace {

namespace fs = std::filesystem;

int storeFailure(const store::StoreError& e, std::ostream& errors) {
    errors << "记录文件出错（" << e.code() << "）：" << e.text() << '\n';
    return kExitError;
}

// A failure of a library that is not a record file: its text names it.
int libraryFailure(const store::StoreError& e, std::ostream& errors, const char* nothingDone) {
    errors << e.text() << '\n' << nothingDone << '\n';
    return kExitError;
}

// Nothing to import, or an entry that would have to be left out: told, and
// the exit code; nothing when the import can go ahead.
std::optional<int> refusedPlan(const ImportPlan& plan, std::ostream& errors) {
    if (plan.refused) {
        errors << DescribeCheck(plan) << "\n\n未导入任何记录：有 " << plan.refused
               << " 条不能导入，而命令行导入只在每一条都能导入时进行。\n";
        return kExitRefused;
    }
    if (plan.toAdd == 0) {
        errors << DescribeCheck(plan) << "\n\n没有可以导入的记录。\n";
        return kExitRefused;
    }
    return std::nullopt;
}

// Why the record file at `library` cannot be used, or nothing; `missing`
// tells whether anything stands there.
std::optional<std::string> libraryProblem(const std::string& library, bool& missing) {
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(library), ec);
    missing = !fs::exists(status);
    if (missing || fs::is_regular_file(status))
        return std::nullopt;
    return "“" + library + "”不是记录文件";
}

// Puts the finished `built` at `library`, never over anything that stands
// there by now.
void linkIntoPlace(const fs::path& built, const fs::path& library) {
    std::error_code ec;
    fs::create_hard_link(built, library, ec);
    if (ec) {
        if (fs::exists(fs::symlink_status(library, ec)))
            throw TransferError("“" + Utf8Of(library) + "”在导入时出现了，导入的记录留在了“" +
                                Utf8Of(built) + "”");
        // A file system without hard links.
        fs::rename(built, library, ec);
        if (ec)
            throw TransferError("无法建立“" + Utf8Of(library) + "”：" + ec.message());
        return;
    }
    RemoveQuietly(built);
}

// Appends the plan to `library`, making the file first when it is not there.
std::int64_t applyTo(const std::string& library, const ImportPlan& plan, bool missing) {
    // A damaged page on the import's way fails it and leaves the file as it
    // was; damage elsewhere is neither read nor made worse.
    if (!missing)
        return ApplyImport(library, plan);
    const fs::path built = TemporarySibling(PathOf(library));
    const std::string builtName = Utf8Of(built);
    try {
        store::CreateRecordFile(builtName);
        const std::int64_t added = ApplyImport(builtName, plan);
        linkIntoPlace(built, PathOf(library));
        return added;
    } catch (...) {
        RemoveQuietly(built);
        RemoveQuietly(PathOf(builtName + "-journal"));
        throw;
    }
}

// Brings the find index up to date with what the import added. Progress is
// told once the work has lasted a second, then about once a second.
void updateFindIndex(const std::string& library,
                     const std::function<void(const std::string&)>& progress) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point next = start + std::chrono::seconds(1);
    bool told = false;
    const auto heard = [&](std::int64_t done, std::int64_t total) {
        const Clock::time_point now = Clock::now();
        if (progress && now >= next && total > 0) {
            progress("正在建立查找索引：已完成 " + std::to_string(done * 100 / total) + "%");
            next = now + std::chrono::seconds(1);
            told = true;
        }
        return true;
    };
    try {
        find::UpdateFindIndex(library, heard);
        if (told)
            progress("查找索引已建好。");
    } catch (const store::StoreError& e) {
        if (progress)
            progress("查找索引未能建好（" + std::to_string(e.code()) + "），下次启动时会再建：" +
                     e.text());
    }
}

} // namespace

int RunExport(const std::string& library, const std::string& path, const std::string& format,
              std::ostream& output, std::ostream& errors) {
    const std::optional<Format> chosen = FormatByName(format.empty() ? "json" : format);
    if (!chosen) {
        errors << "未知的导出格式“" << format << "”：可用 json、txt 或 md\n";
        return kExitError;
    }
    bool missing = false;
    if (const std::optional<std::string> problem = libraryProblem(library, missing)) {
        errors << *problem << '\n';
        return kExitError;
    }
    if (missing) {
        errors << "找不到记录文件“" << library << "”，没有导出任何记录\n";
        return kExitError;
    }
    try {
        const std::int64_t written = ExportLibrary(library, path, *chosen);
        output << "已导出 " << written << " 条记录到“" << path << "”。\n";
    } catch (const TransferError& e) {
        errors << e.what() << '\n';
        return kExitError;
    } catch (const store::StoreError& e) {
        return storeFailure(e, errors);
    }
    return kExitOk;
}

int RunImport(const std::string& library, const std::string& path, std::ostream& output,
              std::ostream& errors, const std::function<void(const std::string&)>& progress) {
    try {
        bool missing = false;
        if (const std::optional<std::string> problem = libraryProblem(library, missing)) {
            errors << *problem << '\n';
            return kExitError;
        }
        const ImportPlan plan = CheckImport(path, library);
        // What the check found is said apart from what came of it.
        if (const std::optional<int> refused = refusedPlan(plan, errors))
            return *refused;
        const std::int64_t added = applyTo(library, plan, missing);
        updateFindIndex(library, progress);
        // The import is stored: a failure to look at it now only loses the hint.
        bool undoable = false;
        try {
            undoable = store::OpenSession(library)->lastImport().has_value();
        } catch (const store::StoreError&) {
        }
        if (plan.changed || plan.seedsSkipped || !plan.remarks.empty())
            output << DescribeCheck(plan) << "\n\n";
        if (missing)
            output << "新建了记录文件“" << library << "”。\n";
        output << "已导入 " << added << " 条记录。" << DescribeUndo(undoable) << '\n';
    } catch (const InputRefused& e) {
        errors << e.what() << "\n未导入任何记录。\n";
        return kExitRefused;
    } catch (const TransferError& e) {
        errors << e.what() << "\n未导入任何记录。\n";
        return kExitError;
    } catch (const store::Refused& e) {
        // What the record file holds forbids the write (store/foreign_objects.h).
        errors << e.text() << "\n未导入任何记录。\n";
        return kExitRefused;
    } catch (const store::StoreError& e) {
        return storeFailure(e, errors);
    }
    return kExitOk;
}

int RunExport(const Library& library, const std::string& path, const std::string& format,
              std::ostream& output, std::ostream& errors) {
    const std::optional<Format> chosen = FormatByName(format.empty() ? "json" : format);
    if (!chosen) {
        errors << "未知的导出格式“" << format << "”：可用 json、txt 或 md\n";
        return kExitError;
    }
    try {
        const std::int64_t written = ExportLibrary(library, path, *chosen);
        output << "已从“" << library.name << "”导出 " << written << " 条记录到“" << path << "”。\n";
    } catch (const TransferError& e) {
        errors << e.what() << "\n未导出任何记录。\n";
        return kExitError;
    } catch (const store::StoreError& e) {
        return libraryFailure(e, errors, "未导出任何记录。");
    }
    return kExitOk;
}

int RunImport(const Library& library, const std::string& path, std::ostream& output,
              std::ostream& errors) {
    try {
        const ImportPlan plan = CheckImport(path, library);
        if (const std::optional<int> refused = refusedPlan(plan, errors))
            return *refused;
        bool undoable = false;
        const std::int64_t added = ApplyImport(library, plan, {}, &undoable);
        if (plan.changed || plan.seedsSkipped || !plan.remarks.empty())
            output << DescribeCheck(plan) << "\n\n";
        output << "已向“" << library.name << "”导入 " << added << " 条记录。"
               << DescribeUndo(undoable, false) << '\n';
    } catch (const InputRefused& e) {
        errors << e.what() << "\n未导入任何记录。\n";
        return kExitRefused;
    } catch (const TransferError& e) {
        errors << e.what() << "\n未导入任何记录。\n";
        return kExitError;
    } catch (const store::InvalidRecord& e) {
        errors << e.what() << "\n未导入任何记录。\n";
        return kExitRefused;
    } catch (const store::OutcomeUnknown& e) {
        errors << e.text() << "\n请查看资料库中是否已有这些记录，再决定是否重新导入。\n";
        return kExitError;
    } catch (const store::StoreError& e) {
        return libraryFailure(e, errors, "未导入任何记录。");
    }
    return kExitOk;
}

} // namespace zembrel::transfer
