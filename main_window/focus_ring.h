#pragma once

#include <QColor>

class QWidget;

namespace zembrel::main_window {

// The focus indicator of the panes and buttons whose style shows the focus too
// faintly: a ring two pixels wide over the widget's edge. Its colour stands out
// at least 3:1 against the window's face, the panes' white, the selection and
// the frames it covers.
inline const QColor kFocusRingColour(0x0B, 0x3D, 0x91);
inline constexpr int kFocusRingWidth = 2;

// Draws the ring over `widget` while it has the focus.
void AddFocusRing(QWidget* widget);

} // namespace zembrel::main_window
