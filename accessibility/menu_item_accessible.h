#pragma once

#include <QAccessible>
#include <QPointer>

class QAction;
class QWidget;

namespace zembrel::accessibility {

// A menu entry as screen readers see it, in the menu bar or in a menu
// (`owner`). Its shortcut is told in the key binding's accelerator part
// ("access key;;Ctrl+A"), where screen readers read it; Qt 6.4 tells it in
// a form they take for a path of keys and never speak. An access key in
// the caption ("数据库操作(&F)") is told apart and left out of the name.
class MenuItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuItemAccessible(QWidget* owner, QAction* action);

    // The menu or menu bar that shows `action`, or nothing.
    static QWidget* ownerOf(QAction* action);

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType t) override;

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString& actionName) const override;

private:
    // "Alt+F" for the menu bar's "数据库操作(&F)", "F" for an entry of a menu.
    QString accessKey() const;
    QString shortcut() const;

    QPointer<QWidget> owner_;
    QPointer<QAction> action_;
};

} // namespace zembrel::accessibility
