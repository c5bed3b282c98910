/*
 * Finds, creates and tests the folders the program keeps its files in. Paths come in as Qt strings
 * with forward slashes and are turned to native separators, or to UTF-8 for the private-file
 * calls, just before use. Folder creation walks the path downwards and leaves each missing level
 * to KeepPrivateFolder, while the known-folder lookups only build a path and create nothing.
 */
#include "platform/folders.h"

#include "platform/private_files.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <QDir>

#include <string>

namespace zembrel::platform {
namespace {

// The system allocates the text, so LocalFree must release it; a code without a text is shown as
// its number, 3 as "3". Inserts are ignored because no arguments are passed for them.
QString systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return message;
}

std::wstring native(const QString& folder) {
    return QDir::toNativeSeparators(QDir::cleanPath(folder)).toStdWString();
}

} // namespace

bool FolderWritable(const QString& folder) {
    if (folder.isEmpty())
        return false;
    // The access list decides, which the read-only attribute does not show:
    // a file is made there and goes away as it is closed.
    const std::wstring probe =
        native(folder) + L"\\.zembrel-probe-" + std::to_wstring(GetCurrentProcessId());
    // CREATE_NEW never opens a file that already stands there, and the process number in the name
    // keeps two running copies apart. Closing the handle deletes the probe.
    const HANDLE file = CreateFileW(
        probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool MakePrivateFolder(const QString& folder, QString* error) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) {
        if (error)
            *error = systemMessage(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Each missing folder from the top down; an existing one is taken as it is.
    const QString clean = QDir::cleanPath(folder);
    // Starts behind the first slash so that the drive root is not treated as a folder to make: for
    // "C:/Users/a" the search begins at 3, and the loop looks at "C:/Users", then at "C:/Users/a".
    qsizetype next = clean.indexOf(QLatin1Char('/')) + 1;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), next);
        const QString part = slash < 0 ? clean : clean.left(slash);
        const std::string name = part.toStdString();
        if (LookAt(name) == Standing::Missing) {
            if (const std::error_code made = KeepPrivateFolder(name)) {
                if (error)
                    *error = systemMessage(static_cast<DWORD>(made.value()));
                return false;
            }
        }
        // No further slash means `part` was the whole path, so the last level has been handled.
        if (slash < 0)
            break;
        next = slash + 1;
    }
    // The loop passes over whatever already exists, a plain file included, so the end result is
    // checked to be a directory.
    const DWORD attributes = GetFileAttributesW(native(clean).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (error)
            *error = systemMessage(attributes == INVALID_FILE_ATTRIBUTES ? GetLastError()
                                                                         : ERROR_DIRECTORY);
        return false;
    }
    return true;
}

bool MakeDataFolder(const QString& folder, QString* error) {
    return MakePrivateFolder(folder, error);
}

namespace {

// Empty when the system does not know the folder. The buffer is freed in either case, as the shell
// call requires; freeing null does nothing.
QString knownFolder(const KNOWNFOLDERID& id, const char* below) {
    wchar_t* path = nullptr;
    QString folder;
    if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path)) + QLatin1Char('/') +
                 QString::fromLatin1(below);
    CoTaskMemFree(path);
    return folder;
}

} // namespace

QString UserDataFolder() {
    return knownFolder(FOLDERID_RoamingAppData, "Zembrel");
}

QString PerUserInstallFolder() {
    // The per-user program folder is %LOCALAPPDATA%\Programs, which not
    // every system names as a known folder (Wine does not).
    const QString folder = knownFolder(FOLDERID_UserProgramFiles, "Zembrel");
    return folder.isEmpty() ? knownFolder(FOLDERID_LocalAppData, "Programs/Zembrel") : folder;
}

bool IsPrivateFolder(const QString& folder) {
    return !folder.isEmpty() &&
           LookAt(QDir::cleanPath(folder).toStdString()) == Standing::OwnFolder;
}

} // namespace zembrel::platform
