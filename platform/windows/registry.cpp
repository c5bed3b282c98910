#include "platform/qt_services.h"

#include <windows.h>

namespace zembrel::platform {
namespace {

// The real registry, read as the program's callers expect a string value: in
// the system's ANSI code page, with its terminating zero.
class WindowsRegistry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                            const QString& valueName,
                                            std::uint32_t bufferSize) override {
        HKEY key = nullptr;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): predefined keys are numbers
        const auto rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root));
        if (RegOpenKeyExW(rootKey, keyName.toStdWString().c_str(), 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return std::nullopt;
        RegistryValue value;
        value.bytes.resize(static_cast<qsizetype>(bufferSize));
        DWORD type = 0;
        DWORD size = bufferSize;
        const QByteArray name = valueName.toLocal8Bit();
        const LSTATUS status = RegQueryValueExA(key, name.constData(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        value.type = type;
        value.bytes.resize(static_cast<qsizetype>(size));
        return value;
    }
};

} // namespace

std::unique_ptr<Registry> makeRegistry() {
    return std::make_unique<WindowsRegistry>();
}

} // namespace zembrel::platform
