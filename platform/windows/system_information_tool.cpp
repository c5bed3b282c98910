/*
 * Looks up the path of msinfo32.exe in the Windows registry. path() passes the request to a
 * RegistrySystemInformationTool, which is built with two things from here: a reader of the live
 * registry and a test that a path names an existing file.
 */
#include "platform/qt_services.h"
#include "platform/registry_tool.h"

#include <windows.h>

#include <QFileInfo>

namespace zembrel::platform {
namespace {

// The real registry, read as the rule expects a string value: in the
// system's ANSI code page, with its terminating zero.
class WindowsRegistry final : public Registry {
public:
    std::optional<RegistryValue> queryValue(std::uint32_t root, const QString& keyName,
                                            const QString& valueName,
                                            std::uint32_t bufferSize) override {
        HKEY key = nullptr;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): predefined keys are numbers
        const auto rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root));
        // The key is opened by its UTF-16 name, while the value below is queried through the ANSI
        // call, so that its text arrives in the ANSI code page.
        if (RegOpenKeyExW(rootKey, keyName.toStdWString().c_str(), 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS)
            return std::nullopt;
        RegistryValue value;
        // The caller's size is a hard limit: a longer value makes the query fail with
        // ERROR_MORE_DATA, which gives nullopt, not a shortened text.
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
        // size now holds the bytes written: "C:\a" stored with its zero leaves 5.
        value.bytes.resize(static_cast<qsizetype>(size));
        return value;
    }
};

// msinfo32.exe as the registry names it.
class WindowsSystemInformationTool final : public SystemInformationTool {
public:
    std::optional<QString> path() override { return tool_.path(); }

private:
    // Must stay declared above tool_, whose initialiser uses it.
    WindowsRegistry registry_;
    RegistrySystemInformationTool tool_{
        registry_, [](const QString& file) { return QFileInfo(file).isFile(); }};
};

} // namespace

std::unique_ptr<SystemInformationTool> makeSystemInformationTool() {
    return std::make_unique<WindowsSystemInformationTool>();
}

} // namespace zembrel::platform
