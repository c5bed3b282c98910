#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The checks a text passes on its way into or out of the library.
namespace zembrel::transfer {

// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Drops a leading UTF-8 byte order mark; true when there was one.
bool DropByteOrderMark(std::string& bytes);

// Removes leading and trailing spaces as the title box does: the ASCII space
// and the ideographic space U+3000. Tabs and line breaks stay.
std::string TrimSpaces(std::string_view utf8);

// The first `count` characters (code points) of well-formed UTF-8.
std::string FirstCharacters(std::string_view utf8, std::size_t count);

// At most `bytes` bytes of well-formed UTF-8, never cutting a character.
std::string FirstBytes(std::string_view utf8, std::size_t bytes);

} // namespace zembrel::transfer
