/*
 * Presents a button to screen readers through Qt's widget accessible, replacing the answers that
 * depend on the button's caption, shortcut and checked state. use() leaves a dynamic property on
 * the button, and wanted() reads it back when a factory has to choose an object. The answers are
 * read from the button at each query, so no copy of its state can grow stale.
 */
#include "accessibility/button_accessible.h"

#include <QAbstractButton>
#include <QVariant>

namespace zembrel::accessibility {

namespace {

constexpr char kButtonProperty[] = "zembrelAccessibleButton";

} // namespace

ButtonAccessible::ButtonAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::Button) {}

void ButtonAccessible::use(QAbstractButton* button) {
    button->setProperty(kButtonProperty, true);
}

bool ButtonAccessible::wanted(const QObject* object) {
    return qobject_cast<const QAbstractButton*>(object) &&
           object->property(kButtonProperty).toBool();
}

QAbstractButton* ButtonAccessible::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QString ButtonAccessible::text(QAccessible::Text t) const {
    switch (t) {
    case QAccessible::Name: {
        const QString name = widget()->accessibleName();
        return name.isEmpty() ? QString(button()->text()).remove(u'&') : name;
    }
    case QAccessible::Description: {
        const QString description = QAccessibleWidget::text(t);
        // The comparison is with the name as this class tells it, after '&' is removed: a tooltip
        // "Help" on the caption "&Help" gives an empty description.
        return description == text(QAccessible::Name) ? QString() : description;
    }
    case QAccessible::Accelerator:
        return button()->shortcut().toString(QKeySequence::NativeText);
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ButtonAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.pressed = button()->isDown();
    s.checkable = button()->isCheckable();
    s.checked = button()->isChecked();
    return s;
}

QStringList ButtonAccessible::actionNames() const {
    QStringList names;
    if (button()->isEnabled())
        names.append(pressAction());
    return names + QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        // A disabled button swallows the press here instead of passing it to the base class.
        // animateClick() releases the button a moment later from the event loop, so a click
        // handler that opens a dialog doesn't hold up the caller.
        if (button()->isEnabled())
            button()->animateClick();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

QStringList ButtonAccessible::keyBindingsForAction(const QString& actionName) const {
    if (actionName == pressAction() && !button()->shortcut().isEmpty())
        return {button()->shortcut().toString(QKeySequence::NativeText)};
    return QAccessibleWidget::keyBindingsForAction(actionName);
}

} // namespace zembrel::accessibility
