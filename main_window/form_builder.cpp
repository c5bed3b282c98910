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
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    box->setTabChangesFocus(true);
    return box;
}

// Ctrl+Tab types a tab character into a multi-line box whose Tab moves the
// focus, as in a classic text box.
class CtrlTabTypesTab final : public QObject {
public:
    explicit CtrlTabTypesTab(QPlainTextEdit* box) : QObject(box), box_(box) {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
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
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    label->setPalette(palette);
    label->setFont(dialogs::formFont("楷体_GB2312", 13.8, {.bold = true}));
    return label;
}

struct ButtonDesign {
    const char* name;
    double left;
    const char* caption;
    const char* tooltip; // empty: none
    const char* picture;
};

// Left to right, as the toolbar shows them.
constexpr ButtonDesign kButtons[] = {
    {"command2_0", 0, "上一个", "", "previous"},
    {"Command1_0", 730, "下一个", "", "next"},
    {"command2_1", 1450, "增加", "增加记录", "add"},
    {"command2_2", 2180, "删除", "删除记录", "delete"},
    {"command2_3", 2920, "保存", "保存记录", "save"},
    {"command2_9", 3650, "返回", "取消", "return"},
    {"command2_4", 4380, "关于", "关于本软件", "about"},
    {"command2_5", 5110, "E-Mail", "给我写信", "email"},
    {"command2_6", 5840, "主页", "访问我的主页", "homepage"},
    {"command2_7", 6580, "帮助", "帮助", "help"},
    {"command2_8", 7310, "退出", "退出", "exit"},
};

QToolButton* toolbarButton(QFrame* toolbar, const ButtonDesign& design) {
    auto* button = new QToolButton(toolbar);
    // Its tooltip may only repeat its caption ("帮助").
    accessibility::ButtonAccessible::use(button);
    const QString caption = QString::fromUtf8(design.caption);
    button->setObjectName(QString::fromLatin1(design.name));
    button->setText(caption);
    button->setAccessibleName(caption);
    button->setToolTip(QString::fromUtf8(design.tooltip));
    button->setIcon(QIcon(QStringLiteral(":/main_window/%1.png").arg(design.picture)));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setFocusPolicy(Qt::TabFocus);
    const QRect inside = toolbar->contentsRect();
    const QRect place = twipsRect(design.left, 0, 732, 732);
    button->setGeometry(place.translated(inside.topLeft()));
    return button;
}

// An entry of the window's own menus: Ctrl and `key`.
QAction* menuItem(QMenu* menu, const char* name, const char* caption, Qt::Key key) {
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
    QWidget* previous = c.command2[0];
    for (QWidget* next :
         {static_cast<QWidget*>(c.Command1[0]), static_cast<QWidget*>(c.command2[1]),
          static_cast<QWidget*>(c.command2[2]), static_cast<QWidget*>(c.command2[3]),
          static_cast<QWidget*>(c.command2[9]), static_cast<QWidget*>(c.command2[4]),
          static_cast<QWidget*>(c.command2[5]), static_cast<QWidget*>(c.command2[6]),
          static_cast<QWidget*>(c.command2[7]), static_cast<QWidget*>(c.command2[8]),
          static_cast<QWidget*>(c.List1->view()), static_cast<QWidget*>(c.imgSplitter),
          static_cast<QWidget*>(c.Text1), static_cast<QWidget*>(c.Text2),
          static_cast<QWidget*>(c.Text3)}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void buildMenus(QMenuBar* bar, FormControls& c) {
    c.SJKCZ = bar->addMenu(QStringLiteral("数据库操作(&F)"));
    c.SJKCZ->setObjectName(QStringLiteral("SJKCZ"));
    c.MNUSYT = menuItem(c.SJKCZ, "MNUSYT", "上一条记录", Qt::Key_U);
    c.MNUXYT = menuItem(c.SJKCZ, "MNUXYT", "下一条记录", Qt::Key_N);
    separator(c.SJKCZ, "MNUY1");
    c.MNUZJ = menuItem(c.SJKCZ, "MNUZJ", "增加记录", Qt::Key_A);
    c.MNUSC = menuItem(c.SJKCZ, "MNUSC", "删除记录", Qt::Key_D);
    separator(c.SJKCZ, "MNUY2");
    c.MNUBC = menuItem(c.SJKCZ, "MNUBC", "保存记录", Qt::Key_S);
    c.MNUQX = menuItem(c.SJKCZ, "MNUQX", "取消保存", Qt::Key_Q);
    separator(c.SJKCZ, "MNUY3");
    c.MNUEXIT = menuItem(c.SJKCZ, "MNUEXIT", "退出", Qt::Key_E);
    c.MNUBC->setEnabled(false);
    c.MNUQX->setEnabled(false);

    c.MNUHELP = bar->addMenu(QStringLiteral("帮助(&H)"));
    c.MNUHELP->setObjectName(QStringLiteral("MNUHELP"));
    c.MNUABOUT = menuItem(c.MNUHELP, "MNUABOUT", "关于", Qt::Key_B);
    separator(c.MNUHELP, "MNUY4");
    c.MNUXIE = menuItem(c.MNUHELP, "MNUXIE", "给我写信", Qt::Key_X);
    c.MNUFW = menuItem(c.MNUHELP, "MNUFW", "访问作者主页", Qt::Key_F);
    separator(c.MNUHELP, "MNUY6");
    c.MNUBZHU = menuItem(c.MNUHELP, "MNUBZHU", "帮助", Qt::Key_H);
}

} // namespace

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& key,
                  QAction* before) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->insertAction(before, action);
    return action;
}

FormControls BuildForm(QMainWindow* window) {
    accessibility::InstallAccessibleObjects();
    FormControls c;
    c.client = new QWidget(window);
    c.client->setObjectName(QStringLiteral("client"));
    window->setCentralWidget(c.client);
    QWidget* client = c.client;

    // imgSplitter is windowless: it lies beneath every other control.
    c.imgSplitter = new SplitterHandle(client);
    c.imgSplitter->setGeometry(twipsRect(0, 0, 150, 4785));

    c.Label1 = headerLabel(client, "Label1", QStringLiteral("程序名称"));
    c.Label1->setGeometry(twipsRect(0, 780, 2112, 324));
    c.Label2 = headerLabel(client, "Label2",
                           QStringLiteral("程序释疑(软件设计：") +
                               QString::fromUtf8(settings::AuthorName) + QStringLiteral(")"));
    c.Label2->setGeometry(twipsRect(2400, 780, 4032, 324));

    c.Text1 = multiLineBox<TextPane>(client, "Text1", QStringLiteral("附注"));
    c.Text1->setGeometry(twipsRect(2340, 1140, 4452, 3552));

    c.List1 = new TitleList(client);
    QListView* list = c.List1->view();
    list->setAccessibleName(QStringLiteral("程序名称"));
    QPalette listPalette = list->palette();
    listPalette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    listPalette.setColor(QPalette::Text, QColor(0xC0, 0x00, 0x00));
    list->setPalette(listPalette);
    list->setGeometry(twipsRect(0, 1140, 3255, 3108));

    c.Picture2 = new QFrame(client);
    c.Picture2->setObjectName(QStringLiteral("Picture2"));
    dialogs::SetAccessibleRole(c.Picture2, QAccessible::Pane);
    c.Picture2->setAccessibleName(QStringLiteral("工具栏"));
    c.Picture2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    c.Picture2->setLineWidth(1);
    c.Picture2->setGeometry(twipsRect(0, 0, 8090, 775));
    for (const ButtonDesign& design : kButtons) {
        QToolButton* button = toolbarButton(c.Picture2, design);
        AddFocusRing(button);
        const QString name = button->objectName();
        if (name.startsWith(QStringLiteral("Command1_")))
            c.Command1[0] = button;
        else
            c.command2[static_cast<size_t>(name.mid(9).toInt())] = button;
    }

    c.Text2 = new QLineEdit(client);
    c.Text2->setObjectName(QStringLiteral("Text2"));
    // Not the list's name: screen readers tell the edit mode by it.
    c.Text2->setAccessibleName(QStringLiteral("标题"));
    c.Text2->setMaxLength(std::numeric_limits<int>::max());
    // The box is as tall as the list it stands for: its line sits at the top,
    // as in a classic text box.
    c.Text2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c.Text2->setGeometry(twipsRect(120, 4560, 1812, 372));
    c.Text2->hide();

    c.Text3 = multiLineBox(client, "Text3", QStringLiteral("正文"));
    new CtrlTabTypesTab(c.Text3);
    c.Text3->setGeometry(twipsRect(2700, 4680, 2172, 372));
    c.Text3->hide();

    for (QWidget* pane : {static_cast<QWidget*>(list), static_cast<QWidget*>(c.Text1),
                          static_cast<QWidget*>(c.Text2), static_cast<QWidget*>(c.Text3)})
        AddFocusRing(pane);

    c.picSplitter = new QWidget(client);
    c.picSplitter->setObjectName(QStringLiteral("picSplitter"));
    c.picSplitter->setAccessibleName(QStringLiteral("分隔条"));
    c.picSplitter->setAutoFillBackground(true);
    QPalette grey = c.picSplitter->palette();
    grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    c.picSplitter->setPalette(grey);
    c.picSplitter->setAttribute(Qt::WA_TransparentForMouseEvents);
    c.picSplitter->setGeometry(twipsRect(0, 1200, 72, 4800));
    c.picSplitter->hide();

    c.imgSplitter->lower();

    c.command2[3]->setEnabled(false);
    c.command2[9]->setEnabled(false);

    setTabOrder(c);
    // Arrow keys browse from the start.
    list->setFocus();
    buildMenus(window->menuBar(), c);
    return c;
}

void PlaceRestored(QMainWindow* window) {
    const int menuHeight = window->menuBar()->sizeHint().height();
    const QSize client(twipsToPixels(8508), twipsToPixels(5724));
    window->resize(client.width(), client.height() + menuHeight);
    // The frame's size is known once the window exists on the screen.
    window->winId();
    if (const QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

} // namespace zembrel::main_window
