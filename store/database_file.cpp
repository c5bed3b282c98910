#include "store/database_file.h"

#include "store/schema.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zembrel::store {

std::string DatabaseFile(const std::string& folder, char separator) {
    if (!folder.empty() && folder.back() == separator)
        return folder + kFileName;
    return folder + separator + kFileName;
}

std::string DatabaseFile(const std::string& folder) {
#ifdef _WIN32
    return DatabaseFile(folder, '\\');
#else
    return DatabaseFile(folder, '/');
#endif
}

bool FileExists(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(
        std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    if (!fs::is_regular_file(p, ec))
        return false;
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
#else
    const std::string name = p.filename().string();
    return !name.empty() && name.front() != '.';
#endif
}

} // namespace zembrel::store
