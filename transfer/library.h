#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zembrel::store {
class RecordSink;
class RecordSource;
class Session;
} // namespace zembrel::store

// The library that an export reads and an import writes: a record file by its
// path, or another kind (one on a server) through its session's whole-library
// reads and writes (store::Session::recordSource and recordSink).
namespace zembrel::transfer {

struct Library {
    // The record file; empty for a library of another kind.
    std::string file;
    // The library as messages name it.
    std::string name;
    std::function<std::unique_ptr<store::RecordSource>()> reader;
    std::function<std::unique_ptr<store::RecordSink>(const std::atomic<bool>* cancel)> appender;
    // A sink whose records replace the library's (store::Session::replacingSink);
    // none for a record file, whose backups replace the file.
    std::function<std::unique_ptr<store::RecordSink>(const std::atomic<bool>* cancel)> replacer;
    // Where an import keeps the entries of a folder it checked.
    std::filesystem::path spoolFolder;

    bool isRecordFile() const { return !file.empty(); }
};

// The record file at `path`.
Library RecordFileLibrary(const std::string& path);

// The library of `session`, which must outlive the Library and give a
// source and a sink; entries are spooled in the system's folder for
// temporary files.
Library SessionLibrary(store::Session& session);

} // namespace zembrel::transfer
