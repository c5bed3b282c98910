#include "platform/stop_requests.h"

namespace zembrel::platform {

// A windowed program on Windows is asked to stop through its windows (the
// close event), which the program already handles.
void WatchStopRequests(QObject*, std::function<void()>) {}

} // namespace zembrel::platform
