#include "platform/screen_reader.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>

namespace zembrel::platform {

void TellNewName(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    // The toolkit's own connection to the accessibility bus: an event names its
    // object by the sender and the path the toolkit gave it.
    const QDBusConnection bus(QStringLiteral("a11y"));
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
    if (!bus.isConnected() || !object)
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(object));
    QDBusMessage event = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    // AT-SPI's event: its kind, two numbers, the value, and no properties.
    event << QStringLiteral("accessible-name") << 0 << 0
          << QVariant::fromValue(QDBusVariant(object->text(QAccessible::Name))) << QVariantMap();
    bus.send(event);
}

} // namespace zembrel::platform
