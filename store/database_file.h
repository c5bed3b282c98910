#pragma once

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

} // namespace zembrel::store
