/*
 * Reads a registry value through the ANSI Win32 calls and returns its type and raw bytes, or
 * nothing when the key cannot be opened or the query fails.
 */
#include "qt_services.h"

#include <windows.h>

#include <vector>

namespace zembrel::platform {
namespace {

class Win32Registry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                            const QString& valueName,
                                            std::uint32_t bufferSize) override {
        constexpr REGSAM kAccess = 0x2003F;
        HKEY key = nullptr;
        const QByteArray keyAnsi = keyName.toLocal8Bit();
        if (RegOpenKeyExA(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root)), keyAnsi.constData(),
                          0, kAccess, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // The caller's bufferSize is a hard limit: 300 bytes of data against a buffer of 256 make
        // the query fail, which gives nothing rather than a cut value.
        std::vector<BYTE> buffer(bufferSize);
        DWORD type = 0;
        DWORD size = bufferSize;
        const QByteArray valueAnsi = valueName.toLocal8Bit();
        const LONG status =
            RegQueryValueExA(key, valueAnsi.constData(), nullptr, &type, buffer.data(), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        // The query has replaced size with the number of bytes it stored, so the unused rest of
        // the buffer is left out.
        return RegistryValue{type, QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                              static_cast<qsizetype>(size))};
    }
};

} // namespace

std::unique_ptr<Registry> makeRegistry() {
    return std::make_unique<Win32Registry>();
}

} // namespace zembrel::platform
