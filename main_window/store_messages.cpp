#include "main_window/store_messages.h"

#include "store/store_error.h"

namespace zembrel::main_window {

QString EngineErrorLine(const store::StoreError& error) {
    // Said in the user's words already, with what was found.
    if (dynamic_cast<const store::Refused*>(&error))
        return QString::fromUtf8(error.text());
    return QStringLiteral("数据库错误 %1：%2")
        .arg(error.code())
        .arg(QString::fromUtf8(error.text()));
}

} // namespace zembrel::main_window
