#pragma once

#include "platform/services.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// How Windows names its system information tool: two registry entries, read
// through a registry reader. Built on every platform, so that the rule and its
// decoding are tested and fuzzed where the program is built; the Windows
// implementation of SystemInformationTool is this rule over the real registry.
namespace zembrel::platform {

inline constexpr std::uint32_t kHKeyLocalMachine = 0x80000002;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;
// The buffer a value is read into; a larger value counts as not found.
inline constexpr std::uint32_t kKeyValueBufferSize = 1024;

// One registry value as typed bytes.
struct RegistryValue {
    std::uint32_t type = 0;
    QByteArray bytes;
};

// Read-only registry lookups.
class Registry {
public:
    virtual ~Registry() = default;
    // Opens `keyName` below `root` and reads `valueName` into a buffer of
    // `bufferSize` bytes; nothing when the key or value is missing or the value
    // is larger than the buffer. The key is closed before this returns.
    virtual std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                                    const QString& valueName,
                                                    std::uint32_t bufferSize) = 0;
};

// Turns a value read from the registry into text: nothing when it was not
// found (or is larger than the buffer); a trailing zero byte dropped; a string
// as text in the system's code page; a number as "&h" and two upper-case hex
// digits a byte, most significant first; any other type leaves `keyVal` as the
// caller passed it.
std::optional<QString> DecodeKeyValue(const std::optional<RegistryValue>& value,
                                      const QString& keyVal);

// Reads value `subKeyRef` of key `keyName` below `keyRoot` into `keyVal`. True
// when it was read; false with `keyVal` empty otherwise.
bool GetKeyValue(Registry& registry, std::uint32_t keyRoot, const QString& keyName,
                 const QString& subKeyRef, QString& keyVal);

// The tool as the registry names it: the first entry's path as it stands when
// there is one; else the second entry's folder with MSINFO32.EXE in it, when
// `fileExists` finds that file.
class RegistrySystemInformationTool final : public SystemInformationTool {
public:
    RegistrySystemInformationTool(Registry& registry,
                                  std::function<bool(const QString&)> fileExists)
        : registry_(registry), fileExists_(std::move(fileExists)) {}
    std::optional<QString> path() override;

private:
    Registry& registry_;
    std::function<bool(const QString&)> fileExists_;
};

} // namespace zembrel::platform
