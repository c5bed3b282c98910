#include "platform/address.h"

namespace zembrel::platform {

QUrl desktopUrl(const QString& address) {
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return QUrl();
    const QString scheme = address.left(colon).toLower();
    for (QChar c : scheme) {
        // isLetterOrNumber also accepts letters such as "é", so the limit to ASCII is tested
        // separately.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
              c == QLatin1Char('.')) ||
            c.unicode() > 0x7F)
            return QUrl();
    }
    QString rest = address.mid(colon + 1);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!rest.startsWith(QLatin1String("//")))
            rest.prepend(QLatin1String("//"));
    }
    return QUrl(scheme + QLatin1Char(':') + rest, QUrl::StrictMode);
}

} // namespace zembrel::platform
