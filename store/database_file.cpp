/*
 * Builds the record file's path and tests for the file; an empty folder gives a path that starts
 * with the separator.
 */
#include "store/database_file.h"

#include "store/schema.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zembrel::store {

std::string DatabaseFile(const std::string& folder, char separator) {
    if (!folder.empty() && folder.back() == separator)
        return folder + kFileName;
    return folder + separator + kFileName;
}

std::string DatabaseFile(const std::string& folder) {
    return DatabaseFile(folder, '/');
}

bool FileExists(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The char8_t view makes the bytes be read as UTF-8 on every platform; the error code below
    // turns a failed lookup into false.
    const fs::path p(
        std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    if (!fs::is_regular_file(p, ec))
        return false;
    const std::string name = p.filename().string();
    return !name.empty() && name.front() != '.';
}

} // namespace zembrel::store
