#pragma once

#include "transfer/output_file.h"
#include "transfer/transfer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The JSON files of an export, written and read one entry at a time:
//
//   {
//     "format": "zembrel-library",   (a folder's index: "zembrel-folder")
//     "version": 1,
//     "exported": "2026-01-31T12:00:00Z",
//     "count": 2,
//     "records": [
//       { "title": "...", "text": "..." },   (an index: "file" and "title")
//       ...
//     ]
//   }
//
// Strings hold the stored bytes exactly (CR LF as \r\n); the writer writes
// UTF-8 as it is and escapes only what JSON requires.
namespace zembrel::transfer {

struct JsonShape {
    const char* format;
    const char* firstField;
    const char* secondField;
};
inline constexpr JsonShape kLibraryShape{"zembrel-library", "title", "text"};
inline constexpr JsonShape kIndexShape{"zembrel-folder", "file", "title"};
inline constexpr int kJsonVersion = 1;

// Writes one such file entry by entry into `file`.
class JsonEntryWriter {
public:
    JsonEntryWriter(OutputFile& file, const JsonShape& shape, std::int64_t count);
    ~JsonEntryWriter();
    void entry(std::string_view first, std::string_view second);
    // Closes the array and the object.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
    const char* firstField_;
    const char* secondField_;
};

// Reads such a file, calling `visit` for each entry in order with its two
// fields, as soon as both are read: the fields are views valid for the call
// only, the longer one usually into the parser's own buffer, so that a long
// text is held once. A byte order mark at the start is passed over. The
// file's format name and version must match `shape`; anything else, and any
// JSON error, throws InputRefused naming the byte where it was found, in
// Chinese. Only a regular file is opened (store/input_file.h). `visit` may
// throw; the read then ends with that exception. `progress` gets bytes read
// of the file's size.
void ReadJsonEntries(
    const std::filesystem::path& path, const JsonShape& shape,
    const std::function<void(std::string_view first, std::string_view second)>& visit,
    const Control& control);

// The time of an export as written in the files: UTC, ISO 8601.
std::string ExportTime();

} // namespace zembrel::transfer
