// libFuzzer target: TextMatcher finds a query in texts from a record file,
// bytes from outside the program (not always UTF-8). The first byte gives the
// query's length, the next bytes are the query, the rest is the text. The
// matcher must say exactly what the plain definition says: the folded query
// stands in the folded text.
#include "find/matcher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string shown(std::string_view bytes) {
    std::string out;
    char hex[4];
    for (const char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

bool definition(std::string_view query, std::string_view text) {
    const std::string q = zembrel::find::FoldForSearch(query);
    const std::string t = zembrel::find::FoldForSearch(text);
    return !q.empty() && ::memmem(t.data(), t.size(), q.data(), q.size()) != nullptr;
}

void check(const zembrel::find::TextMatcher& matcher, std::string_view query,
           std::string_view text) {
    if (matcher.matches(text) == definition(query, text))
        return;
    std::fprintf(stderr, "the matcher and the definition differ\nquery: %s\ntext: %s\n",
                 shown(query).c_str(), shown(text).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t length = std::min<std::size_t>(data[0] % 24, input.size());
    const std::string_view query = input.substr(0, length);
    const std::string_view text = input.substr(length);
    const zembrel::find::TextMatcher matcher(query);
    check(matcher, query, text);
    // The same matcher again, on what is left after each of the first bytes.
    for (std::size_t skip = 1; skip <= 3 && skip <= text.size(); ++skip)
        check(matcher, query, text.substr(skip));
    return 0;
}
