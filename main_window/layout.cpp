/*
 * Computes where the panes, their labels and the splitter handle go for a given split position,
 * and where the drag bar stands during a drag. SizeControls limits the split, then runs a fixed
 * chain of steps through Steps, which stores each value as the toolkit would keep it. Later steps
 * read those stored values, so their order is part of the result.
 */
#include "main_window/layout.h"

#include <cmath>

namespace zembrel::main_window::layout {

namespace {

// Holds references to the state and the Adjust function, so both must outlive it; in SizeControls
// they are the function's own parameters.
class Steps {
public:
    Steps(LayoutState& state, const Adjust& adjust) : state_(state), adjust_(adjust) {}

    Rect& rect(Control control) {
        switch (control) {
        case Control::List1:
            return state_.list1;
        case Control::Text1:
            return state_.text1;
        case Control::Text2:
            return state_.text2;
        case Control::Text3:
            return state_.text3;
        case Control::Label1:
            return state_.label1;
        case Control::Label2:
            return state_.label2;
        case Control::ImgSplitter:
            break;
        }
        return state_.imgSplitter;
    }

    // One step: a negative size fails and leaves the control as it was.
    void set(Control control, Measure measure, double value) {
        // The test is on the value asked for, before adjust_ sees it. Zero passes, and Left and
        // Top may be negative.
        if ((measure == Measure::Width || measure == Measure::Height) && value < 0)
            return;
        const double kept = adjust_ ? adjust_(control, measure, value) : value;
        Rect& r = rect(control);
        switch (measure) {
        case Measure::Left:
            r.left = kept;
            break;
        case Measure::Top:
            r.top = kept;
            break;
        case Measure::Width:
            r.width = kept;
            break;
        case Measure::Height:
            r.height = kept;
            break;
        }
    }

private:
    LayoutState& state_;
    const Adjust& adjust_;
};

} // namespace

LayoutState SizeControls(LayoutState state, double x, const Adjust& adjust) {
    Steps steps(state, adjust);
    using enum Control;
    using enum Measure;

    // A split under 2000 jumps to 3000 rather than stopping at 2000. The right limit is applied
    // afterwards and wins in a narrow window: with an outer width of 5000, x = 1500 becomes 3000
    // and then 2000.
    if (x < kTooFarLeft)
        x = kSplitInstead;
    if (x > state.outerWidth - kRightMargin)
        x = state.outerWidth - kRightMargin;

    steps.set(state.browseMode ? List1 : Text2, Width, x);
    steps.set(ImgSplitter, Left, x);

    // The two modes run the same steps over their own pair of panes, except
    // that the edit mode first puts its title box at the left edge.
    const Control left = state.browseMode ? List1 : Text2;
    const Control right = state.browseMode ? Text1 : Text3;
    if (!state.browseMode)
        steps.set(Text2, Left, 0);
    steps.set(right, Left, x + kPaneGap);
    // Uses the left pane's kept width, not x. With an outer width of 8508, x = 3000 and no
    // rounding, the right pane starts at 3040 and is 8508 - 3140 = 5368 wide, and Label2 gets
    // 5328.
    steps.set(right, Width, state.outerWidth - (steps.rect(left).width + kRightPaneAllowance));
    steps.set(Label1, Width, steps.rect(left).width);
    steps.set(Label2, Left, steps.rect(right).left);
    steps.set(Label2, Width, steps.rect(right).width - kPaneGap);
    steps.set(left, Top, state.picture2Height + state.label1.height);
    steps.set(right, Top, steps.rect(left).top);
    // A client height of 5724 with picture2Top at 0 gives 4724. When the result would be negative
    // the step is skipped, and the right pane and the handle copy the left pane's old height.
    steps.set(left, Height, state.scaleHeight - state.picture2Top - kPaneHeightAllowance);
    steps.set(right, Height, steps.rect(left).height);
    steps.set(ImgSplitter, Top, steps.rect(left).top);
    steps.set(ImgSplitter, Height, steps.rect(left).height);
    return state;
}

Rect DragBarAtPress(const Rect& handle) {
    // Rounded to whole twips before halving: 75.4 becomes 75, and half of that is cut to 37.
    const double width = std::floor(std::round(handle.width) / 2);
    const double height = handle.height - kDragBarShorter;
    return {handle.left, handle.top, width, height < 0 ? 0 : height};
}

double DragBarLeft(double handleLeft, double x, double outerWidth) {
    // With an outer width of 8508 the bar stays between 500 and 8008: a handle at 3000 and x =
    // -2700 give 300, which becomes 500.
    const double pos = handleLeft + x;
    if (pos < kDragBarMargin)
        return kDragBarMargin;
    if (pos > outerWidth - kDragBarMargin)
        return outerWidth - kDragBarMargin;
    return pos;
}

} // namespace zembrel::main_window::layout
