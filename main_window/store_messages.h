#pragma once

#include <QString>

namespace zembrel::store {
class StoreError;
}

namespace zembrel::main_window {

// The line that reports an engine failure: "数据库错误 <number>：<text>"; a
// write the store refused (store::Refused) is said by its text alone.
QString EngineErrorLine(const store::StoreError& error);

} // namespace zembrel::main_window
