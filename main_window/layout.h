#pragma once

#include <functional>

// The main window's layout arithmetic, in twips, free of any widget. The window
// reads its measures into a LayoutState, runs placeControls and applies the
// result; the toolkit's rounding comes in through an Adjust function so that
// every step reads what the toolkit really kept, as the window itself would.
namespace zembrel::main_window::layout {

inline constexpr double kLeastOuterWidth = 7440;
inline constexpr double kTooFarLeft = 2000;
inline constexpr double kSplitInstead = 3000;
inline constexpr double kRightMargin = 3000;
inline constexpr double kPaneGap = 40;
inline constexpr double kRightPaneAllowance = 140;
inline constexpr double kPaneHeightAllowance = 1000;
inline constexpr double kDragBarMargin = 500;
inline constexpr double kDragBarShorter = 20;
// How far Left or Right on the splitter handle moves the split.
inline constexpr double kKeyStep = 150;

struct Rect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// What the layout reads and writes, all in twips.
struct LayoutState {
    double outerWidth = 0;  // the window's Width, frame and title bar included
    double scaleHeight = 0; // the client area's height
    double picture2Top = 0;
    double picture2Height = 0;
    bool browseMode = true; // titleList is visible
    Rect list1, text1, text2, text3, label1, label2, splitterHandle;
};

enum class Control {
    TitleList,
    TextPane,
    TitleBox,
    TextBox,
    TitleHeader,
    TextHeader,
    SplitterHandle
};
enum class Measure { Left, Top, Width, Height };

// What the toolkit keeps when a measure is set to a value (rounded to pixels, a
// list height to whole rows). Empty: keeps the value as given.
using Adjust = std::function<double(Control, Measure, double)>;

// Lays the panes, labels and splitter handle out for the split position x. Each
// step stands alone: one that would set a negative width or height is skipped
// and the control keeps its size. The split used is left in splitterHandle.left.
LayoutState placeControls(LayoutState state, double x, const Adjust& adjust = {});

// The drag bar's place when a drag starts on the handle: at the handle, half its
// width (whole twips, remainder dropped), 20 shorter (never below 0).
Rect DragBarAtPress(const Rect& handle);

// The drag bar's left edge for a pointer at x twips right of the handle's left
// edge: the pointer's place in the client area, kept 500 from the left edge and
// at most outer width - 500.
double DragBarLeft(double handleLeft, double x, double outerWidth);

} // namespace zembrel::main_window::layout
