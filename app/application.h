#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>

#include <exception>

class QTranslator;

namespace zembrel::store {
class StoreError;
}

namespace zembrel::app {

// The exit code of a program ended by an unhandled failure.
inline constexpr int kUnhandledErrorExitCode = 1;

// The message for a failure that no handler took: the engine's number and text
// for a store failure.
QString unhandledErrorText(const std::exception& error);

// The message for a failure of the library that reached the event loop once
// the window is up: told, and the program goes on.
QString libraryFailureText(const store::StoreError& error);

// Shows the failure in one message box and ends the program with
// kUnhandledErrorExitCode. Once one failure has been shown the program is
// ending: later ones (events already queued, or raised while the box is open)
// are not shown.
void reportUnhandledError(const std::exception& error);
// Lets the next failure be shown again (tests report many in one process).
void resetUnhandledErrorReport();

// Loads Qt's own Simplified Chinese translations (message box buttons, the
// text boxes' context menus and the like) and installs them, whatever the
// system's language: the program speaks Chinese throughout. Nothing when the
// translations are not installed. The application object owns the translator;
// deleting it uninstalls it.
QTranslator* installQtTranslations();
// The same for `locale`: the command line speaks the desktop's language.
QTranslator* installQtTranslations(const QLocale& locale);

// The program's application object. It takes the previous-instance flag as it
// is made, installs the font substitutions, Qt's Chinese translations and the
// program icon, and reports any failure that reaches the event loop: a
// failure of the library is told and the program goes on
// (libraryFailureText), any other ends it (reportUnhandledError).
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program icon, built into the program.
inline constexpr const char* kProgramIconPath = ":/app/zembrel.png";

} // namespace zembrel::app
