#pragma once

#include "transfer/library.h"
#include "transfer/transfer.h"

#include <cstdint>
#include <string>

namespace zembrel::transfer {

// Puts the records of the JSON export at `json` in place of every record of
// `library`, in the export's order and exactly as they are (its seed record
// too), in one transaction of the library's replacing sink; returns how many.
// A file that is not an export (InputRefused), a record the library refuses
// or a failure stores nothing: the library holds what it held.
std::int64_t ReplaceWithExport(const Library& library, const std::string& json,
                               const Control& control = {});

} // namespace zembrel::transfer
