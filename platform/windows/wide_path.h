#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Windows speaks UTF-16 at every call that takes a name; the program keeps
// paths as UTF-8. These convert between the two without a code page, and
// build the access rights that make a file or folder the user's alone.
namespace zembrel::platform::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The calling thread's last Windows error as an error code.
std::error_code LastError();

// A security descriptor whose access list is protected from the folder's
// inherited entries and grants this user, and nobody else, full control
// (inherited by what a folder holds). Null when it cannot be built; the
// pointer stays valid for the process.
void* PrivateSecurity(bool folder);

// Gives an existing file or folder the private access list above.
std::error_code MakePrivate(const std::wstring& path, bool folder);

} // namespace zembrel::platform::windows
