#include "app/application.h"

#include "accessibility/accessible_objects.h"

#include "main_window/recovery.h"
#include "main_window/store_messages.h"
#include "platform/fonts.h"
#include "platform/services.h"
#include "store/store_error.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zembrel::app {

QString unhandledErrorText(const std::exception& error) {
    QString first;
    if (const auto* engine = dynamic_cast<const store::StoreError*>(&error))
        first = main_window::EngineErrorLine(*engine);
    else
        first = QStringLiteral("程序错误：%1").arg(QString::fromUtf8(error.what()));
    return first + QStringLiteral("\n程序将结束。");
}

namespace {
bool reported = false;
} // namespace

void reportUnhandledError(const std::exception& error) {
    if (reported)
        return;
    reported = true;
    main_window::KeepUnsavedText();
    platform::services().messages->show(unhandledErrorText(error),
                                        platform::MessageStyle::Exclamation);
    platform::services().process->endProcess(kUnhandledErrorExitCode);
}

void resetUnhandledErrorReport() {
    reported = false;
}

QTranslator* installQtTranslations() {
    return installQtTranslations(
        QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
}

QTranslator* installQtTranslations(const QLocale& locale) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    // The toolkit's own folder, else the copy built into a program that ships
    // without one (the Windows build).
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QStringLiteral(":/qt-translations"))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // The real services stand before any window needs them.
    platform::services();
    // Before any window: what screen readers see of its boxes and menus.
    accessibility::InstallAccessibleObjects();
    platform::installFontSubstitutions();
    installQtTranslations();
    setWindowIcon(QIcon(QString::fromLatin1(kProgramIconPath)));
}

QString libraryFailureText(const store::StoreError& error) {
    return main_window::EngineErrorLine(error) + QStringLiteral("\n这个命令没有完成。");
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const store::StoreError& error) {
        // The window's commands tell their library's failures themselves;
        // one that gets here is told too, and the program goes on.
        platform::services().messages->show(libraryFailureText(error),
                                            platform::MessageStyle::Exclamation);
        return true;
    } catch (const std::exception& error) {
        reportUnhandledError(error);
        return true;
    }
}

} // namespace zembrel::app
