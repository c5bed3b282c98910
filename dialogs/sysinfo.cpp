#include "dialogs/sysinfo.h"

#include "store/database_file.h"

namespace zembrel::dialogs {

namespace {

const QString kSysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kSysInfoValue = QStringLiteral("PATH");
const QString kSysInfoLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString kSysInfoLocationValue = QStringLiteral("MSINFO");
const QString kSysInfoProgram = QStringLiteral("\\MSINFO32.EXE");

bool startTool(const QString& path) {
    // An empty path names no program: it cannot be started.
    return !path.isEmpty() && platform::services().launcher->startProgram(path, {});
}

} // namespace

QString SysInfoUnavailableText() {
    return QString::fromUtf8("此时系统信息无效");
}

std::optional<QString> DecodeKeyValue(const std::optional<platform::RegistryValue>& value,
                                      const QString& keyVal) {
    if (!value || static_cast<std::uint64_t>(value->bytes.size()) > kKeyValueBufferSize)
        return std::nullopt;
    QByteArray bytes = value->bytes;
    if (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    switch (value->type) {
    case kRegSz:
        return QString::fromLocal8Bit(bytes);
    case kRegDword: {
        QString text = QStringLiteral("&h");
        for (qsizetype i = bytes.size() - 1; i >= 0; --i)
            text += QStringLiteral("%1")
                        .arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'))
                        .toUpper();
        // The general formatting leaves such a text as it is.
        return text;
    }
    default:
        return keyVal;
    }
}

bool GetKeyValue(std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                 QString& keyVal) {
    const std::optional<QString> text = DecodeKeyValue(
        platform::services().registry->queryValue(keyRoot, keyName, subKeyRef, kKeyValueBufferSize),
        keyVal);
    keyVal = text.value_or(QString());
    return text.has_value();
}

bool RegistryFileExists(const QString& path) {
    return store::FileExists(
        QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).toStdString());
}

void StartSysInfo() {
    try {
        QString sysInfoPath;
        if (GetKeyValue(HKEY_LOCAL_MACHINE_ROOT, kSysInfoKey, kSysInfoValue, sysInfoPath)) {
            // The path is started as it stands; a missing file fails to start.
            if (startTool(sysInfoPath))
                return;
        } else if (GetKeyValue(HKEY_LOCAL_MACHINE_ROOT, kSysInfoLocationKey, kSysInfoLocationValue,
                               sysInfoPath) &&
                   RegistryFileExists(sysInfoPath + kSysInfoProgram)) {
            sysInfoPath += kSysInfoProgram;
            if (startTool(sysInfoPath))
                return;
        }
    } catch (...) {
        // Any failure while reading the registry ends in the message below.
    }
    platform::services().messages->show(SysInfoUnavailableText(), platform::MessageStyle::Ok);
}

} // namespace zembrel::dialogs
