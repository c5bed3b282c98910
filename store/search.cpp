#include "search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zembrel::store {
namespace {

// Bytes at which folding may change something: ASCII capitals, CR, and the
// lead bytes of U+00C0-U+00DE (C3), U+2028/U+2029 (E2) and U+FF01-U+FF5E (EF).
constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (int c = 'A'; c <= 'Z'; ++c)
        special[static_cast<size_t>(c)] = true;
    special['\r'] = true;
    special[0xC3] = true;
    special[0xE2] = true;
    special[0xEF] = true;
    return special;
}();

bool isSpecial(char c) {
    return kSpecial[static_cast<unsigned char>(c)];
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

std::size_t firstSpecial(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (isSpecial(text[i]))
            return i;
    return std::string_view::npos;
}

unsigned char byteAt(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

// One character of a text and what folding makes of it: `size` bytes of
// `bytes` replace the `consumed` bytes of the text.
struct FoldedChar {
    std::array<char, 3> bytes;
    std::uint8_t size;
    std::uint8_t consumed;
};

// Folds the character at `utf8[i]` (i < utf8.size()). Folding reads a text
// from its start one such character after another; a byte that is not special
// always stands for itself.
FoldedChar foldAt(std::string_view utf8, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 'A' && c <= 'Z')
        return {{static_cast<char>(c + ('a' - 'A'))}, 1, 1};
    if (c == '\r')
        return {{'\n'}, 1, static_cast<std::uint8_t>(byteAt(utf8, i + 1) == '\n' ? 2 : 1)};
    const unsigned char c1 = byteAt(utf8, i + 1);
    const unsigned char c2 = byteAt(utf8, i + 2);
    if (c == 0xC3 && c1 >= 0x80 && c1 <= 0x9E && c1 != 0x97) {
        // U+00C0-U+00DE but U+00D7: the small letter is 0x20 further on.
        return {{static_cast<char>(0xC3), static_cast<char>(c1 + 0x20)}, 2, 2};
    }
    if (c == 0xE2 && c1 == 0x80 && (c2 == 0xA8 || c2 == 0xA9))
        return {{'\n'}, 1, 3};
    if (c == 0xEF && (c1 == 0xBC || c1 == 0xBD) && c2 >= 0x80 && c2 <= 0xBF) {
        // EF BC 81 .. EF BD 9E is U+FF01-U+FF5E.
        const unsigned cp = 0xF000u | ((c1 & 0x3Fu) << 6) | (c2 & 0x3Fu);
        if (cp >= 0xFF01 && cp <= 0xFF5E) {
            unsigned char ascii = static_cast<unsigned char>(cp - 0xFEE0);
            if (ascii >= 'A' && ascii <= 'Z')
                ascii = static_cast<unsigned char>(ascii + ('a' - 'A'));
            return {{static_cast<char>(ascii)}, 1, 3};
        }
        return {{static_cast<char>(c), static_cast<char>(c1), static_cast<char>(c2)}, 3, 3};
    }
    return {{static_cast<char>(c)}, 1, 1};
}

// How many bytes a character beginning with `lead` announces.
std::size_t announcedLength(unsigned char lead) {
    if (lead >= 0xF8)
        return 1;
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// True when `utf8` is made of whole characters: every lead byte is followed by
// as many continuation bytes as it announces, and no continuation byte stands
// alone. (Overlong forms and surrogates count as whole characters here.)
bool isWholeCharacters(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = announcedLength(lead);
        if (isContinuation(lead) || length > utf8.size() - i)
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if (!isContinuation(static_cast<unsigned char>(utf8[i + k])))
                return false;
        i += length;
    }
    return true;
}

// True for the lead byte of a character that folding produces from something
// else: printable ASCII, LF, and the Latin-1 small letters (lead byte C3).
bool isProduced(unsigned char lead) {
    return (lead >= 0x21 && lead <= 0x7E) || lead == '\n' || lead == 0xC3;
}

// Sixteen bytes of a text, compared all at once with the compilers' vector
// extensions.
using Block = unsigned char __attribute__((vector_size(16)));

Block broadcast(unsigned char byte) {
    Block block;
    for (int k = 0; k < 16; ++k)
        block[k] = byte;
    return block;
}

// The index of the first byte of `hits` (each 0 or 0xFF) that is set, or 16.
std::size_t firstHit(const Block& hits) {
    std::array<std::uint64_t, 2> words;
    static_assert(sizeof hits == sizeof words);
    std::memcpy(words.data(), &hits, sizeof words);
    for (std::size_t w = 0; w < 2; ++w) {
        if (words[w] == 0)
            continue;
        if constexpr (std::endian::native == std::endian::little)
            return 8 * w + static_cast<std::size_t>(std::countr_zero(words[w])) / 8;
        else
            return 8 * w + static_cast<std::size_t>(std::countl_zero(words[w])) / 8;
    }
    return 16;
}

bool anyHit(const Block& hits) {
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), &hits, sizeof words);
    return (words[0] | words[1]) != 0;
}

// The first position at or after `from` holding one of the bytes `leads`,
// or npos. With `caseless` the first is a small letter that its capital
// matches too.
template <bool caseless>
std::size_t findAnyOf(std::string_view text, std::size_t from,
                      const std::array<unsigned char, 3>& leads) {
    const std::size_t n = text.size();
    const char* data = text.data();
    const Block a = broadcast(leads[0]);
    const Block b = broadcast(leads[1]);
    const Block c = broadcast(leads[2]);
    const Block small = broadcast(caseless ? 0x20 : 0);
    const auto hits = [&](std::size_t at) {
        Block v;
        std::memcpy(&v, data + at, sizeof v);
        if constexpr (caseless)
            return Block((v | small) == a) | Block(v == b);
        else
            return Block(v == a) | Block(v == b) | Block(v == c);
    };
    std::size_t i = from;
    // Sixty-four bytes a round while nothing is found.
    for (; i + 64 <= n; i += 64) {
        const Block h0 = hits(i);
        const Block h1 = hits(i + 16);
        const Block h2 = hits(i + 32);
        const Block h3 = hits(i + 48);
        if (!anyHit(h0 | h1 | h2 | h3))
            continue;
        for (const auto& [block, offset] : {std::pair{h0, 0}, {h1, 16}, {h2, 32}, {h3, 48}})
            if (anyHit(block))
                return i + static_cast<std::size_t>(offset) + firstHit(block);
    }
    for (; i + 16 <= n; i += 16) {
        const Block h = hits(i);
        if (anyHit(h))
            return i + firstHit(h);
    }
    for (; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if ((caseless ? (byte | 0x20) : byte) == leads[0] || byte == leads[1] || byte == leads[2])
            return i;
    }
    return std::string_view::npos;
}

} // namespace

void AppendFolded(std::string_view utf8, std::string& out) {
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        // Copy the run that folding leaves alone in one piece.
        std::size_t run = i;
        while (run < n && !isSpecial(utf8[run]))
            ++run;
        out.append(utf8.data() + i, run - i);
        i = run;
        if (i >= n)
            break;
        const FoldedChar folded = foldAt(utf8, i);
        out.append(folded.bytes.data(), folded.size);
        i += folded.consumed;
    }
}

std::string FoldForSearch(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    AppendFolded(utf8, out);
    return out;
}

TextMatcher::TextMatcher(std::string_view query) : folded_(FoldForSearch(query)) {
    if (folded_.empty())
        return;
    if (!isWholeCharacters(folded_)) {
        // A query with broken characters may match inside a folded
        // character of the text: fold the whole text.
        mode_ = Mode::FoldText;
        return;
    }
    // Folding produces only printable ASCII, LF and Latin-1 small letters. Any
    // other character of the query stands in the text as it is wherever the
    // folded text holds it; so a query of only such characters is looked for
    // in the text itself, and otherwise its longest run of them must stand in
    // the text as it is: a cheap test first.
    bool produced = false;
    std::size_t runStart = 0;
    std::size_t i = 0;
    const auto endRun = [&](std::size_t end) {
        if (end - runStart > prefilter_.size())
            prefilter_ = folded_.substr(runStart, end - runStart);
        if (runStart == 0 && anchor_.empty())
            anchor_ = folded_.substr(0, end);
    };
    while (i < folded_.size()) {
        const std::size_t length = announcedLength(static_cast<unsigned char>(folded_[i]));
        if (isProduced(static_cast<unsigned char>(folded_[i]))) {
            produced = true;
            endRun(i);
            runStart = i + length;
        }
        i += length;
    }
    endRun(folded_.size());
    if (!produced) {
        mode_ = Mode::Plain;
        return;
    }
    mode_ = Mode::Candidates;
    if (prefilter_ == anchor_)
        prefilter_.clear(); // the anchor is looked for anyway
    if (!anchor_.empty())
        return;
    // A match starts where a character of the text folds to something that
    // begins with the query's first byte. These are the lead bytes of all
    // such characters.
    const auto first = static_cast<unsigned char>(folded_[0]);
    leads_ = {first, first, first};
    if (first >= 'a' && first <= 'z') {
        // The letter in either case, or a full-width form.
        leads_ = {first, 0xEF, 0xEF};
        caselessLead_ = true;
    } else if (first >= 0x21 && first <= 0x7E)
        leads_ = {first, 0xEF, 0xEF};
    else if (first == '\n')
        leads_ = {'\n', '\r', 0xE2};
}

bool TextMatcher::matchesAt(std::string_view text, std::size_t at) const {
    const char* query = folded_.data();
    const std::size_t size = folded_.size();
    std::size_t j = 0;
    std::size_t i = at;
    while (j < size) {
        // Folding never lengthens a text.
        if (text.size() - i < size - j)
            return false;
        if (!isSpecial(text[i])) {
            if (text[i] != query[j])
                return false;
            ++i;
            ++j;
            continue;
        }
        const FoldedChar folded = foldAt(text, i);
        const std::size_t compared = std::min<std::size_t>(folded.size, size - j);
        if (std::memcmp(folded.bytes.data(), query + j, compared) != 0)
            return false;
        j += compared;
        i += folded.consumed;
    }
    return true;
}

bool TextMatcher::matches(std::string_view text) const {
    // Folding never lengthens a text.
    if (folded_.empty() || text.size() < folded_.size())
        return false;
    const auto contains = [&text](std::string_view part) {
        return ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
    };
    switch (mode_) {
    case Mode::Plain:
        return contains(folded_);
    case Mode::FoldText: {
        std::string_view haystack = text;
        const std::size_t special = firstSpecial(text);
        if (special != std::string_view::npos) {
            scratch_.assign(text.data(), special);
            AppendFolded(text.substr(special), scratch_);
            haystack = scratch_;
        }
        return ::memmem(haystack.data(), haystack.size(), folded_.data(), folded_.size()) !=
               nullptr;
    }
    case Mode::Candidates:
        break;
    }
    if (!prefilter_.empty() && !contains(prefilter_))
        return false;
    // Every match of the folded query in the folded text begins where one
    // character of the text begins: the query begins with a lead byte, and a
    // folded character holds no lead byte after its first. Such a start is
    // tried by folding the text from there, one character at a time.
    std::size_t at = 0;
    const std::size_t last = text.size() - folded_.size(); // no later start fits
    while (at <= last) {
        if (!anchor_.empty()) {
            // The query begins with characters that stand in the text as they
            // are.
            const void* found =
                ::memmem(text.data() + at, text.size() - at, anchor_.data(), anchor_.size());
            if (!found)
                return false;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        } else if (leads_[0] == leads_[1] && leads_[0] == leads_[2]) {
            const void* found = std::memchr(text.data() + at, leads_[0], text.size() - at);
            if (!found)
                return false;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        } else {
            at = caselessLead_ ? findAnyOf<true>(text, at, leads_)
                               : findAnyOf<false>(text, at, leads_);
            if (at == std::string_view::npos)
                return false;
        }
        if (at > last)
            return false;
        // The LF of a CR LF folds as the CR before it did: tried already.
        const bool inCrLf = text[at] == '\n' && at > 0 && text[at - 1] == '\r';
        if (!inCrLf && matchesAt(text, at))
            return true;
        ++at;
    }
    return false;
}

} // namespace zembrel::store
