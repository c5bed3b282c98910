#include "transfer/library.h"

#include "store/bulk_records.h"
#include "store/session.h"
#include "transfer/output_file.h"

namespace zembrel::transfer {

Library RecordFileLibrary(const std::string& path) {
    Library library;
    library.file = path;
    library.name = path;
    library.reader = [path] { return std::make_unique<store::RecordReader>(path); };
    library.appender = [path](const std::atomic<bool>* cancel) {
        return std::make_unique<store::RecordAppender>(path, cancel);
    };
    library.spoolFolder = PathOf(path).parent_path();
    return library;
}

Library SessionLibrary(store::Session& session) {
    Library library;
    library.name = session.name();
    library.reader = [&session] { return session.recordSource(); };
    library.appender = [&session](const std::atomic<bool>* cancel) {
        return session.recordSink(cancel);
    };
    std::error_code ec;
    library.spoolFolder = std::filesystem::temp_directory_path(ec);
    return library;
}

} // namespace zembrel::transfer
