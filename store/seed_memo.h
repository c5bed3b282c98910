#pragma once

#include <string>

namespace zembrel::store {

// The seed record's text: the program's announcement, one paragraph of fourteen
// pieces, then CR LF, a line of five spaces, CR LF, the signature line and a
// final CR LF. The file's creation and the main window's re-adding of a missing
// seed record both use this one text.
const std::string& SeedMemo();

} // namespace zembrel::store
