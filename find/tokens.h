#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The pieces the find index keeps of a text, and the pieces of a query that
// every text holding the query must hold too. Both are read from the folded
// forms (find/matcher.h), one character after another by the structure of
// UTF-8 alone (a byte that does not begin a whole character is a piece of its
// own, as the matcher treats it):
//   - every character that is not ASCII, and every pair of such characters
//     that follow each other;
//   - every ASCII byte, and every two ASCII bytes that follow each other.
// A query's pieces are its characters that are not ASCII and their pairs, and
// of each run of ASCII bytes its pairs (its byte when it has one). Wherever
// the folded query stands in a folded text, the text yields each of these
// pieces: the index may thus pass over any record that lacks one of them, and
// nothing more.
//
// A piece is a number. Two pieces may share a number (pairs of characters are
// hashed into a few lists); that only makes the index choose more records,
// never fewer.
namespace zembrel::find {

using Token = std::int64_t;

// Which field a piece comes from: titles and texts are kept apart.
enum class Field { Title, Text };

// Appends the pieces of `folded` (a folded text) for `field` to `out`, in no
// particular order and with repeats.
void AppendTokens(std::string_view folded, Field field, std::vector<Token>& out);

// The length of the whole character that starts at `i`, as the pieces read
// it; 0 when no whole character starts there (the byte is then a piece of its
// own).
std::size_t WholeCharacterAt(std::string_view text, std::size_t i);

// The distinct pieces of a folded query for `field`; nothing when the index
// cannot choose for it (a query of broken characters, or an empty one).
std::optional<std::vector<Token>> QueryTokens(std::string_view foldedQuery, Field field);

} // namespace zembrel::find
