#pragma once

#include "find/record_tokens.h"
#include "find/segments.h"

#include <vector>

// A build of the index: the postings of many records, worked out on several
// threads at once.
namespace zembrel::find::detail {

// The postings of `records` (in ascending rowid order), worked out by up to
// `threads` threads, each on a contiguous part.
Postings postingsOf(const std::vector<Record>& records, unsigned threads);

// The threads a build uses: one per hardware thread.
unsigned buildThreads();

} // namespace zembrel::find::detail
