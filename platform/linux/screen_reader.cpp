#include "platform/screen_reader.h"

#include "platform/qt_services.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>
#include <QWidget>

namespace zembrel::platform {

namespace {

// Sends AT-SPI's property-change event for `object` with `value`, on the
// toolkit's own connection to the accessibility bus: an event names its
// object by the sender and the path the toolkit gave it.
void tellProperty(QAccessibleInterface* object, const QString& property, const QString& value) {
    const QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected() || !object)
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/") +
                         QString::number(QAccessible::uniqueId(object));
    QDBusMessage event = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("PropertyChange"));
    // AT-SPI's event: its kind, two numbers, the value, and no properties.
    event << property << 0 << 0 << QVariant::fromValue(QDBusVariant(value)) << QVariantMap();
    bus.send(event);
}

// The accessible object with the keyboard focus: the focused widget's, or
// the focused part of it (a list's current row).
QAccessibleInterface* focusedObject() {
    QWidget* widget = QApplication::focusWidget();
    if (!widget)
        widget = QApplication::activeWindow();
    QAccessibleInterface* object = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    for (int depth = 0; object && depth < 8; ++depth) {
        QAccessibleInterface* inner = object->focusChild();
        if (!inner || inner == object)
            break;
        object = inner;
    }
    return object;
}

// Orca (the screen reader of this desktop) speaks a new description of the
// object with the focus, whatever else it says of it; AT-SPI has no event of
// its own for a message before version 2.50. The description itself stays.
class AtSpiScreenReader final : public ScreenReader {
public:
    void announce(const QString& message) override {
        if (QAccessible::isActive() && !message.isEmpty())
            tellProperty(focusedObject(), QStringLiteral("accessible-description"), message);
    }
};

} // namespace

void TellNewName(QWidget* widget) {
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* object = QAccessible::queryAccessibleInterface(widget);
    if (object)
        tellProperty(object, QStringLiteral("accessible-name"), object->text(QAccessible::Name));
}

std::unique_ptr<ScreenReader> makeScreenReader() {
    return std::make_unique<AtSpiScreenReader>();
}

} // namespace zembrel::platform
