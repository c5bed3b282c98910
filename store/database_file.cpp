/*
 * Builds the record file's path, tests for the file and clears abandoned copies from beside it.
 * Nothing is kept between calls: each works from the path it is given and the disk as it then
 * stands. Paths come in as UTF-8 bytes, and file system errors are taken as error codes that end
 * or skip the work.
 */
#include "store/database_file.h"

#include "store/schema.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace zembrel::store {

std::string DatabaseFile(const std::string& folder, char separator) {
    // back() needs a non-empty string; an empty folder gives the separator and then the file name.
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
    // Through char8_t the bytes are read as UTF-8 on every platform, not in the narrow encoding of
    // Windows.
    const fs::path p(
        std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size()));
    if (!fs::is_regular_file(p, ec))
        return false;
    const std::string name = p.filename().string();
    return !name.empty() && name.front() != '.';
}

namespace {

bool isSixHex(std::string_view text) {
    return text.size() == 6 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

int RemoveLeftoverCopies(const std::string& recordFile, std::initializer_list<const char*> marks) {
    namespace fs = std::filesystem;
    const fs::path file(
        std::u8string_view(reinterpret_cast<const char8_t*>(recordFile.data()), recordFile.size()));
    // `name` only views these bytes, so `name8` must outlive the loop.
    const std::u8string name8 = file.filename().u8string();
    const std::string_view name(reinterpret_cast<const char*>(name8.data()), name8.size());
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    int removed = 0;
    std::error_code ec;
    // A folder that cannot be read ends the loop, and the count so far is returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path found = it->path().filename();
        const std::u8string entry8 = found.u8string();
        std::string_view entry(reinterpret_cast<const char*>(entry8.data()), entry8.size());
        if (!entry.starts_with(name))
            continue;
        entry.remove_prefix(name.size());
        for (const char* mark : marks) {
            std::string_view rest = entry;
            if (!rest.starts_with(mark))
                continue;
            rest.remove_prefix(std::string_view(mark).size());
            // "x.mdb.restore-01ab9f-journal" is down to "01ab9f-journal" here and leaves "01ab9f"
            // to test.
            if (rest.ends_with("-journal"))
                rest.remove_suffix(std::string_view("-journal").size());
            std::error_code typeError;
            if (!isSixHex(rest) || it->is_directory(typeError))
                continue;
            std::error_code removeError;
            if (fs::remove(it->path(), removeError))
                ++removed;
            break;
        }
    }
    return removed;
}

} // namespace zembrel::store
