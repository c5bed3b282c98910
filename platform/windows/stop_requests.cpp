#include "platform/stop_requests.h"

#include <windows.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <mutex>

namespace zembrel::platform {
namespace {

// The console's Ctrl+C, Ctrl+Break and close: the system calls the handler on
// a thread of its own, which hands the request to the owner's thread. A
// session's end reaches the windows through the toolkit.
std::mutex mutex;
QPointer<QObject> watcher;
std::function<void()> handler;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const std::lock_guard lock(mutex);
    if (!watcher)
        return FALSE;
    QMetaObject::invokeMethod(
        watcher.data(),
        [] {
            if (handler)
                handler();
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void WatchStopRequests(QObject* owner, std::function<void()> onStop) {
    const std::lock_guard lock(mutex);
    const bool first = !watcher && !handler;
    watcher = owner;
    handler = std::move(onStop);
    if (first)
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

} // namespace zembrel::platform
