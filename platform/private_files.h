#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Files and folders private to this user, for every module that keeps the
// user's records on disk (the store too, so no toolkit type appears here).
// Paths are the file system's bytes (UTF-8).
//
// Whatever the umask, what is made here is the user's alone: folders 0700,
// files 0600. Nothing here follows a symbolic link where a file or folder is
// looked at, made or written: another user who may write in a shared folder
// could plant one to receive what is written or to hand over a file of theirs.
namespace zembrel::platform {

// What stands at a path, looked at without following a link.
enum class Standing {
    Missing,
    OwnFile,   // an ordinary file of this user's
    OwnFolder, // a folder of this user's
    Link,      // a symbolic link, wherever it leads
    NotOwn,    // a file or folder of another user's
    Special,   // a pipe, a device or a socket of this user's
};

Standing LookAt(const std::string& path);

// The permission bits (07777) of what stands at `path`, not following a link;
// -1 when nothing does.
int PermissionsOf(const std::string& path);

// Keeps a folder that holds private files: makes it with mode 0700 when it is
// missing (its parent must exist), and closes a folder of this user's own
// that others may enter to 0700. Fails with an error for a link, another
// user's folder or anything but a folder standing there, and when the folder
// cannot be made or closed: then nothing may be written in it.
std::error_code KeepPrivateFolder(const std::string& path);

// Makes a new, empty file of mode 0600. Fails when anything stands at the
// name, a link included.
std::error_code CreatePrivateFile(const std::string& path);

// Copies `source` byte for byte into a new file of mode 0600 at `target`,
// durably; fails when anything stands at `target`, removing what it made.
std::error_code CopyToPrivateFile(const std::string& source, const std::string& target);

// Writes `bytes` as the whole of the file at `path`, with mode 0600: into a
// new file beside it, synced, then renamed over it, so that the file is the
// old one or the new one whole. Fails, writing nothing, when what stands at
// `path` is a link, another user's or not an ordinary file.
std::error_code WritePrivateFile(const std::string& path, std::string_view bytes);

// Opens an ordinary file of this user's own for reading, never through a
// link and never a pipe or device; -1 with `why` set otherwise. The caller
// closes the descriptor.
int OpenOwnFile(const std::string& path, Standing* why = nullptr);

} // namespace zembrel::platform
