/*
 * Finds the system information tool through two registry entries, tried in order. A lookup goes
 * through GetKeyValue, which queries the given Registry and passes the typed bytes to
 * DecodeKeyValue for conversion to text. No result at either entry ends in nullopt.
 */
#include "platform/registry_tool.h"

namespace zembrel::platform {

namespace {

const QString kSysInfoKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO");
const QString kSysInfoValue = QStringLiteral("PATH");
const QString kSysInfoLocationKey = QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location");
const QString kSysInfoLocationValue = QStringLiteral("MSINFO");
const QString kSysInfoProgram = QStringLiteral("\\MSINFO32.EXE");

} // namespace

std::optional<QString> DecodeKeyValue(const std::optional<RegistryValue>& value,
                                      const QString& keyVal) {
    // Checked here too, whatever the reader did with its buffer size: 1024 bytes pass, 1025 do
    // not.
    if (!value || static_cast<std::uint64_t>(value->bytes.size()) > kKeyValueBufferSize)
        return std::nullopt;
    QByteArray bytes = value->bytes;
    // Runs before the type is looked at, so a number loses a zero top byte: 01 00 00 00 becomes 01
    // 00 00 and reads "&h000001".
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
        // This counts as read, so GetKeyValue returns true with its caller's text unchanged.
        return keyVal;
    }
}

bool GetKeyValue(Registry& registry, std::uint32_t keyRoot, const QString& keyName,
                 const QString& subKeyRef, QString& keyVal) {
    const std::optional<QString> text = DecodeKeyValue(
        registry.queryValue(keyRoot, keyName, subKeyRef, kKeyValueBufferSize), keyVal);
    keyVal = text.value_or(QString());
    return text.has_value();
}

std::optional<QString> RegistrySystemInformationTool::path() {
    QString sysInfoPath;
    // The first entry's path is started as it stands; a missing file fails
    // to start.
    if (GetKeyValue(registry_, kHKeyLocalMachine, kSysInfoKey, kSysInfoValue, sysInfoPath))
        return sysInfoPath;
    // The lookup must come first: it fills sysInfoPath, which the file check then extends.
    if (GetKeyValue(registry_, kHKeyLocalMachine, kSysInfoLocationKey, kSysInfoLocationValue,
                    sysInfoPath) &&
        fileExists_(sysInfoPath + kSysInfoProgram))
        return sysInfoPath + kSysInfoProgram;
    return std::nullopt;
}

} // namespace zembrel::platform
