/*
 * Streams the entries of a JSON export one by one into the library's replacing sink; commit runs
 * only after the whole file has been read, so an exception on the way leaves it uncalled.
 */
#include "transfer/restore.h"

#include "store/bulk_records.h"
#include "transfer/json_format.h"
#include "transfer/output_file.h"

namespace zembrel::transfer {

std::int64_t ReplaceWithExport(const Library& library, const std::string& json,
                               const Control& control) {
    if (!library.replacer)
        throw TransferError("“" + library.name + "”不能这样恢复");
    const std::unique_ptr<store::RecordSink> sink = library.replacer(control.cancel);
    ReadJsonEntries(
        PathOf(json), kLibraryShape,
        [&](std::string_view title, std::string_view text) { sink->add(title, text); }, control);
    sink->commit();
    return sink->added();
}

} // namespace zembrel::transfer
