/*
 * Counts code points by skipping continuation bytes (10xxxxxx): C3 A9 counts once.
 */
#include "store/utf8.h"

namespace zembrel::store {

std::size_t codePointCount(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace zembrel::store
