#pragma once

#include "transfer/library.h"

#include <functional>
#include <ostream>
#include <string>

// Export and import run from the command line, without a window and without
// asking anything. Both return the process's exit code: kExitOk when done,
// kExitRefused when there was nothing to do or the user's data was refused
// (entries the import would have to leave out, nothing to import, a source
// that is not an export, a record file whose triggers or views forbid the
// write), kExitError on any other failure (a bad format name,
// a source or target that cannot be used, the record file missing or failing).
// What was done goes to `output`, why nothing was done to `errors`.
namespace zembrel::transfer {

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitError = 2;

// Exports the record file `library` to `path`; `format` is "json", "txt" or
// "md", empty for json.
int RunExport(const std::string& library, const std::string& path, const std::string& format,
              std::ostream& output, std::ostream& errors);

// Imports `path` into the record file `library`. A library that does not
// exist yet is made (with its seed record) beside it under another name,
// takes the import there and is linked into place only once the import is
// committed: a failure leaves nothing behind. Without anybody to ask, an
// import that would leave out an entry imports nothing: what the check found
// is listed, then that nothing was imported. Changes (cut titles and the
// like) are listed and imported. After an import, `output` says how many
// were added and how the import can be undone (or that it cannot).
//
// Before it returns, the import takes what it added into the find index
// (find/index.h), so that the next start finds at full speed. When that
// takes over a second, `progress` hears a line about once a second while it
// lasts; a failure of the index loses no record (the next start builds it).
int RunImport(const std::string& library, const std::string& path, std::ostream& output,
              std::ostream& errors,
              const std::function<void(const std::string& line)>& progress = {});

// The same on a library that is not a record file (one on a server), which
// is there already: nothing is made, and the find index is the server's own.
// Failures of the library are told in its own words, which name it.
int RunExport(const Library& library, const std::string& path, const std::string& format,
              std::ostream& output, std::ostream& errors);
int RunImport(const Library& library, const std::string& path, std::ostream& output,
              std::ostream& errors);

} // namespace zembrel::transfer
