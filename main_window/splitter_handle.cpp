#include "main_window/splitter_handle.h"

#include "platform/twips.h"

#include <QMouseEvent>

namespace zembrel::main_window {

SplitterHandle::SplitterHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("imgSplitter"));
    setAccessibleName(QStringLiteral("分隔条"));
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

void SplitterHandle::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (onMouseDown)
        onMouseDown();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (onMouseMove)
        onMouseMove(event->position().x() * platform::kTwipsPerPixel);
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (onMouseUp)
        onMouseUp();
}

} // namespace zembrel::main_window
