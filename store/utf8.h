#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembrel::store {

// Number of Unicode code points in a UTF-8 string: every byte that does not
// continue a sequence starts one.
std::size_t codePointCount(std::string_view utf8);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// How many bytes a character beginning with `lead` announces: the length the
// matcher and the find index both step by, 1 for a byte that cannot lead.
inline std::size_t announcedLength(unsigned char lead) {
    if (lead >= 0xF8)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace zembrel::store
