#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zembrel::transfer {

// A path's extension with its ASCII letters in lower case: ".md".
std::string LowerExtension(const std::filesystem::path& path);

// True for a name ending in .txt or .md, letters in any case.
bool IsTextFileName(const std::filesystem::path& path);

// The .txt and .md files directly in a folder, in byte order of their names;
// hidden files (a leading dot) and anything that is not a regular file are
// left out. Memory stays bounded whatever the number of files: the names are
// taken from the folder in batches of at most `batch`, reading the folder
// once per batch. Failures to read the folder throw TransferError.
class FolderFiles {
public:
    static constexpr std::size_t kBatch = 32768;

    explicit FolderFiles(std::filesystem::path folder, std::size_t batch = kBatch);

    // How many there are, from one reading of the folder.
    std::int64_t count() const;

    // The next file into `file`; false after the last.
    bool next(std::filesystem::path& file);

private:
    template <typename Visit> void forEachName(Visit&& visit) const;
    void refill();

    std::filesystem::path folder_;
    std::size_t batch_;
    // The batch in descending order, so the next name is at the back.
    std::vector<std::string> names_;
    std::string last_;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace zembrel::transfer
