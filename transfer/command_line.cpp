#include "transfer/command_line.h"

#include "store/find_index.h"
#include "store/record_store.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "transfer/output_file.h"

#include <chrono>
#include <filesystem>

namespace zembrel::transfer {
namespace {

int storeFailure(const store::StoreError& e, std::ostream& errors) {
    errors << "记录文件出错（" << e.code() << "）：" << e.text() << '\n';
    return kExitFailure;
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
        store::UpdateFindIndex(library, heard);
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
              std::ostream& errors) {
    const std::optional<Format> chosen = FormatByName(format.empty() ? "json" : format);
    if (!chosen) {
        errors << "未知的导出格式“" << format << "”：可用 json、txt 或 md\n";
        return kExitBadInput;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(PathOf(library), ec)) {
        errors << "找不到记录文件“" << library << "”\n";
        return kExitBadInput;
    }
    try {
        ExportLibrary(library, path, *chosen);
    } catch (const TransferError& e) {
        errors << e.what() << '\n';
        return kExitBadInput;
    } catch (const store::StoreError& e) {
        return storeFailure(e, errors);
    }
    return kExitOk;
}

int RunImport(const std::string& library, const std::string& path, std::ostream& output,
              std::ostream& errors, const std::function<void(const std::string&)>& progress) {
    try {
        const ImportPlan plan = CheckImport(path, library);
        if (plan.refused || plan.changed || !plan.remarks.empty())
            errors << DescribePlan(plan) << '\n';
        if (plan.refused) {
            errors << "未导入任何记录。\n";
            return kExitBadInput;
        }
        if (plan.toAdd == 0) {
            errors << DescribePlan(plan) << "\n没有可以导入的记录。\n";
            return kExitBadInput;
        }
        // Only a source that can be imported makes a new record file.
        std::error_code ec;
        if (!std::filesystem::exists(PathOf(library), ec))
            store::CreateRecordFile(library);
        // A damaged page on the import's way fails it and leaves the file as
        // it was; damage elsewhere is neither read nor made worse.
        const std::int64_t added = ApplyImport(library, plan);
        updateFindIndex(library, progress);
        // The import is stored: a failure to look at it now only loses the hint.
        bool undoable = false;
        try {
            undoable = store::OpenSession(library)->lastImport().has_value();
        } catch (const store::StoreError&) {
        }
        output << "已导入 " << added << " 条记录。" << DescribeUndo(undoable) << '\n';
    } catch (const TransferError& e) {
        errors << e.what() << '\n';
        return kExitBadInput;
    } catch (const store::StoreError& e) {
        return storeFailure(e, errors);
    }
    return kExitOk;
}

} // namespace zembrel::transfer
