/*
 * Splits a database name into the decoded path for the file system and the undecoded URI pieces
 * for the engine. withSuffix() puts the suffix between those pieces, so the sibling's name keeps
 * its escapes and its query.
 */
#include "store/database_name.h"

#include <string_view>

namespace zembrel::store {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %HH decoding of a URI's path part; a '%' not followed by two hex digits
// stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%41" gives 4 * 16 + 1 = 65, the letter A; the bound keeps a cut-off "%4" at the end as
        // written.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string DatabaseName::withSuffix(const std::string& suffix) const {
    if (!isUri())
        return file + suffix;
    return uriPath + suffix + uriQuery;
}

DatabaseName SplitDatabaseName(const std::string& name) {
    constexpr std::string_view kScheme = "file:";
    const std::string_view whole(name);
    if (!whole.starts_with(kScheme))
        return DatabaseName{name, {}, {}};

    const std::size_t queryStart = whole.find_first_of("?#", kScheme.size());
    const std::string_view beforeQuery = whole.substr(0, queryStart);
    std::string_view path = beforeQuery.substr(kScheme.size());
    if (path.starts_with("//")) {
        const std::size_t slash = path.find('/', 2);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    DatabaseName result;
    result.file = percentDecoded(path);
    // Holds at least "file:", so isUri() is true even when the path is empty.
    result.uriPath = std::string(beforeQuery);
    if (queryStart != std::string_view::npos)
        result.uriQuery = std::string(whole.substr(queryStart));
    return result;
}

} // namespace zembrel::store
