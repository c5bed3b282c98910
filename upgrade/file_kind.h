#pragma once

#include <string>

namespace zembrel::upgrade {

enum class FileKind {
    Missing, // nothing readable at the path
    Jet3,    // a Jet 3 database ("Standard Jet DB", version byte 0)
    Jet4,    // a Jet 4 database ("Standard Jet DB", version byte 1)
    SQLite,  // an SQLite 3 database
    Other,   // anything else, a newer Jet/ACE format included
};

// Tells the kind of the file at `path` (UTF-8) by its first bytes alone.
FileKind RecogniseFile(const std::string& path);

} // namespace zembrel::upgrade
