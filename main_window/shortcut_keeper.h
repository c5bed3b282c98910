#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAction;

namespace zembrel::main_window {

// Text boxes claim keys such as Ctrl+A, Ctrl+X and Ctrl+H for editing. Watching
// a box, this gives such a key back to the menu while an enabled menu item has
// it as its shortcut, so that the item runs instead; a disabled item's key is
// left to the box. The keys of editing itself (select all, copy, paste, cut,
// undo) stay with a box that can be typed in: there they do what they do in
// any text box, and the menu's items for them run from everywhere else.
class ShortcutKeeper final : public QObject {
    Q_OBJECT

public:
    ShortcutKeeper(const QList<QAction*>& actions, QObject* parent);

    void watch(QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QPointer<QAction>> actions_;
};

} // namespace zembrel::main_window
