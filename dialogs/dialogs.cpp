#include "dialogs/dialogs.h"

#include "dialogs/about_window.h"
#include "dialogs/help_window.h"

#include <QPointer>

namespace zembrel::dialogs {

namespace {

QPointer<AboutWindow> about;
QPointer<HelpWindow> help;

void bringToFront(QWidget* window) {
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// A window that was closed is hidden until its deletion comes round: it no
// longer counts as open.
template <typename Window> bool isOpen(const QPointer<Window>& window) {
    return window && !window->isHidden();
}

} // namespace

QWidget* ShowAbout() {
    if (!isOpen(about)) {
        about = new AboutWindow;
        about->load();
    }
    bringToFront(about);
    return about;
}

QWidget* ShowHelp(const QList<AddedCommand>& added) {
    if (!isOpen(help))
        help = new HelpWindow(added);
    bringToFront(help);
    return help;
}

} // namespace zembrel::dialogs
