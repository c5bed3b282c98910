/*
 * Searches a sized buffer through memmem, so zero bytes are ordinary data and no match gives null.
 */
#include "platform/byte_search.h"

#include <string.h>

namespace zembrel::platform {

const char* FindBytes(const char* haystack, std::size_t haystackSize, const char* needle,
                      std::size_t needleSize) {
    return static_cast<const char*>(::memmem(haystack, haystackSize, needle, needleSize));
}

} // namespace zembrel::platform
