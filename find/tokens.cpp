#include "find/tokens.h"

#include "store/utf8.h"

#include <algorithm>

namespace zembrel::find {
namespace {

constexpr Token kTitleBit = Token{1} << 62;
constexpr Token kBytesKind = Token{1} << 56;
constexpr Token kPairKind = Token{2} << 56;
constexpr int kPairBits = 16;

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The length of the whole character at `text[i]`, 0 when none begins there.
std::size_t wholeAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (isContinuation(lead))
        return 0;
    const std::size_t length = store::announcedLength(lead);
    if (length > text.size() - i)
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if (!isContinuation(static_cast<unsigned char>(text[i + k])))
            return 0;
    return length;
}

// A piece of one to four bytes.
Token bytesToken(std::string_view bytes) {
    std::uint64_t packed = 0;
    for (const char b : bytes)
        packed = (packed << 8) | static_cast<unsigned char>(b);
    return kBytesKind | static_cast<Token>((bytes.size() << 32) | packed);
}

Token pairToken(Token first, Token second) {
    std::uint64_t h = static_cast<std::uint64_t>(first) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(second) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 31;
    // Pairs of characters are many (millions in a large library) and most are
    // rare: one list each would cost more than their rowids. They share 65,536
    // lists instead, which still leave few records for three characters.
    return kPairKind | static_cast<Token>(h >> (64 - kPairBits));
}

Token inField(Token token, Field field) {
    return field == Field::Title ? token | kTitleBit : token;
}

} // namespace

std::size_t WholeCharacterAt(std::string_view text, std::size_t i) {
    return wholeAt(text, i);
}

void AppendTokens(std::string_view folded, Field field, std::vector<Token>& out) {
    const std::size_t start = out.size();
    // A piece just appended, or the one before it, is not appended again: a
    // run of one character (a line of dashes, of spaces) then costs two
    // pieces, not two per character.
    const auto append = [&out, start](Token token) {
        const std::size_t n = out.size() - start;
        if ((n >= 1 && out[out.size() - 1] == token) || (n >= 2 && out[out.size() - 2] == token))
            return;
        out.push_back(token);
    };
    std::size_t i = 0;
    std::size_t asciiRun = 0; // ASCII bytes right before i
    Token previousWide = 0;   // the unit before i when it was not ASCII
    while (i < folded.size()) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c < 0x80) {
            ++asciiRun;
            previousWide = 0;
            for (std::size_t n = 1; n <= std::min<std::size_t>(asciiRun, 2); ++n)
                append(inField(bytesToken(folded.substr(i + 1 - n, n)), field));
            ++i;
            continue;
        }
        asciiRun = 0;
        const std::size_t length = std::max<std::size_t>(1, wholeAt(folded, i));
        const Token unit = bytesToken(folded.substr(i, length));
        append(inField(unit, field));
        if (previousWide != 0)
            append(inField(pairToken(previousWide, unit), field));
        previousWide = unit;
        i += length;
    }
}

std::optional<std::vector<Token>> QueryTokens(std::string_view foldedQuery, Field field) {
    if (foldedQuery.empty())
        return std::nullopt;
    std::vector<Token> tokens;
    std::size_t i = 0;
    Token previousWide = 0;
    while (i < foldedQuery.size()) {
        if (static_cast<unsigned char>(foldedQuery[i]) < 0x80) {
            std::size_t end = i;
            while (end < foldedQuery.size() && static_cast<unsigned char>(foldedQuery[end]) < 0x80)
                ++end;
            const std::size_t run = end - i;
            const std::size_t n = std::min<std::size_t>(run, 2);
            for (std::size_t at = i; at + n <= end; ++at)
                tokens.push_back(inField(bytesToken(foldedQuery.substr(at, n)), field));
            previousWide = 0;
            i = end;
            continue;
        }
        const std::size_t length = wholeAt(foldedQuery, i);
        if (length == 0)
            return std::nullopt; // a broken character may match inside another
        const Token unit = bytesToken(foldedQuery.substr(i, length));
        tokens.push_back(inField(unit, field));
        if (previousWide != 0)
            tokens.push_back(inField(pairToken(previousWide, unit), field));
        previousWide = unit;
        i += length;
    }
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens;
}

} // namespace zembrel::find
