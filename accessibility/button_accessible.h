#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

namespace zembrel::accessibility {

// What screen readers see of a button whose tooltip may only repeat its
// caption (the toolbar's 帮助 and 退出): Qt tells a widget's tooltip as its
// description, so the caption would be heard twice. The tooltip is told
// only where it adds to the caption.
class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button);

    // Makes Qt use this object for `button`; call before it is named.
    static void use(QAbstractButton* button);
    static bool wanted(const QObject* object);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    QAbstractButton* button() const;
};

} // namespace zembrel::accessibility
