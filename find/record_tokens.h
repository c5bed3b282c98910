#pragma once

#include "find/tokens.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Column;
}

// A record as the index takes it in: its title and text folded and cut into
// pieces (find/tokens.h).
namespace zembrel::find::detail {

struct Record {
    std::int64_t rowid;
    std::string title;
    std::string text;
};

// A field's value; one that holds no value reads as empty.
std::string textOf(const SQLite::Column& column);

// The same, as the engine holds it until the statement moves on.
std::string_view viewOf(const SQLite::Column& column);

// The pieces of one record, per field, each once. `folded` is room to work
// in.
void recordTokens(std::string_view title, std::string_view text, std::string& folded,
                  std::vector<Token>& tokens);

} // namespace zembrel::find::detail
