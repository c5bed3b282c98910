#pragma once

#include "find/segments.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zembrel::find::detail {

// Reads the lists of the index, segment by segment, inside the caller's read
// transaction.
class ListReader {
public:
    explicit ListReader(SQLite::Database& db);

    // How many rowids are listed for `token` (a bound: repeats count).
    std::int64_t count(Token token);

    // The rowids listed for `token`, ascending, each once.
    std::vector<std::int64_t> rowids(Token token);

private:
    struct Row {
        std::int64_t entries = 0; // none: no row
        std::string blob;
    };

    // The entry of `token` in its bucket of a tiered segment. The row is
    // read once per search.
    std::optional<Entry> inBucket(const Segment& segment, Token token);

    std::vector<Segment> segments_;
    SQLite::Statement counts_;
    SQLite::Statement lists_;
    std::map<std::pair<std::int64_t, std::int64_t>, Row> rows_;
};

} // namespace zembrel::find::detail
