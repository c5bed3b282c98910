/*
 * Hides the toolbar buttons that the client's width cuts off and offers them in a popup menu
 * instead. A resize or move of the client or the toolbar reaches the event filter, which runs
 * update(); that sets each button's hidden flag from its geometry. The flag is the only record of
 * what moved: moved() reads it back, and the menu is rebuilt from it each time it opens.
 */
#include "main_window/toolbar_overflow.h"

#include <QEvent>
#include <QMenu>
#include <QToolButton>

#include <utility>

namespace zembrel::main_window {

namespace {
constexpr int kMoreWidth = 20;
} // namespace

ToolbarOverflow::ToolbarOverflow(QWidget* toolbar, QList<QToolButton*> buttons, QWidget* client)
    : QObject(toolbar), toolbar_(toolbar), client_(client), buttons_(std::move(buttons)) {
    // Over the toolbar, not in it: the toolbar holds the form's buttons alone.
    more_ = new QToolButton(client_);
    more_->setObjectName(QStringLiteral("cmdMore"));
    more_->setText(QStringLiteral("»"));
    more_->setAccessibleName(QStringLiteral("更多命令"));
    more_->setFocusPolicy(Qt::TabFocus);
    more_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more_);
    menu->setObjectName(QStringLiteral("mnuMore"));
    more_->setMenu(menu);
    // Filled as it opens: the buttons' state of that moment.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        for (QToolButton* button : moved()) {
            QAction* entry = menu->addAction(button->icon(), button->text());
            entry->setEnabled(button->isEnabled());
            connect(entry, &QAction::triggered, button, &QToolButton::click);
        }
    });
    more_->hide();
    client_->installEventFilter(this);
    toolbar_->installEventFilter(this);
    update();
}

QList<QToolButton*> ToolbarOverflow::moved() const {
    QList<QToolButton*> out;
    // isHidden() tells what update() hid; !isVisible() would also count every button while the
    // window itself is not shown yet.
    for (QToolButton* button : buttons_)
        if (button->isHidden())
            out.append(button);
    return out;
}

bool ToolbarOverflow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == client_ || watched == toolbar_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update();
    return QObject::eventFilter(watched, event);
}

void ToolbarOverflow::update() {
    if (buttons_.isEmpty())
        return;
    // The toolbar's right end as the window shows it.
    const int visibleRight = client_->width() - toolbar_->x();
    // right() is the last pixel inside the button, hence >=. With a client 300 wide and the
    // toolbar at x 10, visibleRight is 290: a last button ending at 289 fits, one ending at 290
    // overflows. Then moreLeft is 270, and each button ending at 270 or beyond goes into the menu.
    const bool overflows = buttons_.back()->geometry().right() >= visibleRight;
    const int moreLeft = visibleRight - kMoreWidth;
    for (QToolButton* button : buttons_)
        button->setHidden(overflows && button->geometry().right() >= moreLeft);
    more_->setVisible(overflows);
    if (overflows) {
        const QPoint top = buttons_.front()->mapTo(client_, QPoint());
        more_->setGeometry(toolbar_->x() + moreLeft, top.y(), kMoreWidth,
                           buttons_.front()->height());
        more_->raise();
    }
}

} // namespace zembrel::main_window
