#include "dialogs/dialogs.h"

#include "dialogs/frm_about.h"
#include "dialogs/help0.h"

#include <QPointer>

namespace zembrel::dialogs {

namespace {

QPointer<frmAbout> about;
QPointer<help0> help;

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
        about = new frmAbout;
        about->Form_Load();
    }
    bringToFront(about);
    return about;
}

QWidget* ShowHelp(const QList<AddedCommand>& added) {
    if (!isOpen(help))
        help = new help0(added);
    bringToFront(help);
    return help;
}

} // namespace zembrel::dialogs
