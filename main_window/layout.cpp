#include "main_window/layout.h"

#include <cmath>

namespace zembrel::main_window::layout {

namespace {

class Steps {
public:
    Steps(LayoutState& state, const Adjust& adjust) : state_(state), adjust_(adjust) {}

    Rect& rect(Control control) {
        switch (control) {
        case Control::TitleList:
            return state_.list1;
        case Control::TextPane:
            return state_.text1;
        case Control::TitleBox:
            return state_.text2;
        case Control::TextBox:
            return state_.text3;
        case Control::TitleHeader:
            return state_.label1;
        case Control::TextHeader:
            return state_.label2;
        case Control::SplitterHandle:
            break;
        }
        return state_.splitterHandle;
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

LayoutState placeControls(LayoutState state, double x, const Adjust& adjust) {
    Steps steps(state, adjust);
    using enum Control;
    using enum Measure;

    if (x < kTooFarLeft)
        x = kSplitInstead;
    if (x > state.outerWidth - kRightMargin)
        x = state.outerWidth - kRightMargin;

    steps.set(state.browseMode ? TitleList : TitleBox, Width, x);
    steps.set(SplitterHandle, Left, x);

    // The two modes run the same steps over their own pair of panes, except
    // that the edit mode first puts its title box at the left edge.
    const Control left = state.browseMode ? TitleList : TitleBox;
    const Control right = state.browseMode ? TextPane : TextBox;
    if (!state.browseMode)
        steps.set(TitleBox, Left, 0);
    steps.set(right, Left, x + kPaneGap);
    steps.set(right, Width, state.outerWidth - (steps.rect(left).width + kRightPaneAllowance));
    steps.set(TitleHeader, Width, steps.rect(left).width);
    steps.set(TextHeader, Left, steps.rect(right).left);
    steps.set(TextHeader, Width, steps.rect(right).width - kPaneGap);
    steps.set(left, Top, state.picture2Height + state.label1.height);
    steps.set(right, Top, steps.rect(left).top);
    steps.set(left, Height, state.scaleHeight - state.picture2Top - kPaneHeightAllowance);
    steps.set(right, Height, steps.rect(left).height);
    steps.set(SplitterHandle, Top, steps.rect(left).top);
    steps.set(SplitterHandle, Height, steps.rect(left).height);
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
