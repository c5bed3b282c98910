#include "platform/qt_services.h"

#include <windows.h>

#include <vector>

namespace zembrel::platform {
namespace {

// The predefined roots are sign-extended handle values (HKEY_LOCAL_MACHINE is
// 0xFFFFFFFF80000002 in a 64-bit program), so the 32-bit number goes through a
// signed LONG on its way to a handle.
HKEY rootKey(std::uint32_t root) {
    return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(root)));
}

class Win32Registry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                            const QString& valueName,
                                            std::uint32_t bufferSize) override {
        // Read control with query value, set value, create subkey, enumerate
        // subkeys, notify and create link. A user without the right to change
        // the key is refused that access; reading alone is then enough.
        constexpr REGSAM kAccess = 0x2003F;
        HKEY key = nullptr;
        const QByteArray keyAnsi = keyName.toLocal8Bit();
        LONG status = RegOpenKeyExA(rootKey(root), keyAnsi.constData(), 0, kAccess, &key);
        if (status == ERROR_ACCESS_DENIED)
            status = RegOpenKeyExA(rootKey(root), keyAnsi.constData(), 0, KEY_READ, &key);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        std::vector<BYTE> buffer(bufferSize, 0);
        DWORD type = 0;
        DWORD size = bufferSize;
        const QByteArray valueAnsi = valueName.toLocal8Bit();
        status = RegQueryValueExA(key, valueAnsi.constData(), nullptr, &type,
                                  buffer.empty() ? nullptr : buffer.data(), &size);
        RegCloseKey(key);
        // A value larger than the buffer fails with ERROR_MORE_DATA.
        if (status != ERROR_SUCCESS || size > bufferSize)
            return std::nullopt;
        return RegistryValue{
            static_cast<std::uint32_t>(type),
            QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(size))};
    }
};

} // namespace

std::unique_ptr<Registry> makeRegistry() {
    return std::make_unique<Win32Registry>();
}

} // namespace zembrel::platform
