/*
 * Registers a factory with Qt that picks an accessible object by the type of the object asked
 * about: a line edit, then a marked button, then an action that a menu or menu bar shows. A null
 * result means the factory has no answer, and Qt is free to use its own objects.
 */
#include "accessibility/accessible_objects.h"

#include "accessibility/button_accessible.h"
#include "accessibility/line_box_accessible.h"
#include "accessibility/menu_item_accessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>

namespace zembrel::accessibility {

namespace {

QAccessibleInterface* programObject(const QString& className, QObject* object) {
    // Asked once for each class an object is of, the most derived first:
    // answered for that one only.
    if (!object || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto* box = qobject_cast<QLineEdit*>(object))
        return new LineBoxAccessible(box);
    if (ButtonAccessible::wanted(object))
        return new ButtonAccessible(static_cast<QAbstractButton*>(object));
    if (auto* action = qobject_cast<QAction*>(object))
        if (QWidget* owner = MenuItemAccessible::ownerOf(action))
            return new MenuItemAccessible(owner, action);
    return nullptr;
}

} // namespace

void InstallAccessibleObjects() {
    // The initialiser of a local static runs once however often the function is called, so later
    // calls do nothing.
    static const bool installed = [] {
        QAccessible::installFactory(programObject);
        return true;
    }();
    (void)installed;
}

} // namespace zembrel::accessibility
