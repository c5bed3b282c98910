/*
 * Trims and judges titles and tests texts for blankness, all on UTF-8 bytes. TrimTitle and
 * CheckTitle step through code points with codePointAt, while BlankText compares bytes directly.
 * CheckTitle expects what TrimTitle returns and does not look for white space at the ends itself.
 */
#include "store/record_rules.h"

#include "store/schema.h"
#include "store/utf8.h"

namespace zembrel::store {
namespace {

// The code point that starts at `at` and its length in bytes; a byte that
// starts no whole character reads as itself, one byte long.
std::pair<char32_t, std::size_t> codePointAt(std::string_view utf8, std::size_t at) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = announcedLength(lead);
    // A character cut off by the end of the string is not decoded, which also keeps the loop below
    // within the string.
    if (length == 1 || at + length > utf8.size())
        return {lead, 1};
    // The shift keeps the lead byte's payload bits. For E3 80 80 the length is 3 and the mask
    // 0x0F, so c goes from 3 to 0xC0 to 0x3000.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(utf8[at + i]);
        if ((next & 0xC0) != 0x80)
            return {lead, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

// The start of the last character before `end`.
std::size_t lastStart(std::string_view utf8, std::size_t end) {
    // `end` must be above 0. The walk passes at most three continuation bytes.
    std::size_t at = end - 1;
    while (at > 0 && end - at < 4 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
        --at;
    // If the character found does not reach exactly to `end`, the last byte stands alone: in 'A'
    // followed by a stray 0x80, the start is the stray byte.
    return codePointAt(utf8, at).second == end - at ? at : end - 1;
}

// Unicode's White_Space property.
bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
    return c == '\r' || c == '\n' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

std::string TrimTitle(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        const auto [c, length] = codePointAt(utf8, begin);
        if (!isWhiteSpace(c))
            break;
        begin += length;
    }
    std::size_t end = utf8.size();
    // A title of white space only has begin at the end already, so the result is empty and
    // CheckTitle reports Empty.
    while (end > begin) {
        const std::size_t start = lastStart(utf8, end);
        if (!isWhiteSpace(codePointAt(utf8, start).first))
            break;
        end = start;
    }
    return std::string(utf8.substr(begin, end - begin));
}

TitleFault CheckTitle(std::string_view trimmed) {
    if (trimmed.empty())
        return TitleFault::Empty;
    TitleFault found = TitleFault::None;
    for (std::size_t at = 0; at < trimmed.size();) {
        const auto [c, length] = codePointAt(trimmed, at);
        // CR, LF and U+0085 are control characters too, so this test has to come first.
        if (isLineBreak(c))
            return TitleFault::NotOneLine;
        // Only remembered, because a later line break outranks it: "a", tab, "b", LF gives
        // NotOneLine.
        if (isControl(c))
            found = TitleFault::ControlCharacter;
        at += length;
    }
    if (found != TitleFault::None)
        return found;
    if (codePointCount(trimmed) > static_cast<std::size_t>(kMaxTitleLength))
        return TitleFault::TooLong;
    return TitleFault::None;
}

const char* TitleFaultText(TitleFault fault) {
    switch (fault) {
    case TitleFault::None:
        return "";
    case TitleFault::Empty:
        return "标题为空";
    case TitleFault::NotOneLine:
        return "标题不止一行";
    case TitleFault::ControlCharacter:
        return "标题含有控制字符";
    case TitleFault::TooLong:
        // The limit is spelled out in this text, so a change of kMaxTitleLength has to be repeated
        // here.
        return "标题超过 100 个字符";
    }
    return "";
}

bool BlankText(std::string_view utf8) {
    constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    for (std::size_t at = 0; at < utf8.size();) {
        if (utf8[at] == ' ') {
            ++at;
        } else if (utf8.substr(at).starts_with(kIdeographicSpace)) {
            at += kIdeographicSpace.size();
        } else {
            return false;
        }
    }
    return true;
}

} // namespace zembrel::store
