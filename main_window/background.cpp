/*
 * Runs a piece of work on a second thread while the caller waits in a nested event loop, so
 * windows go on painting and timers go on firing. Meanwhile an application-wide event filter
 * swallows user input, and Esc can set the caller's cancel flag. A busy cursor appears only if the
 * work outlasts the delay.
 */
#include "main_window/background.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include <thread>

namespace zembrel::main_window {

namespace {

// Work shorter than this shows no busy cursor.
constexpr int kBusyCursorDelayMs = 150;

// A count and not a flag, so that active() stays true until the outermost of nested runs has
// ended.
int running = 0;

// Close is included, so a window cannot be closed while work that may use its data is running.
bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

// The flag may be null; Esc is then swallowed without effect. Otherwise it must outlive the run.
BackgroundWait::BackgroundWait(std::atomic<bool>* cancel) : cancel_(cancel) {}

BackgroundWait::~BackgroundWait() = default;

bool BackgroundWait::active() {
    return running > 0;
}

// Returns only when the work is done. The work must not let an exception escape, since that would
// end the program from the worker thread.
void BackgroundWait::run(const std::function<void()>& work) {
    QEventLoop loop;
    bool done = false;
    QCoreApplication::instance()->installEventFilter(this);
    ++running;
    QTimer busy;
    busy.setSingleShot(true);
    bool cursorSet = false;
    connect(&busy, &QTimer::timeout, this, [&cursorSet] {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        cursorSet = true;
    });
    busy.start(kBusyCursorDelayMs);
    // Capturing locals by reference works because the thread is joined before they go. `done` is
    // set by the queued call on the waiting thread, so it needs no lock, and work that ends before
    // the loop starts is still noticed.
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                done = true;
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    // The loop is entered again if something other than the worker made it quit.
    while (!done)
        loop.exec();
    worker.join();
    --running;
    QCoreApplication::instance()->removeEventFilter(this);
    busy.stop();
    // Restored only if the timer fired; work of 100 ms never set the cursor, and restoring then
    // could remove someone else's.
    if (cursorSet)
        QGuiApplication::restoreOverrideCursor();
}

bool BackgroundWait::eventFilter(QObject* watched, QEvent* event) {
    if (!isUserInput(event->type()))
        return QObject::eventFilter(watched, event);
    // Only sets the flag; the work itself has to look at it and stop.
    if (cancel_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancel_->store(true);
    event->ignore();
    return true;
}

} // namespace zembrel::main_window
