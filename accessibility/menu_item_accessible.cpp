/*
 * Presents an action as a menu entry whose parent is the menu or menu bar showing it and whose one
 * possible child is its submenu. Both the action and the owner are guarded pointers that turn null
 * when their object is destroyed. Many methods use them without a check, so isValid() has to hold
 * before those are called. Names and access keys are parsed from the action's caption at each
 * query, and the actions offered depend on whether there is a submenu.
 */
#include "accessibility/menu_item_accessible.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QWidget>
#include <QWindow>

namespace zembrel::accessibility {

namespace {

// A caption's access key: the character after a single '&'.
QChar accessKeyOf(const QString& caption) {
    // The loop stops one short of the end, so a '&' standing last marks no key.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption.at(i) != u'&')
            continue;
        if (caption.at(i + 1) != u'&')
            return caption.at(i + 1).toUpper();
        // Skips the second half of a "&&" pair, which would otherwise be taken for a mark of its
        // own: "A&&B&C" gives 'C', not 'B'.
        ++i;
    }
    return {};
}

// The caption as read: without "(&F)" at its end and without the marks.
QString bareCaption(QString caption) {
    static const QRegularExpression keyInBrackets(QStringLiteral("\\(&[^&)]\\)$"));
    caption.remove(keyInBrackets);
    // The pairs are parked as U+0001 before the single marks go, then turned back into '&'. "R&&D
    // &Log" thus becomes "R&D Log"; removing the marks first would lose the real '&' too.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(u'&');
    caption.replace(u'\x01', u'&');
    return caption;
}

} // namespace

MenuItemAccessible::MenuItemAccessible(QWidget* owner, QAction* action)
    : owner_(owner), action_(action) {}

QWidget* MenuItemAccessible::ownerOf(QAction* action) {
    // An action may also belong to a tool bar or a window. Those are passed over, and if several
    // menus list it, the first one found becomes the owner.
    for (QObject* associated : action->associatedObjects()) {
        auto* widget = qobject_cast<QWidget*>(associated);
        if ((qobject_cast<QMenu*>(widget) || qobject_cast<QMenuBar*>(widget)) &&
            widget->actions().contains(action))
            return widget;
    }
    return nullptr;
}

bool MenuItemAccessible::isValid() const {
    return action_ && owner_;
}

QObject* MenuItemAccessible::object() const {
    return action_;
}

QWindow* MenuItemAccessible::window() const {
    // The handle belongs to the owner's top-level widget and is null until that has a native
    // window.
    return owner_ ? owner_->window()->windowHandle() : nullptr;
}

QAccessibleInterface* MenuItemAccessible::parent() const {
    return QAccessible::queryAccessibleInterface(owner_);
}

QAccessibleInterface* MenuItemAccessible::child(int index) const {
    if (index == 0 && action_->menu())
        return QAccessible::queryAccessibleInterface(action_->menu());
    return nullptr;
}

int MenuItemAccessible::childCount() const {
    return action_->menu() ? 1 : 0;
}

int MenuItemAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // Compares the underlying objects, since two interface pointers may differ and still describe
    // the same menu.
    return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
}

QAccessibleInterface* MenuItemAccessible::childAt(int x, int y) const {
    QAccessibleInterface* menu = child(0);
    return menu && menu->rect().contains(x, y) ? menu : nullptr;
}

QString MenuItemAccessible::accessKey() const {
    const QChar key = accessKeyOf(action_->text());
    if (key.isNull())
        return QString();
    // Alt reaches an entry of the menu bar; inside an open menu the bare letter does.
    return qobject_cast<QMenuBar*>(owner_) ? QStringLiteral("Alt+") + key : QString(key);
}

QString MenuItemAccessible::shortcut() const {
    return action_->shortcut().toString(QKeySequence::NativeText);
}

QString MenuItemAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name:
        return bareCaption(action_->text());
    case QAccessible::Accelerator:
        return shortcut().isEmpty() ? accessKey() : shortcut();
    default:
        return QString();
    }
}

void MenuItemAccessible::setText(QAccessible::Text, const QString&) {}

QRect MenuItemAccessible::rect() const {
    QRect place;
    if (auto* bar = qobject_cast<QMenuBar*>(owner_))
        place = bar->actionGeometry(action_);
    else if (auto* menu = qobject_cast<QMenu*>(owner_))
        place = menu->actionGeometry(action_);
    // actionGeometry() is relative to the owner, while callers expect screen coordinates: an entry
    // at (0, 24) in a menu whose corner is at (300, 200) is reported at (300, 224).
    return place.translated(owner_->mapToGlobal(QPoint(0, 0)));
}

QAccessible::Role MenuItemAccessible::role() const {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
}

QAccessible::State MenuItemAccessible::state() const {
    QAccessible::State s;
    if (!owner_->isVisible() || !action_->isVisible())
        s.invisible = true;
    QAction* active = nullptr;
    if (auto* bar = qobject_cast<QMenuBar*>(owner_))
        active = bar->activeAction();
    else if (auto* menu = qobject_cast<QMenu*>(owner_))
        active = menu->activeAction();
    // Focus here means the entry its owner has active, not the widget with keyboard focus.
    s.focused = active == action_;
    s.focusable = !action_->isSeparator();
    s.disabled = action_->isSeparator() || !action_->isEnabled();
    s.checkable = action_->isCheckable();
    s.checked = action_->isChecked();
    s.hasPopup = action_->menu() != nullptr;
    return s;
}

void* MenuItemAccessible::interface_cast(QAccessible::InterfaceType t) {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                             : nullptr;
}

QStringList MenuItemAccessible::actionNames() const {
    if (action_->isSeparator())
        return {};
    // An entry with a submenu offers showing it in place of being pressed, though doAction() still
    // accepts a press for it.
    return {action_->menu() ? showMenuAction() : pressAction()};
}

void MenuItemAccessible::doAction(const QString& actionName) {
    if (!action_->isEnabled())
        return;
    if (actionName == pressAction()) {
        // trigger() runs the connected handlers before it returns.
        action_->trigger();
        return;
    }
    if (actionName != showMenuAction() || !action_->menu())
        return;
    // The same action closes a submenu that is already open. Opening goes through the owner's
    // active action, so the owner's highlight moves to this entry as well.
    if (action_->menu()->isVisible())
        action_->menu()->hide();
    else if (auto* bar = qobject_cast<QMenuBar*>(owner_))
        bar->setActiveAction(action_);
    else if (auto* menu = qobject_cast<QMenu*>(owner_))
        menu->setActiveAction(action_);
}

QStringList MenuItemAccessible::keyBindingsForAction(const QString& actionName) const {
    if (!actionNames().contains(actionName))
        return {};
    const QString key = accessKey();
    const QString accelerator = shortcut();
    // A single missing key still keeps its place in the list, because the position tells what a
    // key is: Ctrl+S without an access key gives an empty text, an empty text, then "Ctrl+S".
    if (key.isEmpty() && accelerator.isEmpty())
        return {};
    // Access key, the keys from the menu bar (none told), accelerator.
    return {key, QString(), accelerator};
}

} // namespace zembrel::accessibility
