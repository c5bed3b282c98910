#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Moving records out of the library and into it. The common parts: the
// formats, how a long run is followed and stopped, and its errors.
//
// Every run reads and writes record by record; memory stays bounded by the
// largest single record whatever the size of the library or the source.
namespace zembrel::transfer {

enum class Format {
    // The whole library in one JSON file.
    Json,
    // A folder of .txt files, one a record, with the companion index.
    TextFolder,
    // A folder of .md files with YAML front matter, with the companion index.
    MarkdownFolder,
};

// "json", "txt" or "md"; nothing for anything else.
std::optional<Format> FormatByName(std::string_view name);

// How a caller follows and stops a run. `progress` gets the work done and the
// whole work (in records, files or bytes, whatever the run counts; the whole
// may grow as it is discovered), from the thread that runs the work. Once
// `cancel` is set the run stops at the next record, undoes what it did and
// throws store::OperationCancelled.
struct Control {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(std::int64_t done, std::int64_t total)> progress;

    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
    // Throws store::OperationCancelled once cancel is set.
    void checkCancel() const;
    void report(std::int64_t done, std::int64_t total) const {
        if (progress)
            progress(done, total);
    }
};

// Bad input or a file that cannot be read or written, with the message for
// the user. Nothing in the library has changed when this is thrown.
class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A source that was read and found unfit as a whole (a JSON file of another
// shape or with a syntax error, a file of an unknown kind): refused for what
// it holds, not for a failure to read it.
class InputRefused : public TransferError {
public:
    using TransferError::TransferError;
};

// The name of the companion index in an exported folder: the records' order,
// their file names and their exact titles.
inline constexpr const char* kIndexFileName = "zembrel-index.json";

} // namespace zembrel::transfer
