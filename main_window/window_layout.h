#pragma once

#include "main_window/layout.h"

class QMainWindow;

namespace zembrel::main_window {

struct FormControls;

// Applies the layout arithmetic to the window's controls in pixels, and runs the
// splitter drag. The split lives in the handle's left edge, kept in twips: the
// handle draws nothing, so it is not held to whole pixels.
class WindowLayout {
public:
    WindowLayout(QMainWindow* window, FormControls& controls);

    void layOut();
    void placeControls(double x);

    void splitterPressed();
    void splitterDragged(double x);
    void splitterReleased();
    // Left (-1) or Right (+1) on the focused handle.
    void splitterKeyStep(int direction);

    bool splitterMoving() const { return splitterMoving_; }

    // The window's Width (outer) and ScaleHeight (client), in twips.
    double outerWidth() const;
    double scaleHeight() const;

private:
    layout::LayoutState read() const;
    double adjust(layout::Control control, layout::Measure measure, double value) const;
    void apply(const layout::LayoutState& state);

    QMainWindow* window_;
    FormControls& c_;
    layout::Rect handle_;
    bool splitterMoving_ = false;
};

} // namespace zembrel::main_window
