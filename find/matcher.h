#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Finding text in the records. A query is a plain substring, never a pattern:
// no character in it is special. Both the query and the searched text are
// folded before they are compared:
//   - full-width forms U+FF01-U+FF5E become their ASCII forms U+0021-U+007E;
//   - Latin capitals become small letters: A-Z, and the Latin-1 capitals
//     U+00C0-U+00DE (except the multiplication sign U+00D7);
//   - every line break (CR LF, a lone CR, a lone LF, U+2028, U+2029) becomes LF,
//     so a line break typed in a query matches the CR LF of a stored text.
// Everything else, Chinese characters included, is compared as it is. Bytes
// that are not UTF-8 pass through unchanged.
namespace zembrel::find {

// Appends the folded form of `utf8` to `out`.
void AppendFolded(std::string_view utf8, std::string& out);

// The folded form of `utf8`.
std::string FoldForSearch(std::string_view utf8);

// A query, folded once, matched against any number of texts. Copies are
// independent: give each thread its own.
class TextMatcher {
public:
    explicit TextMatcher(std::string_view query);

    // True when the folded query is empty: it matches nothing.
    bool empty() const { return folded_.empty(); }
    const std::string& folded() const { return folded_; }

    // True when the folded query occurs in the folded `text`. Not thread-safe:
    // the matcher may keep a buffer for the folded text.
    bool matches(std::string_view text) const;

private:
    // How a text is searched: for the query as it is (no character of it can
    // come from folding), from the possible starts of a match, folding the
    // text from there on, or by folding the whole text (a query that is not
    // whole UTF-8 characters).
    enum class Mode { Plain, Candidates, FoldText };

    // True when the folded text from `at`, a character's start, begins with
    // the folded query.
    bool matchesAt(std::string_view text, std::size_t at) const;

    std::string folded_;
    Mode mode_ = Mode::Plain;
    // A set of at most three bytes; with `caseless` the first is a small
    // letter whose capital belongs to the set too. An unused set takes every
    // byte.
    struct ByteSet {
        std::array<unsigned char, 3> bytes{};
        bool caseless = false;
        bool used = false;
        bool holds(unsigned char byte) const;
    };

    // True when the folded query occurs in the folded `text`, trying only the
    // starts that the sets below let through.
    bool matchesFromStarts(std::string_view text) const;

    // The longest run of characters that folding never produces: the text
    // holds it as it is wherever it matches.
    std::string prefilter_;
    // Where a match may start: the text holds one of `leads_` there. Where
    // that is a character of one byte it is one of `single_` and the byte
    // after it one of `second_`; where that one is one of `secondSingle_`
    // (every byte when unused), the next is one of `third_`. A longer
    // character may start a match too: one with the lead byte `longLead_`,
    // and, when `lineBreak_`, a CR or CR LF followed by one of `second_`.
    ByteSet leads_;
    ByteSet single_;
    ByteSet second_;
    ByteSet secondSingle_;
    ByteSet third_;
    unsigned char longLead_ = 0;
    bool lineBreak_ = false;
    // For a query of more than three characters that needs folding: its last
    // three characters, which every text the query matches holds as well.
    // Texts without them are passed over at the cost of one look for them,
    // however often the beginning of the query occurs in them.
    std::shared_ptr<const TextMatcher> tail_;
    mutable std::string scratch_;
};

} // namespace zembrel::find
