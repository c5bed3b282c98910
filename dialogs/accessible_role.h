#pragma once

#include <QAccessible>

class QWidget;

namespace zembrel::dialogs {

// Gives `widget` the accessible role screen readers should see, where the
// toolkit's guess is wrong: a plain top-level widget shows as a filler and a
// QFrame as a frame (the role of top-level windows). Drops any accessible
// object made for the widget so far, so call it while building the widget.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

} // namespace zembrel::dialogs
