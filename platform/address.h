#pragma once

#include <QString>
#include <QUrl>

namespace zembrel::platform {

// Reads an address as the program writes it ("MailTo:someone@host",
// "Http:\\www.host") as a URL a desktop understands: the scheme without regard
// to case, and backslashes after a web scheme read as slashes. An address
// without a scheme gives an invalid URL.
QUrl desktopUrl(const QString& address);

} // namespace zembrel::platform
