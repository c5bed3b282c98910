#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
namespace zembrel::store {

// Appends the folded form of `utf8` to `out`.
void AppendFolded(std::string_view utf8, std::string& out);

// The folded form of `utf8`.
std::string FoldForSearch(std::string_view utf8);

// A query, folded once, matched against any number of texts.
class TextMatcher {
public:
    explicit TextMatcher(std::string_view query);

    // True when the folded query is empty: it matches nothing.
    bool empty() const { return folded_.empty(); }
    const std::string& folded() const { return folded_; }

    // True when the query occurs in `text`. Not thread-safe: the matcher keeps
    // a buffer for the folded text.
    bool matches(std::string_view text) const;

private:
    std::string folded_;
    bool needsFolding_ = true;
    std::string prefilter_;
    mutable std::string scratch_;
};

// Which fields a search looks at.
enum class SearchFields { Titles, Texts, Both };

// The first record, in rowid order starting after `afterRowid` and wrapping
// once around the end (the record `afterRowid` itself comes last), whose
// chosen fields contain `query` and that `accept` takes (an absent `accept`
// takes every record). Nothing when no record matches, or for an empty query.
// Reads only; a busy file is waited for.
std::optional<std::int64_t> FindRecord(const std::string& path, const std::string& tableName,
                                       std::string_view query, SearchFields fields,
                                       std::int64_t afterRowid,
                                       const std::function<bool(std::int64_t)>& accept = {});

} // namespace zembrel::store
