/*
 * Converts names between UTF-8 and UTF-16, and builds the access lists that make a file or folder
 * private to the current user. The lists and their descriptors are built once, on first use, and
 * shared by the whole process. PrivateSecurity hands out a finished descriptor, while MakePrivate
 * puts the bare list on an existing path; both report failure when the build failed.
 */
#include "platform/windows/wide_path.h"

#include <windows.h>

#include <aclapi.h>

#include <mutex>
#include <vector>

namespace zembrel::platform::windows {

std::wstring Wide(std::string_view utf8) {
    // The conversion call rejects a length of zero, so empty text is answered here.
    if (utf8.empty())
        return {};
    // The first call only measures. With an explicit length no terminating zero is counted: the
    // two bytes of "é" give a size of 1.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                        nullptr, nullptr);
    return utf8;
}

// Call it straight after the failed call, since a later Windows call may overwrite the thread's
// error.
std::error_code LastError() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

namespace {

struct Private {
    // Must outlive the building of both lists, as the SID used there points into this buffer.
    std::vector<unsigned char> user; // the token's TOKEN_USER
    PACL fileAcl = nullptr;
    PACL folderAcl = nullptr;
    SECURITY_DESCRIPTOR file{};
    SECURITY_DESCRIPTOR folder{};
    bool ready = false;
};

// Builds a list with this one entry, as no older list is merged in. The system allocates it; null
// means failure, which describe() turns into false.
PACL aclFor(PSID sid, DWORD inheritance) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = inheritance;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    return SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS ? acl : nullptr;
}

// The descriptor keeps a pointer to the list, not a copy, so the list must live as long as the
// descriptor.
bool describe(SECURITY_DESCRIPTOR* descriptor, PACL acl) {
    return acl && InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

Private& privateSecurity() {
    static Private built;
    static std::once_flag once;
    // An early return still counts as done: after a failure ready stays false and nothing is tried
    // again.
    std::call_once(once, [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        DWORD size = 0;
        // Expected to fail: it only reports the size needed.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        built.user.resize(size);
        const bool got =
            size > 0 && GetTokenInformation(token, TokenUser, built.user.data(), size, &size);
        CloseHandle(token);
        if (!got)
            return;
        PSID sid = reinterpret_cast<TOKEN_USER*>(built.user.data())->User.Sid;
        built.fileAcl = aclFor(sid, NO_INHERITANCE);
        built.folderAcl = aclFor(sid, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
        built.ready =
            describe(&built.file, built.fileAcl) && describe(&built.folder, built.folderAcl);
    });
    return built;
}

} // namespace

void* PrivateSecurity(bool folder) {
    Private& built = privateSecurity();
    if (!built.ready)
        return nullptr;
    return folder ? &built.folder : &built.file;
}

std::error_code MakePrivate(const std::wstring& path, bool folder) {
    Private& built = privateSecurity();
    if (!built.ready)
        return std::make_error_code(std::errc::operation_not_permitted);
    // The call below takes a non-const name, hence the copy.
    std::wstring name = path;
    const DWORD result =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, folder ? built.folderAcl : built.fileAcl, nullptr);
    // This API returns its error code directly, so LastError() is not used.
    return result == ERROR_SUCCESS
               ? std::error_code()
               : std::error_code(static_cast<int>(result), std::system_category());
}

} // namespace zembrel::platform::windows
