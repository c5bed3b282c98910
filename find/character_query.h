#pragma once

#include <cstddef>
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
// A second pair of GIN indexes keeps, for every field, the set of its pairs
// of adjacent characters, as they are (zembrel_pairs), with the same mark for
// a long field: a query whose characters are in nearly every text may still
// name a pair that few texts hold.
//
// Folding (find/matcher.h) turns a character into one character, and CR LF
// into LF: a field that a folded query matches holds, for each character of
// the query, that character or one that folds into it. The sets are made
// without folding, on the server, so that nothing depends on how the server
// would fold.
//
// The same holds for pairs. A field on the server is whole UTF-8 characters,
// so its folding is the folding of its units, one character each or one
// CR LF, in order; two adjacent characters (a, b) of a match are the
// foldings of two adjacent units, and the field holds the last character of
// the first unit right before the first character of the second. A unit of
// one character is a itself or a character that folds into a (b likewise); a
// CR LF unit folds into LF, and its last character is LF, its first CR,
// which folds into LF too. So the field holds (a', b') with a' = a or a
// character that folds into a, b' likewise: "\n\n" of a query is found in
// "\r\n\r\n" as the pair (LF, CR), "一\n" in "一\r\n" as (一, CR).
namespace zembrel::find {

inline constexpr int kMostIndexedBytes = 262144;
inline constexpr const char* kLongTextMark = "long text";

// The function behind the indexes; its numbers and mark are the two above.
inline constexpr const char* kCharactersFunction =
    R"(CREATE FUNCTION zembrel_characters(t text) RETURNS tsvector
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $body$
SELECT CASE WHEN octet_length(t) <= 262144 THEN array_to_tsvector(string_to_array(t, NULL))
            ELSE array_to_tsvector(ARRAY['long text']) END
$body$)";

// The function behind the indexes of pairs: kMostIndexedBytes and
// kLongTextMark as above. The pairs of a field of n bytes take at most 2n
// bytes, well within the megabyte a tsvector holds. The loop runs in
// PL/pgSQL (always installed) over the field's characters split once: a
// pure SQL form (unnest of the characters beside themselves shifted by one)
// takes about a third longer per text, one by regular expressions three times
// as long, and one by substr grows with the square of the length.
inline constexpr const char* kPairsFunction =
    R"(CREATE FUNCTION zembrel_pairs(t text) RETURNS tsvector
    LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $body$
DECLARE
    characters text[];
    pairs text[] := '{}';
BEGIN
    IF octet_length(t) > 262144 THEN
        RETURN array_to_tsvector(ARRAY['long text']);
    END IF;
    characters := string_to_array(t, NULL);
    FOR i IN 1 .. cardinality(characters) - 1 LOOP
        pairs[i] := characters[i] || characters[i + 1];
    END LOOP;
    RETURN array_to_tsvector(pairs);
END
$body$)";

// A pair query asks for at most this many pairs of the query: each one costs
// the index up to sixteen look-ups, and beyond this many the candidates
// hardly shrink. Fewer pairs only let more candidates through.
inline constexpr std::size_t kMostQueriedPairs = 64;

// The characters that folding turns into another one; every other
// character folds to itself.
std::vector<char32_t> FoldedCharacters();

// The tsquery that zembrel_characters of every field that the folded query
// `folded` matches satisfies: each character of the query or one that folds
// into it, or the mark of a long field. Nothing when `folded` is not whole
// UTF-8 characters.
std::optional<std::string> CharacterQuery(std::string_view folded);

// The tsquery that zembrel_pairs of every field that the folded query
// `folded` matches satisfies: for each pair (a, b) of adjacent characters of
// the query (the first kMostQueriedPairs different ones), some (a', b') with
// a' being a or a character that folds into it, b' likewise; or the mark of a
// long field. Nothing when `folded` has fewer than two characters or is not
// whole UTF-8 characters.
std::optional<std::string> PairQuery(std::string_view folded);

} // namespace zembrel::find
