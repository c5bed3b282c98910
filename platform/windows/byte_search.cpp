#include "platform/byte_search.h"

#include <string_view>

namespace zembrel::platform {

// The C runtime has no memmem: the standard library's search (memchr for the
// first byte, then a comparison).
const char* FindBytes(const char* haystack, std::size_t haystackSize, const char* needle,
                      std::size_t needleSize) {
    const std::string_view text(haystack, haystackSize);
    const std::size_t at = text.find(std::string_view(needle, needleSize));
    return at == std::string_view::npos ? nullptr : haystack + at;
}

} // namespace zembrel::platform
