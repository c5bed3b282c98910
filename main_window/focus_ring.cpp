#include "main_window/focus_ring.h"

#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QWidget>

namespace zembrel::main_window {

namespace {

// A see-through sibling laid over the widget while it has the focus, above it
// and its scroll bars; the mouse passes through it. A focus frame, so that
// screen readers pass over it as over any focus frame.
class FocusRing final : public QFocusFrame {
public:
    FocusRing(QWidget* target, int outset)
        : QFocusFrame(target->parentWidget()), target_(target), outset_(outset) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        place();
        target->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                place();
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Show:
            case QEvent::Hide:
                follow();
                break;
            default:
                break;
            }
        }
        return QFocusFrame::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = shownRect();
        const int w = kFocusRingWidth;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), w), kFocusRingColour);
        painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), kFocusRingColour);
        painter.fillRect(QRect(r.left(), r.top(), w, r.height()), kFocusRingColour);
        painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), kFocusRingColour);
    }

private:
    void place() {
        setGeometry(target_->geometry().adjusted(-outset_, -outset_, outset_, outset_));
    }

    void follow() {
        const bool shown = target_->isVisible() && target_->hasFocus();
        if (shown)
            raise();
        setVisible(shown);
    }

    // The part of the widget inside its parent (a pane may reach past it).
    QRect shownRect() const { return rect() & QRect(-pos(), parentWidget()->size()); }

    QWidget* target_;
    int outset_;
};

} // namespace

void AddFocusRing(QWidget* widget, int outset) {
    new FocusRing(widget, outset);
}

} // namespace zembrel::main_window
