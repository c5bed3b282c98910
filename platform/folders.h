#pragma once

#include <QString>

// Folders of the file system as the program's start-up needs them: may this
// user make files in one, and a folder of this user's own for private files.
namespace zembrel::platform {

// True when this user may make files in the folder (write and enter it).
bool FolderWritable(const QString& folder);

// Makes the folder and any missing folder above it, each with mode 0700 (owner
// only, whatever the umask). True when the folder exists afterwards; else
// false with the system's reason in `error`. A folder that already exists is
// left as it is.
bool MakePrivateFolder(const QString& folder, QString* error = nullptr);

// The program's data folder, made as MakePrivateFolder makes one. Standing
// already as a folder of this user's own that others may enter (made under
// another umask, or by an earlier version), it is closed to them; a link the
// user put in its place is left as it is.
bool MakeDataFolder(const QString& folder, QString* error = nullptr);

// The user's data folder for the program, where an installed copy keeps its
// record file: QStandardPaths' AppDataLocation on Linux ($XDG_DATA_HOME/zembrel),
// %APPDATA%\Zembrel on Windows. Empty when the platform knows none.
QString UserDataFolder();

// The folder a per-user installer puts the program into (on Windows
// %LOCALAPPDATA%\Programs\Zembrel); empty where installed programs live in
// a folder the build names (Linux).
QString PerUserInstallFolder();

// True when the path is a folder of this user's own that nobody else may enter
// or change: a real folder (not a link), owned by this user, with no rights for
// the group or others.
bool IsPrivateFolder(const QString& folder);

} // namespace zembrel::platform
