#pragma once

class QWidget;

namespace zembrel::platform {

// Tells screen readers the new accessible name of `widget` as the name itself.
// The toolkit's own name-change event carries, on Linux, the object in place
// of its new name, which a screen reader cannot speak; this one follows it, so
// that the change is heard. Nothing while no screen reader listens.
void TellNewName(QWidget* widget);

} // namespace zembrel::platform
