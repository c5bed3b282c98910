#pragma once

// Calls of the C library that Linux has and the Windows C runtime lacks, for
// the code that uses them on both (built into every source on Windows).
#include <cstddef>
#include <string_view>

inline void* memmem(const void* haystack, std::size_t haystackSize, const void* needle,
                    std::size_t needleSize) {
    const std::string_view text(static_cast<const char*>(haystack), haystackSize);
    const std::size_t at =
        text.find(std::string_view(static_cast<const char*>(needle), needleSize));
    return at == std::string_view::npos ? nullptr : const_cast<char*>(text.data() + at);
}
