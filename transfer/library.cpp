/*
 * Builds the two kinds of Library that exports and imports work on, so that they need not know
 * where the records live. Nothing is opened here: the stored functions create a new reader or sink
 * at each call, and for a session they turn a missing one into a TransferError.
 */
#include "transfer/library.h"

#include "store/bulk_records.h"
#include "store/session.h"
#include "transfer/output_file.h"
#include "transfer/transfer.h"

namespace zembrel::transfer {

Library RecordFileLibrary(const std::string& path) {
    Library library;
    library.file = path;
    library.name = path;
    // The path is captured by value, so the Library does not depend on the caller's string.
    library.reader = [path] { return std::make_unique<store::RecordReader>(path); };
    library.appender = [path](const std::atomic<bool>* cancel) {
        return std::make_unique<store::RecordAppender>(path, cancel);
    };
    library.spoolFolder = PathOf(path).parent_path();
    return library;
}

Library SessionLibrary(store::Session& session) {
    Library library;
    // `file` stays empty, which is what makes isRecordFile() false.
    library.name = session.name();
    library.reader = [&session] {
        std::unique_ptr<store::RecordSource> source = session.recordSource();
        if (!source)
            throw TransferError("“" + session.name() + "”不能导出");
        return source;
    };
    library.appender = [&session](const std::atomic<bool>* cancel) {
        std::unique_ptr<store::RecordSink> sink = session.recordSink(cancel);
        if (!sink)
            throw TransferError("“" + session.name() + "”不能导入");
        return sink;
    };
    library.replacer = [&session](const std::atomic<bool>* cancel) {
        std::unique_ptr<store::RecordSink> sink = session.replacingSink(cancel);
        if (!sink)
            throw TransferError("“" + session.name() + "”不能这样恢复");
        return sink;
    };
    std::error_code ec;
    // With the error code, a failure gives an empty path instead of an exception.
    library.spoolFolder = std::filesystem::temp_directory_path(ec);
    return library;
}

} // namespace zembrel::transfer
