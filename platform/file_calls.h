#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

// The few file-system calls that the store, the export and the import make
// below the standard library, the same on every platform. Descriptors are the
// C runtime's; paths are std::filesystem paths (UTF-16 on Windows, bytes on
// Linux), never narrowed through a code page.
namespace zembrel::platform {

// What a path names, looked at through links.
enum class PathKind { Missing, Regular, Other, Unreadable };
PathKind KindOf(const std::filesystem::path& path);

// Opens an existing file for reading without waiting on it (a pipe put at the
// name opens at once); the descriptor then reads as a blocking one. Only a
// regular file is kept: -1 with `kind` saying why otherwise. `size` gets the
// file's length.
int OpenForReading(const std::filesystem::path& path, PathKind* kind, std::uint64_t* size);

// A new file opened for writing in binary; null when anything stands at the
// name.
std::FILE* CreateNewFile(const std::filesystem::path& path);

// Makes what was written through the descriptor durable.
bool SyncDescriptor(int fd);

// Makes the folder's entries (names added, renamed or removed) durable; with
// `wholeFileSystem`, everything written to its file system. False with errno
// set when the folder cannot be opened or synced. Where the file system keeps
// names durable by itself (NTFS), true.
bool SyncFolder(const std::filesystem::path& folder, bool wholeFileSystem = false);

// A file of this user's own in the folder, for reading and writing, that has
// no name (or loses it at once) and goes away with its last descriptor; -1
// with errno set on failure.
int NamelessFile(const std::filesystem::path& folder);

// Reads or writes at an offset, leaving no position that matters to others.
std::int64_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset);
std::int64_t WriteAt(int fd, const char* bytes, std::size_t size, std::uint64_t offset);

// Starts reading the whole file into the cache without waiting; a hint only.
void AdviseWillRead(int fd);

// Closes a descriptor.
void CloseDescriptor(int fd);

} // namespace zembrel::platform
