#pragma once

#include "transfer/library.h"
#include "transfer/transfer.h"

#include <cstdint>
#include <string>

namespace zembrel::transfer {

// Writes every record of the record file at `library` to `target` in `format`,
// in table order, all from one state of the file; returns how many.
//
// Json: `target` is the file to write. The folder formats: `target` is the
// folder to make, which must not exist yet or be empty; each record becomes
// one file named after its title (FileNamer), beside the companion index
// (kIndexFileName) that lists the files in table order with their exact
// titles. Markdown files also carry the exact title in their front matter.
//
// Everything is written under a temporary name beside the target and renamed
// into place once complete and synced; an existing file is never replaced. On
// failure or cancel the temporary output is removed and the target is as it
// was. A record that is not well-formed UTF-8 cannot be written faithfully and
// ends the export with TransferError. Store failures throw StoreError.
std::int64_t ExportLibrary(const std::string& library, const std::string& target, Format format,
                           const Control& control = {});
// The same from any library (library.h).
std::int64_t ExportLibrary(const Library& library, const std::string& target, Format format,
                           const Control& control = {});

} // namespace zembrel::transfer
