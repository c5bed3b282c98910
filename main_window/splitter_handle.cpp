/*
 * Turns Qt's mouse, key and focus events into calls of the callbacks that the owner sets, each of
 * which may be left empty. The handle keeps no position or drag state, so the split moves only if
 * a callback moves it. Each focus change asks for a repaint, because paintEvent() decides by
 * hasFocus() whether to fill the gap.
 */
#include "main_window/splitter_handle.h"

#include "dialogs/accessible_role.h"
#include "main_window/focus_ring.h"
#include "platform/twips.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zembrel::main_window {

SplitterHandle::SplitterHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgSplitter"));
    setAccessibleName(QStringLiteral("分隔条"));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::TabFocus);
    dialogs::SetAccessibleRole(this, QAccessible::Separator);
}

void SplitterHandle::keyPressEvent(QKeyEvent* event) {
    // Arrow keys on the keypad carry KeypadModifier, so that bit is ignored; Left with Shift or
    // Ctrl goes on to the base class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        event->accept();
        if (onKeyStep)
            onKeyStep(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SplitterHandle::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void SplitterHandle::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void SplitterHandle::paintEvent(QPaintEvent*) {
    // Unfocused the handle draws nothing; only the gap between the panes shows.
    if (hasFocus())
        QPainter(this).fillRect(rect(), kFocusRingColour);
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onMouseDown)
        onMouseDown();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    // The pressed widget goes on receiving moves outside itself, so x may be negative or exceed
    // the width.
    if (onMouseMove)
        onMouseMove(event->position().x() * platform::kTwipsPerPixel);
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (onMouseUp)
        onMouseUp();
}

} // namespace zembrel::main_window
