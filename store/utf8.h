#pragma once

#include <cstddef>
#include <string_view>

namespace zembrel::store {

// Number of Unicode code points in a UTF-8 string: every byte that does not
// continue a sequence starts one.
std::size_t codePointCount(std::string_view utf8);

} // namespace zembrel::store
