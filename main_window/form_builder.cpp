/*
 * Builds the main window's controls and menus in code and returns them as one FormControls, whose
 * pointers are filled in step by step. BuildForm creates the client widget first, then the
 * controls inside it, each with a start position given in twips. The toolbar comes from the
 * kButtons table, one row for each button. Tab order and the start focus follow once the controls
 * exist, and the menus come last. No signals are connected here, and a command's button and its
 * menu action are separate objects. PlaceRestored is a separate step that sizes and centres the
 * window; it measures the menu bar, so the menus must be built before it.
 */
#include "main_window/form_builder.h"

#include "accessibility/accessible_objects.h"
#include "accessibility/button_accessible.h"
#include "dialogs/accessible_role.h"
#include "dialogs/form_support.h"
#include "main_window/focus_ring.h"
#include "main_window/splitter_handle.h"
#include "main_window/text_pane.h"
#include "main_window/title_list.h"
#include "platform/twips.h"
#include "settings/display_settings.h"

#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QToolButton>

#include <limits>

namespace zembrel::main_window {

namespace {

using platform::twipsRect;
using platform::twipsToPixels;

// A multi-line box of the window, made as `Box` (a QPlainTextEdit).
template <typename Box = QPlainTextEdit>
Box* multiLineBox(QWidget* parent, const char* name, const QString& accessible) {
    auto* box = new Box(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(accessible);
    // The bar stays even when the text is short, so the width at which lines wrap does not change
    // as the text grows.
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves the focus on, so it types nothing in such a box; a box that needs tab characters
    // also gets a CtrlTabTypesTab.
    box->setTabChangesFocus(true);
    return box;
}

// Ctrl+Tab types a tab character into a multi-line box whose Tab moves the
// focus, as in a classic text box.
class CtrlTabTypesTab final : public QObject {
public:
    // The filter is a child of the box, so it is deleted with it and box_ cannot dangle.
    explicit CtrlTabTypesTab(QPlainTextEdit* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The modifiers must be Ctrl exactly: Ctrl+Shift+Tab, for one, goes on to the box
            // untouched.
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
                // insertPlainText changes even a read-only box, because that setting stops the
                // user's typing and not calls from code. The key is used up either way.
                if (!box_->isReadOnly())
                    box_->insertPlainText(QStringLiteral("\t"));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* box_;
};

QLabel* headerLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(caption);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setLineWidth(1);
    label->setAutoFillBackground(false);
    // For a plain frame WindowText colours the line as well as the caption, so both turn red.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    label->setPalette(palette);
    label->setFont(dialogs::formFont("楷体_GB2312", 13.8, {.bold = true}));
    return label;
}

struct ButtonDesign {
    // Which FormControls member receives the button; BuildForm assigns through it, so a new row
    // needs a member of its own.
    QToolButton* FormControls::*button;
    const char* name;
    // In twips from the inner left edge of the toolbar. The steps are 720 to 740 for buttons 732
    // wide, so neighbours about touch; the last ends at 7310 + 732 = 8042 of the toolbar's 8090.
    double left;
    const char* caption;
    const char* tooltip; // empty: none
    const char* picture;
};

// Left to right, as the toolbar shows them.
constexpr ButtonDesign kButtons[] = {
    {&FormControls::previousButton, "command2_0", 0, "上一个", "", "previous"},
    {&FormControls::nextButton, "Command1_0", 730, "下一个", "", "next"},
    {&FormControls::addButton, "command2_1", 1450, "增加", "增加记录", "add"},
    {&FormControls::deleteButton, "command2_2", 2180, "删除", "删除记录", "delete"},
    {&FormControls::saveButton, "command2_3", 2920, "保存", "保存记录", "save"},
    {&FormControls::cancelButton, "command2_9", 3650, "返回", "取消", "return"},
    {&FormControls::aboutButton, "command2_4", 4380, "关于", "关于本软件", "about"},
    {&FormControls::emailButton, "command2_5", 5110, "E-Mail", "给我写信", "email"},
    {&FormControls::homepageButton, "command2_6", 5840, "主页", "访问我的主页", "homepage"},
    {&FormControls::helpButton, "command2_7", 6580, "帮助", "帮助", "help"},
    {&FormControls::exitButton, "command2_8", 7310, "退出", "退出", "exit"},
};

QToolButton* toolbarButton(QFrame* toolbar, const ButtonDesign& design) {
    auto* button = new QToolButton(toolbar);
    // Its tooltip may only repeat its caption ("帮助").
    accessibility::ButtonAccessible::use(button);
    // The table holds its captions as UTF-8 bytes, unlike the object names, which are plain ASCII
    // and go through fromLatin1.
    const QString caption = QString::fromUtf8(design.caption);
    button->setObjectName(QString::fromLatin1(design.name));
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setToolTip(QString::fromUtf8(design.tooltip));
    // The picture name becomes a resource path: "add" gives ":/main_window/add.png".
    button->setIcon(QIcon(QStringLiteral(":/main_window/%1.png").arg(design.picture)));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Tab reaches the button, but a click leaves the focus where it was, for instance in the list
    // or the text.
    button->setFocusPolicy(Qt::TabFocus);
    // Places count from inside the frame line, so the toolbar's frame style and line width must be
    // set before its buttons are made.
    const QRect inside = toolbar->contentsRect();
    const QRect place = twipsRect(design.left, 0, 732, 732);
    button->setGeometry(place.translated(inside.topLeft()));
    return button;
}

// An entry of the window's own menus: Ctrl and `key`.
QAction* menuItem(QMenu* menu, const char* name, const char* caption, Qt::Key key) {
    // The qualified name is needed: inside this namespace plain menuItem finds this function alone
    // and hides the public one, which takes a QString and a QKeySequence.
    return main_window::menuItem(menu, name, QString::fromUtf8(caption),
                                 QKeySequence(Qt::CTRL | key));
}

// The design's caption "-" marks a separator; it is drawn as a line only (a
// separator with a text shows the text at its left end).
void separator(QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
}

// The order Tab moves in: as the screen shows the controls, the toolbar from
// left to right, then the list, the splitter and the text; in edit mode the
// splitter, the title box and the text box, one right after the other.
void setTabOrder(const FormControls& c) {
    // One chain serves both modes, since Tab passes over hidden and disabled controls. Each
    // pointer used here must already be set.
    QWidget* previous = c.previousButton;
    for (QWidget* next :
         {static_cast<QWidget*>(c.nextButton), static_cast<QWidget*>(c.addButton),
          static_cast<QWidget*>(c.deleteButton), static_cast<QWidget*>(c.saveButton),
          static_cast<QWidget*>(c.cancelButton), static_cast<QWidget*>(c.aboutButton),
          static_cast<QWidget*>(c.emailButton), static_cast<QWidget*>(c.homepageButton),
          static_cast<QWidget*>(c.helpButton), static_cast<QWidget*>(c.exitButton),
          static_cast<QWidget*>(c.titleList->view()), static_cast<QWidget*>(c.splitterHandle),
          static_cast<QWidget*>(c.textPane), static_cast<QWidget*>(c.titleBox),
          static_cast<QWidget*>(c.textBox)}) {
        // Each call puts `next` right behind `previous`, so the pairs have to be linked from first
        // to last.
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

// The letters must differ across both menus: Qt treats a key shared by two enabled actions of a
// window as ambiguous and triggers neither.
void buildMenus(QMenuBar* bar, FormControls& c) {
    c.recordsMenu = bar->addMenu(QStringLiteral("数据库操作(&F)"));
    c.recordsMenu->setObjectName(QStringLiteral("SJKCZ"));
    c.previousAction = menuItem(c.recordsMenu, "MNUSYT", "上一条记录", Qt::Key_U);
    c.nextAction = menuItem(c.recordsMenu, "MNUXYT", "下一条记录", Qt::Key_N);
    separator(c.recordsMenu, "MNUY1");
    c.addAction = menuItem(c.recordsMenu, "MNUZJ", "增加记录", Qt::Key_A);
    c.deleteAction = menuItem(c.recordsMenu, "MNUSC", "删除记录", Qt::Key_D);
    separator(c.recordsMenu, "MNUY2");
    c.saveAction = menuItem(c.recordsMenu, "MNUBC", "保存记录", Qt::Key_S);
    c.cancelAction = menuItem(c.recordsMenu, "MNUQX", "取消保存", Qt::Key_Q);
    separator(c.recordsMenu, "MNUY3");
    c.exitAction = menuItem(c.recordsMenu, "MNUEXIT", "退出", Qt::Key_E);
    // The window starts outside edit mode, with the title and text boxes hidden. BuildForm
    // disables the two matching buttons itself, as nothing here ties them to these actions.
    c.saveAction->setEnabled(false);
    c.cancelAction->setEnabled(false);

    c.helpMenu = bar->addMenu(QStringLiteral("帮助(&H)"));
    c.helpMenu->setObjectName(QStringLiteral("MNUHELP"));
    c.aboutAction = menuItem(c.helpMenu, "MNUABOUT", "关于", Qt::Key_B);
    separator(c.helpMenu, "MNUY4");
    c.emailAction = menuItem(c.helpMenu, "MNUXIE", "给我写信", Qt::Key_X);
    c.homepageAction = menuItem(c.helpMenu, "MNUFW", "访问作者主页", Qt::Key_F);
    separator(c.helpMenu, "MNUY6");
    c.helpAction = menuItem(c.helpMenu, "MNUBZHU", "帮助", Qt::Key_H);
}

} // namespace

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                  QAction* before) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    // With a null `before` the action goes to the end of the menu. The menu is its parent and
    // deletes it.
    menu->insertAction(before, action);
    return action;
}

// The pointers returned do not own the controls, which go with the window. A second call on the
// same window would replace the central widget and add both menus again.
FormControls BuildForm(QMainWindow* window) {
    accessibility::InstallAccessibleObjects();
    FormControls c;
    c.client = new QWidget(window);
    c.client->setObjectName(QStringLiteral("client"));
    window->setCentralWidget(c.client);
    QWidget* client = c.client;

    // splitterHandle is windowless: it lies beneath every other control.
    c.splitterHandle = new SplitterHandle(client);
    c.splitterHandle->setGeometry(twipsRect(0, 0, 150, 4785));

    c.titleHeader = headerLabel(client, "Label1", QStringLiteral("程序名称"));
    c.titleHeader->setGeometry(twipsRect(0, 780, 2112, 324));
    c.textHeader = headerLabel(client, "Label2",
                               QStringLiteral("程序释疑(软件设计：") +
                                   QString::fromUtf8(settings::AuthorName) + QStringLiteral(")"));
    c.textHeader->setGeometry(twipsRect(2400, 780, 4032, 324));

    c.textPane = multiLineBox<TextPane>(client, "Text1", QStringLiteral("附注"));
    c.textPane->setGeometry(twipsRect(2340, 1140, 4452, 3552));

    c.titleList = new TitleList(client);
    QListView* list = c.titleList->view();
    list->setAccessibleName(QStringLiteral("程序名称"));
    QPalette listPalette = list->palette();
    // Without a colour group, setColor sets the active, inactive and disabled colours alike, so
    // the titles keep their red when the window loses the focus.
    listPalette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    listPalette.setColor(QPalette::Text, QColor(0xC0, 0x00, 0x00));
    list->setPalette(listPalette);
    list->setGeometry(twipsRect(0, 1140, 3255, 3108));

    c.toolbar = new QFrame(client);
    c.toolbar->setObjectName(QStringLiteral("Picture2"));
    dialogs::SetAccessibleRole(c.toolbar, QAccessible::Pane);
    c.toolbar->setAccessibleName(QStringLiteral("工具栏"));
    c.toolbar->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.toolbar->setLineWidth(1);
    c.toolbar->setGeometry(twipsRect(0, 0, 8090, 775));
    for (const ButtonDesign& design : kButtons) {
        QToolButton* button = toolbarButton(c.toolbar, design);
        AddFocusRing(button);
        // This reads as c.*(design.button): the row "command2_1", for example, sets c.addButton.
        c.*design.button = button;
    }

    c.titleBox = new QLineEdit(client);
    c.titleBox->setObjectName(QStringLiteral("Text2"));
    // Not the list's name: screen readers tell the edit mode by it.
    c.titleBox->setAccessibleName(QStringLiteral("标题"));
    // A line edit stops at 32767 characters by default and cuts longer text without a word; a
    // longer title would lose its end just by being put here.
    c.titleBox->setMaxLength(std::numeric_limits<int>::max());
    // The box is as tall as the list it stands for: its line sits at the top,
    // as in a classic text box.
    c.titleBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c.titleBox->setGeometry(twipsRect(120, 4560, 1812, 372));
    // An explicit hide is needed, since child widgets otherwise appear together with their window.
    c.titleBox->hide();

    c.textBox = multiLineBox(client, "Text3", QStringLiteral("正文"));
    // No pointer is kept, because the box owns the filter.
    new CtrlTabTypesTab(c.textBox);
    c.textBox->setGeometry(twipsRect(2700, 4680, 2172, 372));
    c.textBox->hide();

    // A ring becomes a child of the parent its pane has at this moment. It follows later moves and
    // resizes, but not a change of parent.
    for (QWidget* pane : {static_cast<QWidget*>(list), static_cast<QWidget*>(c.textPane),
                          static_cast<QWidget*>(c.titleBox), static_cast<QWidget*>(c.textBox)})
        AddFocusRing(pane);

    c.splitterBar = new QWidget(client);
    c.splitterBar->setObjectName(QStringLiteral("picSplitter"));
    c.splitterBar->setAccessibleName(QStringLiteral("分隔条"));
    // A plain widget paints no background of its own, so without this the grey set below would not
    // show.
    c.splitterBar->setAutoFillBackground(true);
    QPalette grey = c.splitterBar->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    c.splitterBar->setPalette(grey);
    // The bar can be shown over other controls without taking the mouse from what lies beneath it.
    c.splitterBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    c.splitterBar->setGeometry(twipsRect(0, 1200, 72, 4800));
    c.splitterBar->hide();

    // New siblings stack above older ones, so the handle, made first, is at the bottom already;
    // this call holds it there whatever the order of creation above.
    c.splitterHandle->lower();

    c.saveButton->setEnabled(false);
    c.cancelButton->setEnabled(false);

    setTabOrder(c);
    // Arrow keys browse from the start.
    list->setFocus();
    buildMenus(window->menuBar(), c);
    return c;
}

void PlaceRestored(QMainWindow* window) {
    // A main window's size includes its menu bar, so the bar's height is added to keep the client
    // area at its full 8508 by 5724 twips, about 567 by 382 pixels at 15 twips to the pixel.
    const int menuHeight = window->menuBar()->sizeHint().height();
    const QSize client(twipsToPixels(8508), twipsToPixels(5724));
    window->resize(client.width(), client.height() + menuHeight);
    // The frame's size is known once the window exists on the screen.
    window->winId();
    if (const QScreen* screen = window->screen()) {
        // move() takes the frame's corner, so the whole frame is centred, title bar included, in
        // the part of the screen that task bars leave free. Without a screen the window keeps its
        // place.
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace zembrel::main_window
