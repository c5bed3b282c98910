#pragma once

#include <QWidget>

#include <functional>

namespace zembrel::main_window {

// splitterHandle: draws nothing and lies beneath the panes, so that only the gap
// between them shows its west-east sizing pointer. Reports its mouse events with
// the pointer's x in twips from its own left edge; any button counts. A press
// grabs the pointer until the last button is released. It takes the focus by
// Tab too (the gap then shows in the focus colour), and reports Left and Right
// as a step of the split to the left (-1) or the right (+1).
class SplitterHandle final : public QWidget {
    Q_OBJECT

public:
    explicit SplitterHandle(QWidget* parent);

    std::function<void()> onMouseDown;
    std::function<void(double x)> onMouseMove;
    std::function<void()> onMouseUp;
    std::function<void(int direction)> onKeyStep;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zembrel::main_window
