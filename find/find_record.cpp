#include "find/find_record.h"

#include "find/index.h"
#include "find/scan.h"

namespace zembrel::find {

std::optional<std::int64_t> FindRecord(const std::string& path, const std::string& tableName,
                                       std::string_view query, SearchFields fields,
                                       std::int64_t afterRowid,
                                       const std::function<bool(std::int64_t)>& accept,
                                       const std::atomic<bool>* cancelled) {
    // The index of a file made by this program chooses the records to read
    // when it can; otherwise, and in every other file, the table is scanned.
    if (const auto indexed =
            detail::FindRecordIndexed(path, tableName, query, fields, afterRowid, accept, cancelled,
                                      detail::DefaultIndexOptions()))
        return *indexed;
    static const detail::ScanOptions options = detail::DefaultScanOptions();
    return detail::FindRecordScan(path, tableName, query, fields, afterRowid, accept, options,
                                  cancelled);
}

} // namespace zembrel::find
