/*
 * Runs an export or an import without a window and turns the outcome into an exit code plus
 * messages on the caller's streams. Both functions translate exceptions by type: a TransferError
 * gives kExitBadInput, a StoreError gives kExitFailure through storeFailure. An import is planned
 * first, and that same plan is applied once the record file exists and has been checked.
 */
#include "transfer/command_line.h"

#include "store/record_store.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "transfer/output_file.h"

#include <filesystem>

namespace zembrel::transfer {
namespace {

int storeFailure(const store::StoreError& e, std::ostream& errors) {
    errors << "记录文件出错（" << e.code() << "）：" << e.text() << '\n';
    return kExitFailure;
}

} // namespace

int RunExport(const std::string& library, const std::string& path, const std::string& format,
              std::ostream& errors) {
    const std::optional<Format> chosen = FormatByName(format.empty() ? "json" : format);
    if (!chosen) {
        errors << "未知的导出格式“" << format << "”：可用 json、txt 或 md\n";
        return kExitBadInput;
    }
    // With `ec` a failed lookup yields false instead of throwing outside the try block, so a
    // folder or a missing path ends here as bad input.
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
              std::ostream& errors) {
    try {
        const ImportPlan plan = CheckImport(path, library);
        // Text on `errors` does not imply failure: a plan with changes or remarks but nothing
        // refused is listed here and still goes on.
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
        // A damaged record file is never written to.
        store::CheckRecordFile(library);
        const std::int64_t added = ApplyImport(library, plan);
        // The import is stored: a failure to look at it now only loses the hint.
        bool undoable = false;
        // The inner try keeps a StoreError from reaching the outer handler, which would return
        // kExitFailure for records that are already stored.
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
