#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which records a find must read. For every field the server keeps the set
// of its characters, as they are, in a GIN index of zembrel_characters: a
// tsvector of one lexeme per distinct character. A field of more than
// kMostIndexedBytes bytes has the one lexeme kLongTextMark instead (a set of
// that many characters could outgrow what a tsvector holds), so that every
// find reads it.
//
// Folding (store/search.h) turns a character into one character, and CR LF
// into LF: a field that a folded query matches holds, for each character of
// the query, that character or one that folds into it. The set is made
// without folding, on the server, so that nothing depends on how the server
// would fold.
namespace zembrel::server {

inline constexpr int kMostIndexedBytes = 262144;
inline constexpr const char* kLongTextMark = "long text";

// The function behind the indexes; its numbers and mark are the two above.
inline constexpr const char* kCharactersFunction =
    R"(CREATE FUNCTION zembrel_characters(t text) RETURNS tsvector
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $body$
SELECT CASE WHEN octet_length(t) <= 262144 THEN array_to_tsvector(string_to_array(t, NULL))
            ELSE array_to_tsvector(ARRAY['long text']) END
$body$)";

// The characters that folding turns into another one; every other
// character folds to itself.
std::vector<char32_t> FoldedCharacters();

// The tsquery that zembrel_characters of every field that the folded query
// `folded` matches satisfies: each character of the query or one that folds
// into it, or the mark of a long field. Nothing when `folded` is not whole
// UTF-8 characters.
std::optional<std::string> CharacterQuery(std::string_view folded);

} // namespace zembrel::server
