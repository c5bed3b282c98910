/*
 * Creates, copies, replaces and opens files that belong to this user alone. LookAt sorts a path by
 * its attributes, and the other calls use that to refuse links, folders and devices where a plain
 * file is wanted. New files all go through createPrivate, which sets the access list at creation
 * and never opens an existing file. Whatever fails after that point removes the file it had begun,
 * and errors come back as std::error_code.
 */
#include "platform/private_files.h"

#include "platform/windows/wide_path.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <random>
#include <vector>

// On Windows a file or folder made here carries a protected access list that
// grants this user alone full control, whatever the folder around it would
// pass on; a reparse point (a symbolic link or a junction) stands for a link.
namespace zembrel::platform {
namespace {

using windows::LastError;
using windows::Wide;

// Meant for a standing that has already been found unsuitable; those without a case of their own,
// such as Special, become invalid_argument.
std::error_code refusal(Standing standing) {
    switch (standing) {
    case Standing::Link:
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    case Standing::NotOwn:
        return std::make_error_code(std::errc::operation_not_permitted);
    case Standing::OwnFolder:
        return std::make_error_code(std::errc::is_a_directory);
    default:
        return std::make_error_code(std::errc::invalid_argument);
    }
}

// The order matters: a junction carries both the reparse and the directory attribute and must
// count as a link, not as a folder. A path whose attributes cannot be read counts as missing.
Standing standingOf(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Standing::Missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Standing::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Standing::OwnFolder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Standing::Special;
    return Standing::OwnFile;
}

// Owns one handle and closes it on every way out. Copying is barred because two owners would close
// the same handle twice.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // Closes early so that the caller learns whether it worked. The member is cleared first, which
    // leaves the destructor nothing to close even when CloseHandle fails.
    bool close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// A new file of this user's alone; invalid when anything stands there.
HANDLE createPrivate(const std::wstring& path) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), windows::PrivateSecurity(false),
                                 FALSE};
    // The access list is part of the creation, so the file never exists with the rights its folder
    // would pass on. Sharing is 0: nobody else can open it until the handle is closed.
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB.
        const DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr))
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

Standing LookAt(const std::string& path) {
    return standingOf(GetFileAttributesW(Wide(path).c_str()));
}

// Gives Windows paths the octal modes of a private folder or file; they follow from the standing
// alone, not from the access list.
int PermissionsOf(const std::string& path) {
    switch (LookAt(path)) {
    case Standing::Missing:
        return -1;
    case Standing::OwnFolder:
        return 0700;
    default:
        return 0600;
    }
}

std::error_code KeepPrivateFolder(const std::string& path) {
    const std::wstring wide = Wide(path);
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), windows::PrivateSecurity(true),
                                 FALSE};
    // Creation is tried first and the path examined only when something is already there, so no
    // gap lies between a check and the making. An existing real folder is then passed to
    // MakePrivate.
    if (CreateDirectoryW(wide.c_str(), &security))
        return {};
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return LastError();
    const Standing standing = LookAt(path);
    if (standing != Standing::OwnFolder)
        return refusal(standing);
    return windows::MakePrivate(wide, true);
}

std::error_code CreatePrivateFile(const std::string& path) {
    Handle file(createPrivate(Wide(path)));
    if (file.get() == INVALID_HANDLE_VALUE)
        return LastError();
    if (!file.close()) {
        // The error is fetched before the deletion, which could overwrite the thread's last error.
        const std::error_code error = LastError();
        DeleteFileW(Wide(path).c_str());
        return error;
    }
    return {};
}

std::error_code CopyToPrivateFile(const std::string& source, const std::string& target) {
    Handle from(CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (from.get() == INVALID_HANDLE_VALUE)
        return LastError();
    const std::wstring wideTarget = Wide(target);
    // An existing target makes this fail and stays untouched; `fail` below deletes only a file
    // that this call created.
    Handle to(createPrivate(wideTarget));
    if (to.get() == INVALID_HANDLE_VALUE)
        return LastError();
    const auto fail = [&] {
        const std::error_code error = LastError();
        // The target is open without sharing, so it must be closed before it can be deleted.
        to.close();
        DeleteFileW(wideTarget.c_str());
        return error;
    };
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return fail();
        // A successful read of zero bytes is the end of the source.
        if (got == 0)
            break;
        if (!writeAll(to.get(), buffer.data(), got))
            return fail();
    }
    // Flushed and closed explicitly, since an error that shows only here would be lost in the
    // destructor and the copy reported as complete.
    if (!FlushFileBuffers(to.get()) || !to.close())
        return fail();
    return {};
}

// Replaces the content as a whole: the bytes go to a new file beside the target, which then takes
// its name. Until that move the old file remains as it was.
std::error_code WritePrivateFile(const std::string& path, std::string_view bytes) {
    const Standing standing = LookAt(path);
    if (standing != Standing::Missing && standing != Standing::OwnFile)
        return refusal(standing);
    std::random_device random;
    const std::wstring wide = Wide(path);
    // The temporary name lies in the target's own folder, so the final move is a rename within one
    // volume.
    const std::wstring temp = wide + L"." + std::to_wstring(random() & 0xFFFFFF) + L".tmp";
    Handle file(createPrivate(temp));
    if (file.get() == INVALID_HANDLE_VALUE)
        return LastError();
    const auto fail = [&] {
        const std::error_code error = LastError();
        file.close();
        DeleteFileW(temp.c_str());
        return error;
    };
    // The order is needed: the data is flushed before the name changes hands, and the handle is
    // closed because an unshared open file could not be renamed.
    if (!writeAll(file.get(), bytes.data(), bytes.size()) || !FlushFileBuffers(file.get()) ||
        !file.close())
        return fail();
    if (!MoveFileExW(temp.c_str(), wide.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail();
    return {};
}

int OpenOwnFile(const std::string& path, Standing* why) {
    const Standing standing = LookAt(path);
    if (why)
        *why = standing;
    if (standing != Standing::OwnFile)
        return -1;
    const int fd = _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    // The file may have changed or gone between the look and the open, so the reason is determined
    // afresh.
    if (fd < 0 && why)
        *why = LookAt(path);
    return fd;
}

} // namespace zembrel::platform
