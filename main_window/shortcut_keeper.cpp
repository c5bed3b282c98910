/*
 * Filters the events of watched widgets and answers Qt's ShortcutOverride itself when the pressed
 * key is the shortcut of an enabled action. Other events go on to the widget.
 */
#include "main_window/shortcut_keeper.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>

namespace zembrel::main_window {

ShortcutKeeper::ShortcutKeeper(const QList<QAction*>& actions, QObject* parent) : QObject(parent) {
    for (QAction* action : actions)
        actions_.append(action);
}

void ShortcutKeeper::watch(QObject* widget) {
    widget->installEventFilter(this);
}

bool ShortcutKeeper::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(key->keyCombination());
    // A QPointer turns null when its action is deleted, so the list may outlive its actions.
    for (const QPointer<QAction>& action : actions_) {
        if (action && action->isEnabled() && action->shortcut() == pressed) {
            // Left unaccepted, the key goes to the window's shortcut.
            event->ignore();
            // Returning true keeps the event from the widget, which could otherwise accept it and
            // claim the key.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zembrel::main_window
