#pragma once

#include <cstddef>

// Searching bytes for bytes, with the fastest search the platform's C library
// has. No toolkit here: the find module uses it.
namespace zembrel::platform {

// The first occurrence of the `needleSize` bytes at `needle` among the
// `haystackSize` bytes at `haystack`; nullptr when there is none. An empty
// needle is found at `haystack`.
const char* FindBytes(const char* haystack, std::size_t haystackSize, const char* needle,
                      std::size_t needleSize);

} // namespace zembrel::platform
