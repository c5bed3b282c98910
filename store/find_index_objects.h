#pragma once

#include <array>
#include <cstddef>
#include <string>

// The tables and triggers the find index (find/index.h) keeps in a record
// file, as the file's schema knows them: the store recognises them as the
// program's own beside the title copy, the trash and the import log, and the
// find module makes them and checks that they stand as made.
namespace zembrel::store {

struct FindIndexObject {
    const char* type;
    const char* name;
    const char* sql;
};

inline constexpr std::size_t kFindIndexObjectCount = 14;

// The objects as created; sqlite_master keeps each statement verbatim.
extern const std::array<FindIndexObject, kFindIndexObjectCount> kFindIndexObjects;

// True when the schema object is one of the index's tables or triggers as made
// here.
bool IsFindIndexObject(const std::string& type, const std::string& name, const std::string& sql);
// True when `name` is the name of one of them, whatever its statement.
bool IsFindIndexName(const std::string& name);

} // namespace zembrel::store
