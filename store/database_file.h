#pragma once

#include <initializer_list>
#include <string>

namespace zembrel::store {

// The full path of the record file: the program's folder, a separator unless
// the folder already ends in one (a root folder such as "C:\" or "/"), then the
// file name. The test is on the folder's last character alone.
std::string DatabaseFile(const std::string& folder, char separator);

// DatabaseFile with the separator of the file system, '/'.
std::string DatabaseFile(const std::string& folder);

// True exactly when an ordinary file exists at the path: not a folder, not
// hidden (a name starting with a dot). Read-only files count.
bool FileExists(const std::string& path);

// What a restore names its copy of the backup while it builds it beside the
// record file: the record file's name, this mark and six hexadecimal digits.
inline constexpr const char* kRestoreMark = ".restore-";

// Removes the copies a process that was killed left beside the record file
// (`recordFile` a path, not a URI): files named as the record file followed by
// one of `marks` and six hexadecimal digits, their journals too. Only for a
// process that holds the record file's previous-instance flag, so that no
// copy still being built is taken. Never throws; returns how many went.
int RemoveLeftoverCopies(const std::string& recordFile, std::initializer_list<const char*> marks);

} // namespace zembrel::store
