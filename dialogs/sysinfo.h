#pragma once

#include "platform/services.h"

#include <QString>

#include <cstdint>
#include <optional>

// The system information launcher: finds the system information tool through
// two registry entries and starts it.
namespace zembrel::dialogs {

inline constexpr std::uint32_t HKEY_LOCAL_MACHINE_ROOT = 0x80000002;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;
// The buffer a value is read into; a larger value counts as not found.
inline constexpr std::uint32_t kKeyValueBufferSize = 1024;

// The message every failure of the launcher ends in.
QString SysInfoUnavailableText();

// Turns a value read from the registry into text: nothing when it was not
// found (or is larger than the buffer); a trailing zero byte dropped; a string
// as text in the system's code page; a number as "&h" and two upper-case hex
// digits a byte, most significant first; any other type leaves `keyVal` as the
// caller passed it.
std::optional<QString> DecodeKeyValue(const std::optional<platform::RegistryValue>& value,
                                      const QString& keyVal);

// Reads value `subKeyRef` of key `keyName` below `keyRoot` into `keyVal`. True
// when it was read; false with `keyVal` empty otherwise.
bool GetKeyValue(std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                 QString& keyVal);

// Whether a path read from the registry names an ordinary file, by the rule of
// store::FileExists (not a folder, not hidden). Either kind of slash separates
// folders.
bool RegistryFileExists(const QString& path);

// Starts the system information tool, or tells the user it is unavailable.
void StartSysInfo();

} // namespace zembrel::dialogs
