#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace SQLite {
class Database;
}

// Folding the records written since the index took them in ("dirty" ones)
// into it.
namespace zembrel::find::detail {

// A write of the program folds the records written by others with its own
// only while they are this few: more are left to a fold of their own.
inline constexpr std::int64_t kMostFoldedInWrite = 64;

// The tier of a fold of `records` records: the lowest whose segments hold
// about as many, so that its buckets are about one record's size.
int foldTier(std::size_t records);

// Folds the dirty records into the index inside the caller's immediate
// transaction on a usable index, and makes one step of the merges. When
// there are more than `most` of them, does nothing and returns false.
bool foldDirty(SQLite::Database& db, std::int64_t most = std::numeric_limits<std::int64_t>::max());

// Folds the dirty records in an immediate transaction of its own when the
// index is usable.
void foldIfUsable(SQLite::Database& db);

} // namespace zembrel::find::detail
