/*
 * Formats a store error for display; the text goes in last, so its percent signs stay.
 */
#include "main_window/store_messages.h"

#include "store/store_error.h"

namespace zembrel::main_window {

QString EngineErrorLine(const store::StoreError& error) {
    return QStringLiteral("数据库错误 %1：%2")
        .arg(error.code())
        .arg(QString::fromUtf8(error.text()));
}

} // namespace zembrel::main_window
