/*
 * Decides, for each watched text box, whether a key is the box's or a menu shortcut's. Before a
 * shortcut runs, Qt sends the focused widget a ShortcutOverride event: accepted, the key goes to
 * the widget as typing; ignored, it goes to the shortcut. eventFilter answers that event ahead of
 * the box, and other events pass through untouched.
 */
#include "main_window/shortcut_keeper.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zembrel::main_window {
namespace {

bool typedIn(const QObject* widget) {
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget))
        return !rich->isReadOnly();
    return false;
}

bool editingKey(const QKeyEvent* key) {
    for (const QKeySequence::StandardKey standard :
         {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut,
          QKeySequence::Undo}) {
        if (key->matches(standard))
            return true;
    }
    return false;
}

} // namespace

ShortcutKeeper::ShortcutKeeper(const QList<QAction*>& actions, QObject* parent) : QObject(parent) {
    // Held as QPointer, which turns null when an action is deleted, hence the null test in
    // eventFilter.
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
    // Asked before the actions are searched, or an enabled Copy item would take Ctrl+C from a box
    // being typed in.
    if (editingKey(key) && typedIn(watched)) {
        // Taken by the box, before any shortcut.
        event->accept();
        return true;
    }
    // One key combination, so a shortcut made of several in a row does not match.
    const QKeySequence pressed(key->keyCombination());
    for (const QPointer<QAction>& action : actions_) {
        if (action && action->isEnabled() && action->shortcut() == pressed) {
            // Left unaccepted, the key goes to the window's shortcut.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zembrel::main_window
