#pragma once

#include <QWidget>

#include <functional>

namespace zembrel::main_window {

// imgSplitter: draws nothing and lies beneath the panes, so that only the gap
// between them shows its west-east sizing pointer. Reports its mouse events with
// the pointer's x in twips from its own left edge; any button counts. A press
// grabs the pointer until the last button is released.
class SplitterHandle final : public QWidget {
    Q_OBJECT

public:
    explicit SplitterHandle(QWidget* parent);

    std::function<void()> onMouseDown;
    std::function<void(double x)> onMouseMove;
    std::function<void()> onMouseUp;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override {}
};

} // namespace zembrel::main_window
