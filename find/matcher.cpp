#include "find/matcher.h"

#include "platform/byte_search.h"
#include "store/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zembrel::find {
namespace {

// Bytes at which folding may change something: ASCII capitals, CR, and the
// lead bytes of U+00C0-U+00DE (C3), U+2028/U+2029 (E2) and U+FF01-U+FF5E (EF).
constexpr bool specialByte(unsigned char c) {
    return static_cast<unsigned char>(c - 'A') < 26 || c == '\r' || c == 0xC3 || c == 0xE2 ||
           c == 0xEF;
}

constexpr std::array<bool, 256> kSpecial = [] {
    std::array<bool, 256> special{};
    for (std::size_t c = 0; c < special.size(); ++c)
        special[c] = specialByte(static_cast<unsigned char>(c));
    return special;
}();

// Rounds of a text holding lead bytes after which a scan stops looking for
// them alone.
constexpr int kCommonLeads = 4;

// Queries looked for as they are that are longer than this are left to the
// C library's memmem, which is faster for them than looking for starts.
constexpr std::size_t kLongPlain = 6;

// Prefilter runs shorter than this are not worth a search of their own.
constexpr std::size_t kShortestPrefilter = 6;

bool isSpecial(char c) {
    return kSpecial[static_cast<unsigned char>(c)];
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The look for the next special byte takes a block of bytes at a time.
constexpr std::size_t kBlock = 16;
// Bytes looked at one at a time before the blocks.
constexpr std::size_t kNear = 8;

#if defined(__SSE2__)
// Adding 0x80 - 'A' takes the capitals, and only them, to the 26 least
// signed bytes.
const __m128i kCapitalShift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
const __m128i kPastCapitals = _mm_set1_epi8(static_cast<char>(0x80 + 26));
const __m128i kCR = _mm_set1_epi8('\r');
const __m128i kLatin1Lead = _mm_set1_epi8(static_cast<char>(0xC3));
const __m128i kSeparatorLead = _mm_set1_epi8(static_cast<char>(0xE2));
const __m128i kFullWidthLead = _mm_set1_epi8(static_cast<char>(0xEF));
#endif

// Bit k set when byte k of the block at `block` is special.
unsigned specialsIn(const char* block) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    __m128i special = _mm_cmplt_epi8(_mm_add_epi8(bytes, kCapitalShift), kPastCapitals);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, kCR));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, kLatin1Lead));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, kSeparatorLead));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, kFullWidthLead));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
#else
    unsigned mask = 0;
    for (std::size_t k = 0; k < kBlock; ++k)
        mask |= static_cast<unsigned>(isSpecial(block[k])) << k;
    return mask;
#endif
}

// The first special byte of `text` at or after `from`; text.size() for none.
std::size_t nextSpecial(std::string_view text, std::size_t from) {
    const std::size_t n = text.size();
    std::size_t i = from;
    // A special byte close by, as in a text of Latin letters, is found one
    // byte at a time; blocks pay for the longer runs.
    for (const std::size_t near = std::min(n, from + kNear); i < near; ++i) {
        if (isSpecial(text[i]))
            return i;
    }
    if (n - i < kBlock) {
        while (i < n && !isSpecial(text[i]))
            ++i;
        return i;
    }
    for (; n - i >= kBlock; i += kBlock) {
        if (const unsigned mask = specialsIn(text.data() + i))
            return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    if (i == n)
        return n;
    // The rest, as the text's last block: its bytes before `i` were looked
    // at already.
    const std::size_t last = n - kBlock;
    const unsigned mask = specialsIn(text.data() + last) >> (i - last);
    return mask ? i + static_cast<std::size_t>(std::countr_zero(mask)) : n;
}

std::size_t firstSpecial(std::string_view text) {
    const std::size_t at = nextSpecial(text, 0);
    return at < text.size() ? at : std::string_view::npos;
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

// True when `utf8` is made of whole characters: every lead byte is followed by
// as many continuation bytes as it announces, and no continuation byte stands
// alone. (Overlong forms and surrogates count as whole characters here.)
bool isWholeCharacters(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = store::announcedLength(lead);
        if (isContinuation(lead) || length > utf8.size() - i)
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if (!isContinuation(static_cast<unsigned char>(utf8[i + k])))
                return false;
        i += length;
    }
    return true;
}

// Where the last three characters of `utf8` (whole characters) begin; 0 when
// it has no more than three.
std::size_t tailStart(std::string_view utf8) {
    constexpr int kTailCharacters = 3;
    std::size_t at = utf8.size();
    for (int seen = 0; seen < kTailCharacters; ++seen) {
        if (at == 0)
            return 0;
        do
            --at;
        while (at > 0 && isContinuation(static_cast<unsigned char>(utf8[at])));
    }
    return at;
}

// True for the lead byte of a character that folding produces from something
// else: printable ASCII, LF, and the Latin-1 small letters (lead byte C3).
bool isProduced(unsigned char lead) {
    return (lead >= 0x21 && lead <= 0x7E) || lead == '\n' || lead == 0xC3;
}

// Sixteen bytes of a text, compared all at once with the compilers' vector
// extensions. A comparison gives 0xFF in every byte where it holds.
using Block = unsigned char __attribute__((vector_size(16)));

Block broadcast(unsigned char byte) {
    Block block;
    std::memset(&block, byte, sizeof block);
    return block;
}

Block load(const char* at) {
    Block block;
    std::memcpy(&block, at, sizeof block);
    return block;
}

bool anyHit(const Block& hits) {
    std::array<std::uint64_t, 2> words;
    static_assert(sizeof hits == sizeof words);
    std::memcpy(words.data(), &hits, sizeof words);
    return (words[0] | words[1]) != 0;
}

// Calls `visit` with the index of every byte of `hits` that is set, in
// order, until it returns false; false then.
template <typename Visit> bool eachHit(const Block& hits, Visit&& visit) {
    std::array<std::uint64_t, 2> words;
    std::memcpy(words.data(), &hits, sizeof words);
    for (std::size_t w = 0; w < 2; ++w) {
        std::uint64_t bits = words[w];
        while (bits != 0) {
            std::size_t byte = 0;
            if constexpr (std::endian::native == std::endian::little) {
                byte = static_cast<std::size_t>(std::countr_zero(bits)) / 8;
                bits &= ~(std::uint64_t{0xFF} << (8 * byte));
            } else {
                byte = static_cast<std::size_t>(std::countl_zero(bits)) / 8;
                bits &= ~(std::uint64_t{0xFF} << (56 - 8 * byte));
            }
            if (!visit(8 * w + byte))
                return false;
        }
    }
    return true;
}

} // namespace

bool TextMatcher::ByteSet::holds(unsigned char byte) const {
    if (!used)
        return true;
    const unsigned char first = caseless ? static_cast<unsigned char>(byte | 0x20) : byte;
    return first == bytes[0] || byte == bytes[1] || byte == bytes[2];
}

namespace {

// A byte set, sixteen bytes at a time.
class BlockSet {
public:
    explicit BlockSet(const std::array<unsigned char, 3>& bytes, bool caseless, bool used)
        : a_(broadcast(bytes[0])), b_(broadcast(bytes[1])), c_(broadcast(bytes[2])),
          small_(broadcast(caseless ? 0x20 : 0)), used_(used) {}

    Block holds(const Block& v) const {
        if (!used_)
            return broadcast(0xFF);
        return Block((v | small_) == a_) | Block(v == b_) | Block(v == c_);
    }

private:
    Block a_, b_, c_, small_;
    bool used_;
};

} // namespace

void AppendFolded(std::string_view utf8, std::string& out) {
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        // Copy the run that folding leaves alone in one piece.
        const std::size_t run = nextSpecial(utf8, i);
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
    std::size_t leadingRun = 0;
    std::size_t i = 0;
    const auto endRun = [&](std::size_t end) {
        if (end - runStart > prefilter_.size())
            prefilter_ = folded_.substr(runStart, end - runStart);
        if (runStart == 0 && !produced)
            leadingRun = end;
    };
    while (i < folded_.size()) {
        const std::size_t length = store::announcedLength(static_cast<unsigned char>(folded_[i]));
        if (isProduced(static_cast<unsigned char>(folded_[i]))) {
            endRun(i);
            produced = true;
            runStart = i + length;
        }
        i += length;
    }
    endRun(folded_.size());
    const auto exactly = [](char byte) {
        const auto b = static_cast<unsigned char>(byte);
        return ByteSet{{b, b, b}, false, true};
    };
    if (!produced) {
        // Looked for as it is: where its first three bytes stand.
        mode_ = Mode::Plain;
        prefilter_.clear();
        leads_ = single_ = exactly(folded_[0]);
        if (folded_.size() > 1)
            second_ = exactly(folded_[1]);
        if (folded_.size() > 2)
            third_ = exactly(folded_[2]);
        return;
    }
    mode_ = Mode::Candidates;
    // The folded query's last characters, when there are more before them; a
    // query of them needs no tail of its own. It is only read (in this mode
    // it keeps no buffer), so copies of this matcher may share it.
    if (const std::size_t tail = tailStart(folded_); tail > 0)
        tail_ = std::make_shared<const TextMatcher>(std::string_view(folded_).substr(tail));
    // Looking for a short run first would cost as much as looking for the
    // starts.
    if (prefilter_.size() < kShortestPrefilter)
        prefilter_.clear();
    // The lead bytes of the text characters whose folded form begins with
    // `byte`, a lead byte.
    const auto leadsOf = [](unsigned char byte) {
        ByteSet set{{byte, byte, byte}, false, true};
        if (byte >= 'a' && byte <= 'z')
            set = {{byte, 0xEF, 0xEF}, true, true}; // either case, or full-width
        else if (byte >= 0x21 && byte <= 0x7E)
            set = {{byte, 0xEF, 0xEF}, false, true};
        else if (byte == '\n')
            set = {{'\n', '\r', 0xE2}, false, true};
        return set;
    };
    const auto first = static_cast<unsigned char>(folded_[0]);
    leads_ = leadsOf(first);
    if (leadingRun > 0) {
        // The query begins with characters that stand in the text as they are.
        single_ = exactly(folded_[0]);
        if (leadingRun > 1)
            second_ = exactly(folded_[1]);
        if (leadingRun > 2)
            third_ = exactly(folded_[2]);
    } else if (first == 0xC3) {
        single_ = exactly(folded_[0]); // a Latin-1 letter, or a broken one
    } else {
        // An ASCII character or LF, folded from itself, a capital, a
        // full-width form, a CR (LF) or U+2028/U+2029.
        single_ = {{first, first, first}, first >= 'a' && first <= 'z', true};
        longLead_ = first == '\n' ? 0xE2 : 0xEF;
        lineBreak_ = first == '\n';
        if (folded_.size() > 1) {
            const auto next = static_cast<unsigned char>(folded_[1]);
            second_ = leadsOf(next);
            if (folded_.size() > 2 && ((next >= 0x21 && next <= 0x7E) || next == '\n')) {
                // Where the second character is one byte too, the third one's
                // lead follows it.
                secondSingle_ = {{next, next, next}, next >= 'a' && next <= 'z', true};
                third_ = leadsOf(static_cast<unsigned char>(folded_[2]));
            }
        }
    }
}

bool TextMatcher::matchesFromStarts(std::string_view text) const {
    const std::size_t n = text.size();
    const char* data = text.data();
    const std::size_t last = n - folded_.size(); // no later start fits
    const BlockSet leads(leads_.bytes, leads_.caseless, leads_.used);
    const BlockSet single(single_.bytes, single_.caseless, single_.used);
    const BlockSet second(second_.bytes, second_.caseless, second_.used);
    const BlockSet third(third_.bytes, third_.caseless, third_.used);
    // Unused, it takes every byte: then the third byte is filtered always.
    const BlockSet secondSingle(secondSingle_.bytes, secondSingle_.caseless, secondSingle_.used);
    const Block longLead = broadcast(longLead_);
    const Block cr = broadcast('\r');
    const Block lf = broadcast('\n');
    // The possible starts among the sixteen bytes from `at` (reads two more).
    const auto starts = [&](std::size_t at) {
        const Block v0 = load(data + at);
        const Block v1 = load(data + at + 1);
        Block hits = single.holds(v0);
        if (second_.used)
            hits &= second.holds(v1);
        if (third_.used)
            hits &= ~secondSingle.holds(v1) | third.holds(load(data + at + 2));
        if (longLead_ != 0)
            hits |= Block(v0 == longLead);
        if (lineBreak_) {
            Block breaks = Block(v0 == cr);
            if (second_.used) {
                const Block crLf = Block(v1 == lf);
                breaks &= (crLf & second.holds(load(data + at + 2))) | (~crLf & second.holds(v1));
            }
            hits |= breaks;
        }
        return hits;
    };
    enum class Found { Match, None, Later };
    const auto tryAt = [&](std::size_t at) {
        if (at > last)
            return Found::None;
        // The LF of a CR LF folds as the CR before it did: tried already.
        if (data[at] == '\n' && at > 0 && data[at - 1] == '\r')
            return Found::Later;
        const bool match = mode_ == Mode::Plain
                               ? std::memcmp(data + at, folded_.data(), folded_.size()) == 0
                               : matchesAt(text, at);
        return match ? Found::Match : Found::Later;
    };
    const auto tryHits = [&](std::size_t at, const Block& hits) {
        Found found = Found::Later;
        eachHit(hits, [&](std::size_t byte) {
            found = tryAt(at + byte);
            return found == Found::Later;
        });
        return found;
    };
    std::size_t i = 0;
    // Sixty-four bytes a round while no start is possible. Where lead bytes
    // are rare a round first looks for them alone, which is cheaper; once
    // they turn out to be common, for the starts at once.
    int leadRounds = 0;
    for (; i + 66 <= n && i <= last; i += 64) {
        if (leadRounds < kCommonLeads) {
            if (!anyHit(leads.holds(load(data + i)) | leads.holds(load(data + i + 16)) |
                        leads.holds(load(data + i + 32)) | leads.holds(load(data + i + 48))))
                continue;
            ++leadRounds;
        }
        const std::array<Block, 4> hits = {starts(i), starts(i + 16), starts(i + 32),
                                           starts(i + 48)};
        if (!anyHit(hits[0] | hits[1] | hits[2] | hits[3]))
            continue;
        for (std::size_t block = 0; block < 4; ++block)
            if (const Found found = tryHits(i + 16 * block, hits[block]); found != Found::Later)
                return found == Found::Match;
    }
    for (; i + 18 <= n && i <= last; i += 16)
        if (const Found found = tryHits(i, starts(i)); found != Found::Later)
            return found == Found::Match;
    for (; i <= last; ++i)
        if (leads_.holds(static_cast<unsigned char>(data[i])))
            if (const Found found = tryAt(i); found != Found::Later)
                return found == Found::Match;
    return false;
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
        return platform::FindBytes(text.data(), text.size(), part.data(), part.size()) != nullptr;
    };
    switch (mode_) {
    case Mode::Plain:
        // The library's search skips well over texts for longer queries.
        return folded_.size() > kLongPlain ? contains(folded_) : matchesFromStarts(text);
    case Mode::FoldText: {
        std::string_view haystack = text;
        const std::size_t special = firstSpecial(text);
        if (special != std::string_view::npos) {
            scratch_.assign(text.data(), special);
            AppendFolded(text.substr(special), scratch_);
            haystack = scratch_;
        }
        return platform::FindBytes(haystack.data(), haystack.size(), folded_.data(),
                                   folded_.size()) != nullptr;
    }
    case Mode::Candidates:
        break;
    }
    if (!prefilter_.empty() && !contains(prefilter_))
        return false;
    if (tail_ && !tail_->matches(text))
        return false;
    // Every match of the folded query in the folded text begins where one
    // character of the text begins: the query begins with a lead byte, and a
    // folded character holds no lead byte after its first. Such a start is
    // tried by folding the text from there, one character at a time.
    return matchesFromStarts(text);
}

} // namespace zembrel::find
