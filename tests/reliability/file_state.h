#pragma once

#include <string>
#include <vector>

// What a restarted program would find in a record file, read with the
// default VFS (which rolls back an interrupted write, as any open does).
namespace zembrel::testing {

struct FileState {
    bool exists = false;
    std::string integrity; // PRAGMA integrity_check, lines joined; or the open error
    // "rowid|title|text" in rowid order, then the trash's entries as
    // "trash rowid|title|text", oldest first
    std::vector<std::string> rows;

    friend bool operator==(const FileState&, const FileState&) = default;
};

// Never creates the file.
FileState ReadFileState(const std::string& path);

// A short description for failure messages (texts cut to a few characters).
std::string Describe(const FileState& state);

// The names in a folder, sorted, hidden ones included.
std::vector<std::string> FolderEntries(const std::string& folder);

// Runs SQL on the file with the default VFS, creating it when missing; throws
// std::runtime_error on failure.
void RawExec(const std::string& path, const std::string& sql);

// Writes a JSON export of `records` records to `path` for the command line's
// import: more than a write folds into the find index at once, the eighth one
// spanning several overflow pages.
void WriteImportSource(const std::string& path, int records = 70);

} // namespace zembrel::testing
