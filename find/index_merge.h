#pragma once

namespace SQLite {
class Database;
}

// The merges of the index's tiered segments (find/segments.h), a step at a
// time, so that no write does more than a few rows for them.
namespace zembrel::find::detail {

// Begins the merges that are due: kMergeFanIn segments of a tier below the
// top that no merge takes yet, while no merge into the next tier is under
// way. Inside the caller's transaction, the state marked writing.
void beginMerges(SQLite::Database& db);

// One step of the lowest-tier merge under way: the same source bucket of
// each of its sources, merged, becomes eight buckets of the target, and the
// source rows go. The last step drops the sources from the list. Inside the
// caller's transaction, the state marked writing. Throws Damaged.
void mergeStep(SQLite::Database& db);

} // namespace zembrel::find::detail
