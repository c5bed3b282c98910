// Shows the About or the Help window for a screenshot: show_dialog about [ticks]
// or show_dialog help [topic]. Platform services are fakes, so nothing is
// launched from it.
#include "dialogs/about_window.h"
#include "dialogs/dialogs.h"
#include "dialogs/help_window.h"
#include "fake_services.h"
#include "platform/fonts.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zembrel::platform::installFontSubstitutions();
    zembrel::testing::FakeServices fakes;
    const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("about");
    const int number = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (which == QLatin1String("help")) {
        auto* help = qobject_cast<zembrel::dialogs::HelpWindow*>(zembrel::dialogs::ShowHelp());
        if (number > 0)
            help->topicClick(number);
    } else {
        auto* about = qobject_cast<zembrel::dialogs::AboutWindow*>(zembrel::dialogs::ShowAbout());
        // Advance the scroll so that the credits are in view, then hold it.
        for (int tick = 0; tick < number; ++tick)
            about->tick();
        if (number > 0)
            about->findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    }
    return application.exec();
}
