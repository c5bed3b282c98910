/*
 * Turns the worker's busyChanged signal into a delayed busy cursor, and an Esc key press into a
 * cancel request. cursorSet_ records whether the timeout pushed an override cursor, so that each
 * push is restored once, by the end of the work or by the destructor.
 */
#include "main_window/busy_indicator.h"

#include "main_window/library_worker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

namespace zembrel::main_window {

BusyIndicator::BusyIndicator(LibraryWorker& worker, QObject* parent)
    : QObject(parent), worker_(worker), delay_(new QTimer(this)) {
    delay_->setSingleShot(true);
    connect(delay_, &QTimer::timeout, this, [this] {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        cursorSet_ = true;
    });
    connect(&worker_, &LibraryWorker::busyChanged, this, &BusyIndicator::busyChanged);
    // Installed on the application, so Esc arrives here whichever widget has the focus.
    QCoreApplication::instance()->installEventFilter(this);
}

BusyIndicator::~BusyIndicator() {
    if (cursorSet_)
        QGuiApplication::restoreOverrideCursor();
}

void BusyIndicator::busyChanged(bool busy) {
    if (busy) {
        delay_->start(kCursorDelayMs);
        return;
    }
    // Work that ends before the delay never pushed a cursor.
    delay_->stop();
    if (cursorSet_)
        QGuiApplication::restoreOverrideCursor();
    cursorSet_ = false;
}

bool BusyIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && worker_.cancellableOutstanding() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        worker_.cancelRunning();
        // Consumed, so the focused widget does not act on Esc too.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zembrel::main_window
