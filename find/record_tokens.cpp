#include "find/record_tokens.h"

#include "find/matcher.h"
#include "find/tokens.h"

#include <SQLiteCpp/Column.h>

#include <algorithm>

namespace zembrel::find::detail {
namespace {

// Folds and cuts a field into pieces a part at a time, so that a long text
// never stands in memory a second time, folded or as pieces: each part is cut
// where folding does not look across (before a byte that starts a character,
// never between CR and LF), the last character of one part leads the next so
// that the pairs across the cut are yielded too, and the pieces are made
// distinct whenever they pile up. A text yields the pieces it would yield
// whole.
void appendFieldTokens(std::string_view field, Field which, std::string& folded,
                       std::vector<Token>& tokens) {
    constexpr std::size_t kPart = std::size_t{1} << 20;
    const auto distinct = [&tokens] {
        std::sort(tokens.begin(), tokens.end());
        tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    };
    std::size_t settled = tokens.size();
    std::string lead;
    for (std::size_t at = 0; at < field.size();) {
        std::size_t end = std::min(field.size(), at + kPart);
        while (end < field.size() && ((static_cast<unsigned char>(field[end]) & 0xC0) == 0x80 ||
                                      (field[end] == '\n' && field[end - 1] == '\r')))
            ++end;
        folded.assign(lead);
        AppendFolded(field.substr(at, end - at), folded);
        find::AppendTokens(folded, which, tokens);
        // The last character as the pieces see it: a whole one, else its
        // last byte alone.
        std::size_t last = folded.size() - 1;
        while (last > 0 && folded.size() - last < 4 &&
               (static_cast<unsigned char>(folded[last]) & 0xC0) == 0x80)
            --last;
        if (find::WholeCharacterAt(folded, last) != folded.size() - last)
            last = folded.size() - 1;
        lead.assign(folded, last, std::string::npos);
        at = end;
        if (tokens.size() - settled > 4 * kPart) {
            distinct();
            settled = tokens.size();
        }
    }
}

} // namespace

std::string textOf(const SQLite::Column& column) {
    if (column.isNull())
        return {};
    return std::string(static_cast<const char*>(column.getBlob()),
                       static_cast<std::size_t>(column.getBytes()));
}

// The same, as the engine holds it until the statement moves on.
std::string_view viewOf(const SQLite::Column& column) {
    if (column.isNull())
        return {};
    return {static_cast<const char*>(column.getBlob()),
            static_cast<std::size_t>(column.getBytes())};
}

// The pieces of one record, per field, each once.
void recordTokens(std::string_view title, std::string_view text, std::string& folded,
                  std::vector<Token>& tokens) {
    tokens.clear();
    appendFieldTokens(title, Field::Title, folded, tokens);
    appendFieldTokens(text, Field::Text, folded, tokens);
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    if (folded.capacity() > (std::size_t{4} << 20))
        std::string().swap(folded);
}

} // namespace zembrel::find::detail
