/*
 * Reads the controls' places as twips, lets the layout arithmetic work out a new state for a given
 * split, and sets the result back on the controls in pixels. A resize, a key step and the release
 * of a drag all end in SizeControls, which goes through read, adjust and apply. During a drag the
 * mouse moves shift only the drag bar, and the controls follow at the release. The handle's place
 * is carried in handle_ from one pass to the next, not read back from its widget, so rounding to
 * pixels does not creep into it.
 */
#include "main_window/window_layout.h"

#include "main_window/form_builder.h"
#include "main_window/splitter_handle.h"
#include "main_window/title_list.h"
#include "platform/twips.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPlainTextEdit>

#include <algorithm>

namespace zembrel::main_window {

namespace {

using platform::pixelsToTwips;
using platform::twipsRect;
using platform::twipsToPixels;

layout::Rect rectOf(const QWidget* widget) {
    const QRect g = widget->geometry();
    return {double(pixelsToTwips(g.x())), double(pixelsToTwips(g.y())),
            double(pixelsToTwips(g.width())), double(pixelsToTwips(g.height()))};
}

} // namespace

// The handle's widget is read once, here; afterwards apply alone changes handle_. The callbacks
// capture this object, so it must stay alive and in place for as long as the splitter can call
// them.
WindowLayout::WindowLayout(QMainWindow* window, FormControls& controls)
    : window_(window), c_(controls), handle_(rectOf(controls.imgSplitter)) {
    c_.imgSplitter->onMouseDown = [this] { imgSplitter_MouseDown(); };
    c_.imgSplitter->onMouseMove = [this](double x) { imgSplitter_MouseMove(x); };
    c_.imgSplitter->onMouseUp = [this] { imgSplitter_MouseUp(); };
    c_.imgSplitter->onKeyStep = [this](int direction) { imgSplitter_KeyStep(direction); };
}

double WindowLayout::outerWidth() const {
    return pixelsToTwips(window_->frameGeometry().width());
}

double WindowLayout::scaleHeight() const {
    return pixelsToTwips(c_.client->height());
}

void WindowLayout::Form_Resize() {
    const QRect frame = window_->frameGeometry();
    if (frame.width() == 0 && frame.height() == 0)
        return;
    if (outerWidth() < layout::kLeastOuterWidth) {
        // A minimised, maximised or full-screen window cannot take a width.
        if (window_->windowState() &
            (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            return;
        // resize takes the width inside the frame, while the least width includes the frame: with
        // a least width of 400 pixels and a frame that adds 10, the window is resized to 390.
        const int frameExtra = frame.width() - window_->width();
        window_->resize(twipsToPixels(layout::kLeastOuterWidth) - frameExtra, window_->height());
    }
    SizeControls(handle_.left);
}

layout::LayoutState WindowLayout::read() const {
    layout::LayoutState s;
    s.outerWidth = outerWidth();
    s.scaleHeight = scaleHeight();
    s.picture2Top = pixelsToTwips(c_.Picture2->y());
    s.picture2Height = pixelsToTwips(c_.Picture2->height());
    // isHidden tells whether the list itself was hidden, so the mode is right even while the whole
    // window is not shown.
    s.browseMode = !c_.List1->view()->isHidden();
    s.list1 = rectOf(c_.List1->view());
    s.text1 = rectOf(c_.Text1);
    s.text2 = rectOf(c_.Text2);
    s.text3 = rectOf(c_.Text3);
    s.label1 = rectOf(c_.Label1);
    s.label2 = rectOf(c_.Label2);
    s.imgSplitter = handle_;
    return s;
}

// Gives the arithmetic the size a control will really take: the value goes to whole pixels and
// back to twips. The handle's values pass through unrounded.
double WindowLayout::adjust(layout::Control control, layout::Measure measure, double value) const {
    if (control == layout::Control::ImgSplitter)
        return value;
    int px = twipsToPixels(value);
    if (control == layout::Control::List1 && measure == layout::Measure::Height) {
        // The list shows whole rows only.
        const QListView* list = c_.List1->view();
        const int frame = 2 * list->frameWidth();
        int row = c_.List1->listCount() > 0 ? list->sizeHintForRow(0) : 0;
        // An empty list has no row to measure, and a height of zero could not be divided by below,
        // so the font's height stands in.
        if (row <= 0)
            row = list->fontMetrics().height();
        // With a frame of 2 and rows of 18, a height of 100 becomes 2 + 98 / 18 * 18 = 92. A
        // height without room for more than one row is left alone.
        if (px > frame + row)
            px = frame + (px - frame) / row * row;
    }
    return pixelsToTwips(px);
}

void WindowLayout::apply(const layout::LayoutState& s) {
    c_.List1->view()->setGeometry(twipsRect(s.list1));
    c_.Text1->setGeometry(twipsRect(s.text1));
    c_.Text2->setGeometry(twipsRect(s.text2));
    c_.Text3->setGeometry(twipsRect(s.text3));
    c_.Label1->setGeometry(twipsRect(s.label1));
    c_.Label2->setGeometry(twipsRect(s.label2));
    handle_ = s.imgSplitter;
    c_.imgSplitter->setGeometry(twipsRect(handle_));
}

void WindowLayout::SizeControls(double x) {
    const layout::LayoutState result =
        layout::SizeControls(read(), x, [this](layout::Control c, layout::Measure m, double v) {
            return adjust(c, m, v);
        });
    apply(result);
}

void WindowLayout::imgSplitter_MouseDown() {
    c_.picSplitter->setGeometry(twipsRect(layout::DragBarAtPress(handle_)));
    c_.picSplitter->show();
    c_.picSplitter->raise();
    splitterMoving_ = true;
}

void WindowLayout::imgSplitter_MouseMove(double x) {
    if (!splitterMoving_)
        return;
    // A move leaves handle_ as it was, so successive values of x are reckoned from the same left
    // edge and do not add up.
    const double left = layout::DragBarLeft(handle_.left, x, outerWidth());
    c_.picSplitter->move(twipsToPixels(left), c_.picSplitter->y());
}

// A key moves the split as a drag by one step would: the drag bar's place for
// a pointer a step beside the handle, held to whole pixels, is what a release
// there applies.
void WindowLayout::imgSplitter_KeyStep(int direction) {
    if (splitterMoving_)
        return;
    const double left =
        layout::DragBarLeft(handle_.left, direction * layout::kKeyStep, outerWidth());
    SizeControls(pixelsToTwips(twipsToPixels(left)));
}

// The bar's own place decides the split, so a release without a move applies the place the press
// gave it.
void WindowLayout::imgSplitter_MouseUp() {
    SizeControls(pixelsToTwips(c_.picSplitter->x()));
    c_.picSplitter->hide();
    splitterMoving_ = false;
}

} // namespace zembrel::main_window
