#pragma once

#include <QString>

#include <exception>
#include <string>

namespace zembrel::store {
class StoreError;
}

namespace zembrel::main_window {

// The line that reports an engine failure: "数据库错误 <number>：<text>"; a
// write the store refused (store::Refused) is said by its text alone.
QString EngineErrorLine(const store::StoreError& error);

// What the window says when the library failed a command: the library's
// name, the cause, and that the command changed nothing. The program goes on.
QString LibraryFailureText(const std::string& library, const std::exception_ptr& failure);

} // namespace zembrel::main_window
