#pragma once

#include <string>

namespace zembrel::testing {

// Where the find index's merges stand before the next save.
enum class MergeStep {
    // The next save begins a merge of tier-0 segments and makes its one step.
    Last,
    // The next save makes a step in the middle of a merge of tier-1 segments.
    Middle,
};

// Puts at `path` a record file made by this program, with a few records
// saved through the session, whose next save makes the merge step `step`.
// The file is made once per process and copied.
void MergingFile(const std::string& path, MergeStep step);

} // namespace zembrel::testing
