#include "accessibility/accessible_objects.h"

#include "accessibility/line_box_accessible.h"
#include "accessibility/menu_item_accessible.h"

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
    if (auto* action = qobject_cast<QAction*>(object))
        if (QWidget* owner = MenuItemAccessible::ownerOf(action))
            return new MenuItemAccessible(owner, action);
    return nullptr;
}

} // namespace

void InstallAccessibleObjects() {
    static const bool installed = [] {
        QAccessible::installFactory(programObject);
        return true;
    }();
    (void)installed;
}

} // namespace zembrel::accessibility
