/*
 * Turns a folded search text into tsquery strings that narrow down the fields a find has to read.
 * Both queries decode the text into code points, widen each one to the characters that fold into
 * it, and join the alternatives with | and the groups with &. The reverse folding map they share
 * is built once, on first use. The result may let through fields that do not match, but must not
 * leave out one that does.
 */
#include "find/character_query.h"

#include "find/matcher.h"
#include "store/utf8.h"

#include <algorithm>
#include <map>
#include <utility>

namespace zembrel::find {
namespace {

std::string utf8(char32_t c) {
    std::string out;
    store::appendUtf8(out, c);
    return out;
}

// The code points of UTF-8 text; nothing when it is not whole characters.
std::optional<std::vector<char32_t>> codePoints(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length; 0 marks a byte that cannot start a character.
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x06 ? 2
                                   : (lead >> 4) == 0x0e ? 3
                                   : (lead >> 3) == 0x1e ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        // The mask keeps the lead's payload bits. For "一" (E4 B8 80), 0x7f >> 3 is 0x0f, leaving
        // 4; the next two bytes make it 0x138, then 0x4e00.
        char32_t point = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (next & 0x3f);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

// A lexeme as a tsquery writes it: quoted, with quotes and backslashes
// escaped.
std::string lexeme(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    return out + "'";
}

// For each character that folding produces, the characters folded into it.
const std::map<char32_t, std::vector<char32_t>>& foldedFrom() {
    // Allocated once and not freed, so the map stays usable during static destruction at exit.
    static const auto* const map = [] {
        auto* made = new std::map<char32_t, std::vector<char32_t>>;
        for (const char32_t c : FoldedCharacters()) {
            // Taking front() unchecked relies on each fold being one whole character.
            const std::optional<std::vector<char32_t>> into = codePoints(FoldForSearch(utf8(c)));
            (*made)[into->front()].push_back(c);
        }
        return made;
    }();
    return *map;
}

// The character itself and every character that folds into it.
std::vector<char32_t> alternatives(char32_t point) {
    std::vector<char32_t> all{point};
    const auto& from = foldedFrom();
    if (const auto found = from.find(point); found != from.end())
        all.insert(all.end(), found->second.begin(), found->second.end());
    return all;
}

} // namespace

// Must keep in step with FoldForSearch: if a folded character is missing here, the queries do not
// ask for it and matching records are lost. 0xd7 is the multiplication sign, which has no lower
// case.
std::vector<char32_t> FoldedCharacters() {
    std::vector<char32_t> characters{U'\r', 0x2028, 0x2029};
    for (char32_t c = 'A'; c <= 'Z'; ++c)
        characters.push_back(c);
    for (char32_t c = 0xc0; c <= 0xde; ++c)
        if (c != 0xd7)
            characters.push_back(c);
    for (char32_t c = 0xff01; c <= 0xff5e; ++c)
        characters.push_back(c);
    return characters;
}

std::optional<std::string> CharacterQuery(std::string_view folded) {
    std::optional<std::vector<char32_t>> points = codePoints(folded);
    if (!points || points->empty())
        return std::nullopt;
    // unique drops only neighbours, hence the sort; order means nothing to a set. "二一二" asks for 一
    // and 二 once each.
    std::sort(points->begin(), points->end());
    points->erase(std::unique(points->begin(), points->end()), points->end());
    std::string query = "(";
    for (const char32_t point : *points) {
        if (query.size() > 1)
            query += " & ";
        std::string any;
        for (const char32_t c : alternatives(point))
            any += (any.empty() ? "" : " | ") + lexeme(utf8(c));
        query += "(" + any + ")";
    }
    // The mark stands outside the & groups because a long field holds no other lexeme and would
    // fail them all.
    return query + ") | " + lexeme(kLongTextMark);
}

std::optional<std::string> PairQuery(std::string_view folded) {
    const std::optional<std::vector<char32_t>> points = codePoints(folded);
    if (!points || points->size() < 2)
        return std::nullopt;
    std::vector<std::pair<char32_t, char32_t>> pairs;
    // Repeats do not count towards the limit: "aaab" yields (a, a) and (a, b). The linear search
    // stays cheap, as the list is capped.
    for (std::size_t i = 0; i + 1 < points->size() && pairs.size() < kMostQueriedPairs; ++i) {
        const std::pair pair{(*points)[i], (*points)[i + 1]};
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(pair);
    }
    std::string query = "(";
    for (const auto& [first, second] : pairs) {
        if (query.size() > 1)
            query += " & ";
        // Either character may be stored unfolded, so every combination is offered: three
        // alternatives by two make six lexemes.
        std::string any;
        for (const char32_t a : alternatives(first))
            for (const char32_t b : alternatives(second))
                any += (any.empty() ? "" : " | ") + lexeme(utf8(a) + utf8(b));
        query += "(" + any + ")";
    }
    return query + ") | " + lexeme(kLongTextMark);
}

} // namespace zembrel::find
