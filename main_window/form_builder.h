#pragma once

// textPane is a TextPane: code that reaches it through these controls uses it as
// the plain text box it is.
#include "main_window/text_pane.h"

#include <array>

class QAction;
class QFrame;
class QKeySequence;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QPlainTextEdit;
class QString;
class QToolButton;
class QWidget;

namespace zembrel::main_window {

class SplitterHandle;
class TitleList;

// Every control of the main window, by its role. Their object names, which
// tests and screen readers meet, are the first design's ("List1", "Text1",
// "command2_3", "MNUZJ", ...): the table in README.md pairs the two.
struct FormControls {
    QWidget* client = nullptr; // the client area below the menu bar
    QWidget* splitterBar = nullptr;
    QPlainTextEdit* textBox = nullptr;
    QLineEdit* titleBox = nullptr;
    QFrame* toolbar = nullptr;
    TitleList* titleList = nullptr;
    TextPane* textPane = nullptr;
    SplitterHandle* splitterHandle = nullptr;
    QLabel* textHeader = nullptr;
    QLabel* titleHeader = nullptr;
    // The toolbar, left to right.
    QToolButton* previousButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* addButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* saveButton = nullptr;
    QToolButton* cancelButton = nullptr;
    QToolButton* aboutButton = nullptr;
    QToolButton* emailButton = nullptr;
    QToolButton* homepageButton = nullptr;
    QToolButton* helpButton = nullptr;
    QToolButton* exitButton = nullptr;

    QMenu* recordsMenu = nullptr;
    QAction* previousAction = nullptr;
    QAction* nextAction = nullptr;
    QAction* addAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* cancelAction = nullptr;
    QAction* exitAction = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* aboutAction = nullptr;
    QAction* emailAction = nullptr;
    QAction* homepageAction = nullptr;
    QAction* helpAction = nullptr;
};

// Builds the window's controls at their design places, in their initial state
// (browse mode, Save and Cancel off), with the tab order and the menus. Nothing
// is connected yet.
FormControls BuildForm(QMainWindow* window);

// Adds a menu entry named `name` before `before` (last when null), with `key`
// as its shortcut anywhere in the window. Every entry of the window's menus is
// made here, the commands' own included.
QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                  QAction* before = nullptr);

// The restored placement: a client area of 8508 x 5724 twips, centred on the
// screen.
void PlaceRestored(QMainWindow* window);

} // namespace zembrel::main_window
