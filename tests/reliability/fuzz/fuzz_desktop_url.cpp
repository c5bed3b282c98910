// libFuzzer target: desktopUrl reads addresses built from outside text. Any
// input, read as UTF-8 and as UTF-16, must give a URL without crashing, and
// the URL must keep the promises of its contract.
#include "platform/address.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A broken promise aborts, which libFuzzer reports with the input.
void check(bool promise, const char* what, const QString& address, const QUrl& url) {
    if (promise)
        return;
    std::fprintf(stderr, "broken promise: %s\naddress: %s\nurl: %s\n", what,
                 address.toUtf8().toPercentEncoding(":/\\").constData(),
                 url.toString(QUrl::FullyEncoded).toUtf8().constData());
    std::abort();
}

void exercise(const QString& address) {
    const QUrl url = zembrel::platform::desktopUrl(address);
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    // No scheme, no URL.
    if (colon <= 0)
        check(!url.isValid(), "no scheme, no URL", address, url);
    if (!url.isValid())
        return;
    // The scheme is the text before the first colon, read without regard to
    // case.
    check(url.scheme() == address.left(colon).toLower(), "the scheme", address, url);
    // A web address keeps no backslash the user wrote as one.
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (web && !address.contains(QLatin1String("%5c"), Qt::CaseInsensitive))
        check(!url.toString(QUrl::FullyDecoded).contains(QLatin1Char('\\')), "no backslash",
              address, url);
    // What the desktop is handed, the encoded form, reads back as itself.
    const QString handed = url.toString(QUrl::FullyEncoded);
    const QUrl reread(handed, QUrl::StrictMode);
    check(reread.isValid() && reread.toString(QUrl::FullyEncoded) == handed, "reads back", address,
          url);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    exercise(QString::fromUtf8(bytes, static_cast<qsizetype>(size)));
    exercise(QString::fromLatin1(bytes, static_cast<qsizetype>(size)));
    if (size % 2 == 0)
        exercise(QString(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2)));
    return 0;
}
