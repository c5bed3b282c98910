#pragma once

#include <functional>

class QObject;

namespace zembrel::platform {

// Calls `onStop` from the event loop of the calling thread when the process is
// told to stop (on Linux SIGTERM, SIGINT and SIGHUP; elsewhere nothing is
// watched), instead of ending at once. Watching goes with `owner`; a later call
// replaces the handler.
void WatchStopRequests(QObject* owner, std::function<void()> onStop);

} // namespace zembrel::platform
