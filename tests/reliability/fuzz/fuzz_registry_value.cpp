// libFuzzer target: DecodeKeyValue reads registry values, bytes from outside
// the program. The first byte picks the value's type, the rest are its bytes;
// any input must decode without crashing and keep the promises of the
// decoding's contract.
#include "platform/registry_tool.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool promise, const char* what) {
    if (promise)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

bool isUpperHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembrel;
    if (size == 0)
        return 0;
    // Types 0-7 are the interesting ones; the rest stand for "any other type".
    const std::uint32_t type = data[0] % 9;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const QString passed = QStringLiteral("as passed");
    const auto text = platform::DecodeKeyValue(platform::RegistryValue{type, bytes}, passed);

    check(!platform::DecodeKeyValue(std::nullopt, passed).has_value(),
          "a missing value is not found");
    if (bytes.size() > static_cast<qsizetype>(platform::kKeyValueBufferSize)) {
        check(!text.has_value(), "a value larger than the buffer is not found");
        return 0;
    }
    check(text.has_value(), "a value that fits is read");
    const qsizetype kept = bytes.size() - (bytes.endsWith('\0') ? 1 : 0);
    if (type == platform::kRegSz) {
        check(*text == QString::fromLocal8Bit(bytes.left(kept)), "a string reads as its bytes");
    } else if (type == platform::kRegDword) {
        check(text->startsWith(QLatin1String("&h")), "a number starts with &h");
        check(text->size() == 2 + 2 * kept, "a number has two digits a byte");
        for (qsizetype i = 2; i < text->size(); ++i)
            check(isUpperHex(text->at(i)), "a number's digits are upper-case hex");
    } else {
        check(*text == passed, "another type leaves the value as passed");
    }
    return 0;
}
