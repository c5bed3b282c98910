#include "upgrade/file_kind.h"

#include "store/input_file.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace zembrel::upgrade {

FileKind RecogniseFile(const std::string& path) {
    namespace fs = std::filesystem;
    // A FIFO or a device is never opened: it is no record file.
    store::InputFile in(
        fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(path.data()), path.size())));
    if (in.kind() == store::InputFile::Kind::NotRegular)
        return FileKind::Other;
    if (!in.isOpen())
        return FileKind::Missing;
    std::array<char, 0x18> head{};
    const std::int64_t read = in.read(head.data(), head.size());
    const auto got = static_cast<std::size_t>(read < 0 ? 0 : read);

    constexpr std::string_view kSqlite("SQLite format 3\0", 16);
    if (got >= kSqlite.size() && std::memcmp(head.data(), kSqlite.data(), kSqlite.size()) == 0)
        return FileKind::SQLite;

    // A Jet database: page 0 starts with its type byte 0, the engine's name at
    // 4 and the format code at 0x14.
    constexpr std::string_view kJet("Standard Jet DB\0", 16);
    if (got >= 0x15 && head[0] == 0 &&
        std::memcmp(head.data() + 4, kJet.data(), kJet.size()) == 0) {
        switch (head[0x14]) {
        case 0:
            return FileKind::Jet3;
        case 1:
            return FileKind::Jet4;
        default:
            return FileKind::Other;
        }
    }
    return FileKind::Other;
}

} // namespace zembrel::upgrade
