/*
 * Checks and cuts UTF-8 text at the level of bytes, with no state shared between the functions.
 * The cutting functions find character borders by the continuation bytes, whose top two bits are
 * 10, and so expect text that IsUtf8 would accept.
 */
#include "transfer/text_checks.h"

#include <cstdint>
#include <cstring>

namespace zembrel::transfer {

bool IsUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            // Runs of ASCII, the lines of code and Latin text, eight at a time.
            std::uint64_t eight = 0;
            // The mask tests the top bit of all eight bytes at once; memcpy reads them without
            // needing alignment.
            while (end - p >= 8 &&
                   (std::memcpy(&eight, p, 8), (eight & 0x8080808080808080ULL) == 0))
                p += 8;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        // The smallest code that needs this length. C0 80 decodes to 0, below 0x80, and is refused
        // as overlong; E2 82 AC gives 0x20AC, above 0x800, and passes.
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, code = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, code = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

bool DropByteOrderMark(std::string& bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.erase(0, 3);
        return true;
    }
    return false;
}

// Removes the ASCII space and U+3000 in any mixture from both ends; tabs and line breaks stay.
std::string TrimSpaces(std::string_view utf8) {
    constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    for (;;) {
        if (utf8.starts_with(' '))
            utf8.remove_prefix(1);
        else if (utf8.starts_with(kIdeographicSpace))
            utf8.remove_prefix(kIdeographicSpace.size());
        else
            break;
    }
    for (;;) {
        if (utf8.ends_with(' '))
            utf8.remove_suffix(1);
        else if (utf8.ends_with(kIdeographicSpace))
            utf8.remove_suffix(kIdeographicSpace.size());
        else
            break;
    }
    return std::string(utf8);
}

std::string FirstCharacters(std::string_view utf8, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < utf8.size(); ++at) {
        // Only bytes that start a character are counted. For C3 A9 21 and a count of 1, the loop
        // stops at 21 and keeps the first two bytes.
        if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && seen++ == count)
            break;
    }
    return std::string(utf8.substr(0, at));
}

std::string FirstBytes(std::string_view utf8, std::size_t bytes) {
    if (utf8.size() <= bytes)
        return std::string(utf8);
    // Looks at the first byte left out: if it continues a character, the cut moves back to that
    // character's start. C3 A9 cut to 1 byte gives an empty string.
    std::size_t at = bytes;
    while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
        --at;
    return std::string(utf8.substr(0, at));
}

} // namespace zembrel::transfer
