#pragma once

#include <string>

namespace bench {

// Writes a record file of `records` records at `path` (replacing any file
// there): the seed record first, then records with titles of 10-20 Chinese
// characters and texts of about 2 KB of mixed Chinese and ASCII lines joined
// with CR LF. The content depends only on `records`.
void makeLibrary(const std::string& path, long records);

// The cached library of that size under `folder`, made on first use.
std::string cachedLibrary(const std::string& folder, long records);

} // namespace bench
