#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// File names for exported records: the title, made fit for every common file
// system, and unique within one folder.
namespace zembrel::transfer {

// The title as a file name stem that Linux, Windows and macOS all accept:
// path separators, the characters Windows reserves (: * ? " < > |) and control
// characters become '_', as do leading dots (which would hide the file) and
// trailing dots and spaces (which Windows drops); a device name (CON, NUL,
// COM1, ...) gets a leading '_'; the stem is cut to at most kMaxStemBytes
// bytes on a character boundary; an empty stem becomes "_". `title` is
// well-formed UTF-8.
std::string FileStem(std::string_view title);

inline constexpr std::size_t kMaxStemBytes = 200;

// Hands out file names in one folder: the stem and extension, or for a name
// already handed out (letters compared without regard to ASCII case, as
// Windows and macOS compare them) the stem numbered " (2)", " (3)", ... Memory
// is fixed (a filter of a few megabytes) whatever the number of names; in a
// very large folder a name that was not taken may rarely be numbered too.
class FileNamer {
public:
    FileNamer();
    std::string name(std::string_view title, std::string_view extension);

private:
    bool seen(const std::string& key) const;
    void remember(const std::string& key);

    std::vector<std::uint64_t> bits_;
};

} // namespace zembrel::transfer
