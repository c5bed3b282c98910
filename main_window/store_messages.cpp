/*
 * Turns failures of the library into the text shown to the user; LibraryFailureText unpacks a
 * captured exception and words a StoreError through EngineErrorLine.
 */
#include "main_window/store_messages.h"

#include "store/store_error.h"

#include <stdexcept>

namespace zembrel::main_window {

QString EngineErrorLine(const store::StoreError& error) {
    // Said in the user's words already, with what was found.
    if (dynamic_cast<const store::Refused*>(&error))
        return QString::fromUtf8(error.text());
    return QStringLiteral("数据库错误 %1：%2")
        .arg(error.code())
        .arg(QString::fromUtf8(error.text()));
}

// `failure` must hold an exception, since rethrowing a null pointer is undefined. StoreError is
// tried first, to keep its number in the message.
QString LibraryFailureText(const std::string& library, const std::exception_ptr& failure) {
    QString cause;
    try {
        std::rethrow_exception(failure);
    } catch (const store::StoreError& error) {
        cause = EngineErrorLine(error);
    } catch (const std::exception& error) {
        cause = QStringLiteral("程序错误：%1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        cause = QStringLiteral("程序错误");
    }
    const QString name =
        library.empty() ? QStringLiteral("记录库") : QString::fromStdString(library);
    // Both values go into one arg() call, so a "%2" inside the library's name is not taken for a
    // placeholder.
    return QStringLiteral("未能访问“%1”。\n%2\n这个命令没有完成，下一个命令会再试一次。")
        .arg(name, cause);
}

} // namespace zembrel::main_window
