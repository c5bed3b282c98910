#pragma once

#include <QColor>

class QWidget;

namespace zembrel::main_window {

// The focus indicator of the panes and buttons whose style shows the focus too
// faintly: a ring two pixels wide over the edge of the widget's shown part (a
// pane may reach past the window's edge), or `outset` pixels outside it where
// its edge holds text (a choice's caption). Black: it stands out at least 3:1
// against the window's face, the panes' white, the labels' red, the selection
// and every frame, outline, button face and scroll bar glyph it covers.
inline const QColor kFocusRingColour(0x00, 0x00, 0x00);
inline constexpr int kFocusRingWidth = 2;

// Draws the ring over `widget` while it has the focus.
void AddFocusRing(QWidget* widget, int outset = 0);

} // namespace zembrel::main_window
