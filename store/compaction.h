#pragma once

#include "store/backup.h"

#include <cstdint>
#include <functional>
#include <string>

// Rewriting a record file into the layout of the files made now: its pages
// (kPageSize for the files this program made, schema.h), no free pages, and
// its find index built anew. Nothing else rewrites a file that exists.
//
// Safe at every step: a backup is made first (backup.h; kept, as any backup);
// the new file is built beside the record file under a hidden name while the
// record file's write lock keeps other writers out; it is checked (the
// engine's integrity check, then every row of every table but the find index
// against the record file, rowids included); only then is it renamed over the
// record file in one step. Until that rename the record file is untouched; a
// failure throws StoreError and removes the new file (one left by a process
// that was killed goes at the next start, or the next compaction). A kill at
// any point leaves the old file or the new one, each complete.
//
// A file this program did not make (without the title copy) keeps its page
// size and everything in it: other tools may rely on its layout; only its free
// pages go. A file in WAL mode is refused (Refused), as a restore refuses one.
// Connections opened on the file before stay on the old file and must be
// opened again.
namespace zembrel::store {

// What the new file is named while it is built: the record file's name, this
// mark and six hexadecimal digits.
inline constexpr const char* kCompactMark = ".compact-";

struct CompactionResult {
    std::string backup;        // the backup made first (a file path)
    std::uintmax_t before = 0; // bytes of the record file before and after
    std::uintmax_t after = 0;
    int pageSize = 0; // of the new file
    std::int64_t records = 0;
};

// `progress` hears the work done so far out of `total` (both in the same
// unit, growing) from the calling thread.
CompactionResult
CompactRecordFile(const std::string& recordFile, const BackupSeams& seams,
                  const std::function<void(std::int64_t done, std::int64_t total)>& progress = {});

} // namespace zembrel::store
