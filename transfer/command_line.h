#pragma once

#include <functional>
#include <ostream>
#include <string>

// Export and import run from the command line, without a window. Both return
// the process's exit code: 0 on success, 2 on bad input (an unknown format, a
// source that cannot be read, a target that exists, entries the import would
// have to leave out), 1 when the record file cannot be read or written; every
// message about a failure goes to `errors`.
namespace zembrel::transfer {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;

// Exports the record file `library` to `path`; `format` is "json", "txt" or
// "md", empty for json.
int RunExport(const std::string& library, const std::string& path, const std::string& format,
              std::ostream& errors);

// Imports `path` into the record file `library`, creating it (with its seed
// record) when it does not exist yet. Without anybody to ask, an import that
// would leave out an entry imports nothing: the reasons are listed and the
// code is 2, as for a source with nothing to import. Changes (cut titles and
// the like) are listed and imported. After an import, `output` says how many
// were added and how the import can be undone (or that it cannot).
//
// Before it returns, the import takes what it added into the find index
// (store/find_index.h), so that the next start finds at full speed. When that
// takes over a second, `progress` hears a line about once a second while it
// lasts; a failure of the index loses no record (the next start builds it).
int RunImport(const std::string& library, const std::string& path, std::ostream& output,
              std::ostream& errors,
              const std::function<void(const std::string& line)>& progress = {});

} // namespace zembrel::transfer
