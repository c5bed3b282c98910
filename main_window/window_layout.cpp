/*
 * Places the window's controls around a movable split. Each pass reads the controls' pixel
 * geometry into twips, has layout::placeControls compute new places, and writes them back as
 * pixels; the split itself survives between passes in handle_, not in the handle widget. A drag
 * moves only the splitter bar and lays the controls out on release, while a key step does so at
 * once. splitterMoving_ is set by a press and cleared by a release; in between, drags are followed
 * and key steps ignored.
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

WindowLayout::WindowLayout(QMainWindow* window, FormControls& controls)
    : window_(window), c_(controls), handle_(rectOf(controls.splitterHandle)) {
    // These callbacks hold this object's address, so it must outlive any event the handle can
    // still report.
    c_.splitterHandle->onMouseDown = [this] { splitterPressed(); };
    c_.splitterHandle->onMouseMove = [this](double x) { splitterDragged(x); };
    c_.splitterHandle->onMouseUp = [this] { splitterReleased(); };
    c_.splitterHandle->onKeyStep = [this](int direction) { splitterKeyStep(direction); };
}

double WindowLayout::outerWidth() const {
    return pixelsToTwips(window_->frameGeometry().width());
}

double WindowLayout::scaleHeight() const {
    return pixelsToTwips(c_.client->height());
}

void WindowLayout::layOut() {
    const QRect frame = window_->frameGeometry();
    if (frame.width() == 0 && frame.height() == 0)
        return;
    if (outerWidth() < layout::kLeastOuterWidth) {
        // A minimised, maximised or full-screen window cannot take a width.
        if (window_->windowState() &
            (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
            return;
        // resize() takes the size without the frame, while the least width includes it: with a
        // frame of 416 around a window of 400, 16 pixels are taken off.
        const int frameExtra = frame.width() - window_->width();
        window_->resize(twipsToPixels(layout::kLeastOuterWidth) - frameExtra, window_->height());
    }
    placeControls(handle_.left);
}

layout::LayoutState WindowLayout::read() const {
    layout::LayoutState s;
    s.outerWidth = outerWidth();
    s.scaleHeight = scaleHeight();
    s.picture2Top = pixelsToTwips(c_.toolbar->y());
    s.picture2Height = pixelsToTwips(c_.toolbar->height());
    // isHidden() rather than !isVisible(), which would also be true while the window around the
    // list is not shown.
    s.browseMode = !c_.titleList->view()->isHidden();
    s.list1 = rectOf(c_.titleList->view());
    s.text1 = rectOf(c_.textPane);
    s.text2 = rectOf(c_.titleBox);
    s.text3 = rectOf(c_.textBox);
    s.label1 = rectOf(c_.titleHeader);
    s.label2 = rectOf(c_.textHeader);
    s.splitterHandle = handle_;
    return s;
}

// Rounds a proposed measure to what the control can really take and hands it back in twips, so the
// layout arithmetic can go on with the real size. The handle's measures pass unrounded.
double WindowLayout::adjust(layout::Control control, layout::Measure measure, double value) const {
    if (control == layout::Control::SplitterHandle)
        return value;
    int px = twipsToPixels(value);
    if (control == layout::Control::TitleList && measure == layout::Measure::Height) {
        // The list shows whole rows only.
        const QListView* list = c_.titleList->view();
        const int frame = 2 * list->frameWidth();
        // An empty list has no row to ask, so the font's height stands in.
        int row = c_.titleList->listCount() > 0 ? list->sizeHintForRow(0) : 0;
        if (row <= 0)
            row = list->fontMetrics().height();
        // Integer division drops the partial row: 100 pixels with a frame of 2 and rows of 17 give
        // 2 + 98 / 17 * 17 = 87. A height without room for one row is left alone, as the formula
        // would reduce it to the bare frame.
        if (px > frame + row)
            px = frame + (px - frame) / row * row;
    }
    return pixelsToTwips(px);
}

void WindowLayout::apply(const layout::LayoutState& s) {
    c_.titleList->view()->setGeometry(twipsRect(s.list1));
    c_.textPane->setGeometry(twipsRect(s.text1));
    c_.titleBox->setGeometry(twipsRect(s.text2));
    c_.textBox->setGeometry(twipsRect(s.text3));
    c_.titleHeader->setGeometry(twipsRect(s.label1));
    c_.textHeader->setGeometry(twipsRect(s.label2));
    // Kept as computed; reading it back from the widget would round it to whole pixels.
    handle_ = s.splitterHandle;
    c_.splitterHandle->setGeometry(twipsRect(handle_));
}

void WindowLayout::placeControls(double x) {
    const layout::LayoutState result =
        layout::placeControls(read(), x, [this](layout::Control c, layout::Measure m, double v) {
            return adjust(c, m, v);
        });
    apply(result);
}

void WindowLayout::splitterPressed() {
    c_.splitterBar->setGeometry(twipsRect(layout::DragBarAtPress(handle_)));
    c_.splitterBar->show();
    c_.splitterBar->raise();
    splitterMoving_ = true;
}

void WindowLayout::splitterDragged(double x) {
    if (!splitterMoving_)
        return;
    const double left = layout::DragBarLeft(handle_.left, x, outerWidth());
    c_.splitterBar->move(twipsToPixels(left), c_.splitterBar->y());
}

// A key moves the split as a drag by one step would: the drag bar's place for
// a pointer a step beside the handle, held to whole pixels, is what a release
// there applies.
void WindowLayout::splitterKeyStep(int direction) {
    if (splitterMoving_)
        return;
    const double left =
        layout::DragBarLeft(handle_.left, direction * layout::kKeyStep, outerWidth());
    placeControls(pixelsToTwips(twipsToPixels(left)));
}

void WindowLayout::splitterReleased() {
    // The bar's place is the result of the drag, so a press without a move applies the place the
    // press gave it.
    placeControls(pixelsToTwips(c_.splitterBar->x()));
    c_.splitterBar->hide();
    splitterMoving_ = false;
}

} // namespace zembrel::main_window
