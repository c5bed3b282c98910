#include "main_window/focus_ring.h"

#include <QEvent>
#include <QFocusFrame>
#include <QPainter>
#include <QWidget>

namespace zembrel::main_window {

namespace {

// A see-through child laid over the whole widget, above its viewport and
// scroll bars; the mouse passes through it. A focus frame, so that screen
// readers pass over it as over any focus frame.
class FocusRing final : public QFocusFrame {
public:
    explicit FocusRing(QWidget* target) : QFocusFrame(target), target_(target) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(target->rect());
        target->installEventFilter(this);
        raise();
        setVisible(target->hasFocus());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_) {
            switch (event->type()) {
            case QEvent::Resize:
                setGeometry(target_->rect());
                break;
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                setVisible(target_->hasFocus());
                raise();
                break;
            default:
                break;
            }
        }
        return QFocusFrame::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = rect();
        const int w = kFocusRingWidth;
        painter.fillRect(QRect(r.left(), r.top(), r.width(), w), kFocusRingColour);
        painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), kFocusRingColour);
        painter.fillRect(QRect(r.left(), r.top(), w, r.height()), kFocusRingColour);
        painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), kFocusRingColour);
    }

private:
    QWidget* target_;
};

} // namespace

void AddFocusRing(QWidget* widget) {
    new FocusRing(widget);
}

} // namespace zembrel::main_window
