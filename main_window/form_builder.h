#pragma once

// Text1 is a TextPane: code that reaches it through these controls uses it as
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

// Every control of the main window, named as the window names them. Toolbar
// buttons of the control arrays carry their index in the object name:
// "command2_3", "Command1_0".
struct FormControls {
    QWidget* client = nullptr; // the client area below the menu bar
    QWidget* picSplitter = nullptr;
    QPlainTextEdit* Text3 = nullptr;
    QLineEdit* Text2 = nullptr;
    QFrame* Picture2 = nullptr;
    TitleList* List1 = nullptr;
    TextPane* Text1 = nullptr;
    SplitterHandle* imgSplitter = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label1 = nullptr;
    std::array<QToolButton*, 10> command2{};
    std::array<QToolButton*, 1> Command1{};

    QMenu* SJKCZ = nullptr;
    QAction* MNUSYT = nullptr;
    QAction* MNUXYT = nullptr;
    QAction* MNUZJ = nullptr;
    QAction* MNUSC = nullptr;
    QAction* MNUBC = nullptr;
    QAction* MNUQX = nullptr;
    QAction* MNUEXIT = nullptr;
    QMenu* MNUHELP = nullptr;
    QAction* MNUABOUT = nullptr;
    QAction* MNUXIE = nullptr;
    QAction* MNUFW = nullptr;
    QAction* MNUBZHU = nullptr;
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
