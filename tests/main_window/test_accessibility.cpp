// What screen readers are told, on a temporary record file with platform
// fakes: the events of the title list's rows and of the caption (captured
// through the accessibility update handler), the one focus move into the edit
// mode, the roles of windows and panels, the keyboard on the splitter handle
// and on the find window's choices, and the contrast of the focus rings.
#include "dialogs/help_window.h"
#include "main_window/focus_ring.h"
#include "main_window/restore_command.h"
#include "main_window/title_feed.h"
#include "main_window/title_list.h"
#include "main_window/title_list_model.h"
#include "platform/twips.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <vector>

using namespace zembrel;

namespace {

const QString kSeed = QStringLiteral("关于本软件");
const std::string kTable = store::kTableName;

struct Told {
    QAccessible::Event type;
    QObject* object;
    int child;
    QString name;
};
std::vector<Told> told;

void listen(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    if (type != QAccessible::Focus && type != QAccessible::SelectionAdd &&
        type != QAccessible::SelectionRemove && type != QAccessible::NameChanged &&
        type != QAccessible::StateChanged)
        return;
    QAccessibleInterface* iface = event->accessibleInterface();
    told.push_back({type, event->object(), event->child(),
                    iface ? iface->text(QAccessible::Name) : QString()});
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}
double contrast(QColor a, QColor b) {
    double x = luminance(a);
    double y = luminance(b);
    if (x < y)
        std::swap(x, y);
    return (x + 0.05) / (y + 0.05);
}

enum class Action { NextStep, SameRow, Down, End, Click, TabIn, Save, EditSave, Delete, FindAgain };

} // namespace

Q_DECLARE_METATYPE(Action)

class TestAccessibility : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // The seed, then 甲 乙 丙 丁 (rows 0 to 4).
    void makeFile() {
        store::CreateRecordFile(path_);
        for (const char* title : {"甲", "乙", "丙", "丁"})
            store::AddRecord(path_, kTable, title, std::string(title) + "的内容");
    }
    QWidget* findWindow() const { return w_->findChild<QWidget*>("frmFind"); }
    template <typename T> T* inFind(const char* name) const {
        return findWindow()->findChild<T*>(QString::fromLatin1(name));
    }
    // Takes the events sent so far, the queued ones included.
    std::vector<Told> take() {
        QCoreApplication::processEvents();
        return std::exchange(told, {});
    }
    static std::vector<Told> of(const std::vector<Told>& events, QAccessible::Event type,
                                const QObject* object) {
        std::vector<Told> found;
        for (const Told& t : events)
            if (t.type == type && t.object == object)
                found.push_back(t);
        return found;
    }
    // The least contrast of the focus ring round the shown part of `widget`
    // (over its edge, or `outset` pixels outside it) against the same pixels
    // without the focus (given to `elsewhere`), and against the pixels beside
    // the ring outside and inside, measured on screenshots of its parent.
    struct Ring {
        double state = 1e9;
        double outside = 1e9;
        double inside = 1e9;
    };
    static Ring ring(QWidget* widget, QWidget* elsewhere, int outset = 0) {
        constexpr int m = 3;
        QWidget* parent = widget->parentWidget();
        const QRect drawn = widget->geometry().adjusted(-outset, -outset, outset, outset);
        const QRect area = drawn.adjusted(-m, -m, m, m);
        widget->setFocus();
        QCoreApplication::processEvents();
        const QImage on = parent->grab(area).toImage();
        elsewhere->setFocus();
        QCoreApplication::processEvents();
        const QImage off = parent->grab(area).toImage();
        Ring r;
        // The part of the ring the window shows (a pane may reach past it).
        const QRect shown = drawn & parent->rect();
        const int w = shown.width();
        const int h = shown.height();
        const int k = main_window::kFocusRingWidth;
        // A pixel of the ring, the pixel beside the ring outside and the
        // first one past the ring inside, in the ring's coordinates.
        const auto sample = [&](QPoint ringAt, QPoint outside, QPoint inside) {
            const QPoint shift = shown.topLeft() - area.topLeft();
            const QColor colour = on.pixelColor(ringAt + shift);
            r.state = std::min(r.state, contrast(colour, off.pixelColor(ringAt + shift)));
            r.outside = std::min(r.outside, contrast(colour, on.pixelColor(outside + shift)));
            r.inside = std::min(r.inside, contrast(colour, on.pixelColor(inside + shift)));
        };
        for (int i = 0; i < k; ++i) {
            for (int y = k + 2; y < h - k - 2; y += 3) {
                sample({i, y}, {-1, y}, {k, y});
                sample({w - 1 - i, y}, {w, y}, {w - 1 - k, y});
            }
            for (int x = k + 2; x < w - k - 2; x += 3) {
                sample({x, i}, {x, -1}, {x, k});
                sample({x, h - 1 - i}, {x, h}, {x, h - 1 - k});
            }
        }
        return r;
    }
    static void reportRing(const QString& name, const Ring& r) {
        qInfo("%s: focused against unfocused %.2f:1, outside %.2f:1, inside %.2f:1",
              qPrintable(name), r.state, r.outside, r.inside);
        QVERIFY2(r.state >= 3.0, qPrintable(QString::number(r.state)));
        QVERIFY2(r.outside >= 3.0, qPrintable(QString::number(r.outside)));
        QVERIFY2(r.inside >= 3.0, qPrintable(QString::number(r.inside)));
    }

private slots:
    // As a screen reader's bus does, turns the toolkit's accessibility on;
    // what it would hear goes to the handler.
    void initTestCase() {
        QPlatformAccessibility* platform =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
        QAccessible::installUpdateHandler(listen);
    }
    void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }
    void init() {
        setUpWindowFixture();
        told.clear();
    }
    void cleanup() { tearDownWindowFixture(); }

    void listTellsTheCurrentRow_data();
    void listTellsTheCurrentRow();
    void listIsSilentWithoutTheFocus();
    void rowsNotYetLoadedAreNamed();
    void captionChangeIsTold();
    void editModeTakesTheFocusOnce_data();
    void editModeTakesTheFocusOnce();
    void roles();
    void startsOnTheList();
    void editModeIsTold_data();
    void editModeIsTold();
    void hiddenListReportsNothing();
    void noDescriptionRepeatsTheName();
    void menuEntriesTellTheirShortcuts();
    void deleteQuestionNamesTheRecord();
    void helpTopicsAreAList();
    void backupsListIsNamedAndTold();
    void emptyTrashSaysSo();
    void findChoicesByKeyboard();
    void splitterByKeyboard();
    void focusRingsStandOut_data();
    void focusRingsStandOut();
    void backupsListRingStandsOut();
};

void TestAccessibility::listTellsTheCurrentRow_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("title");
    QTest::newRow("next step (a selection by code)") << Action::NextStep << 3 << "丙";
    QTest::newRow("previous step at the first row (the row stays)")
        << Action::SameRow << 0 << kSeed;
    QTest::newRow("Down") << Action::Down << 3 << "丙";
    QTest::newRow("End") << Action::End << 4 << "丁";
    QTest::newRow("click") << Action::Click << 1 << "甲";
    QTest::newRow("Tab into the list") << Action::TabIn << 2 << "乙";
    QTest::newRow("after adding (the first row)") << Action::Save << 0 << kSeed;
    QTest::newRow("after changing (the title is replaced in its row)")
        << Action::EditSave << 2 << "乙改";
    QTest::newRow("after deleting (the next title takes the row)") << Action::Delete << 2 << "丙";
    QTest::newRow("after a find (F3)") << Action::FindAgain << 4 << "丁";
}

void TestAccessibility::listTellsTheCurrentRow() {
    QFETCH(Action, action);
    QFETCH(int, row);
    QFETCH(QString, title);
    makeFile();
    QVERIFY(openWindow());
    if (action == Action::FindAgain) {
        // The search to repeat, made in the find window.
        trigger("MNUCZ");
        inFind<QPlainTextEdit>("txtFind")->setPlainText("丁");
        inFind<QPushButton>("cmdFindNext")->click();
        QVERIFY(settle());
        QCOMPARE(listIndex(), 4);
        findWindow()->close();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
    }
    // The list has the focus on row 2, whose accessible row is made by then.
    list()->setFocus();
    if (action == Action::SameRow)
        select(0);
    else
        select(2);
    take();

    switch (action) {
    case Action::NextStep:
        trigger("MNUXYT");
        break;
    case Action::SameRow:
        trigger("MNUSYT");
        break;
    case Action::Down:
        QTest::keyClick(list(), Qt::Key_Down);
        break;
    case Action::End:
        QTest::keyClick(list(), Qt::Key_End);
        break;
    case Action::Click:
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                          list()->visualRect(list()->model()->index(1, 0)).center());
        break;
    case Action::TabIn: {
        // From the toolbar's last button, as the screen orders them.
        auto* exit = find<QToolButton>("command2_8");
        exit->setFocus();
        take();
        QTest::keyClick(exit, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list());
        break;
    }
    case Action::Save:
        trigger("MNUZJ");
        text2()->setText("戊");
        text3()->setPlainText("戊的内容");
        take();
        trigger("MNUBC");
        break;
    case Action::EditSave:
        trigger("MNUXG");
        text2()->setText("乙改");
        take();
        trigger("MNUBC");
        break;
    case Action::Delete:
        trigger("MNUSC");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        break;
    case Action::FindAgain:
        trigger("MNUCZXYG");
        break;
    }
    QVERIFY(settle());
    const std::vector<Told> events = take();
    QCOMPARE(listIndex(), row);
    QCOMPARE(QApplication::focusWidget(), list());

    // The last focus event names the row; none names another.
    const std::vector<Told> focus = of(events, QAccessible::Focus, list());
    QVERIFY(!focus.empty());
    for (const Told& t : focus)
        if (t.child != -1)
            QCOMPARE(t.child, row);
    QCOMPARE(focus.back().child, row);
    QCOMPARE(focus.back().name, title);
    // The selection moves to the row (unless it was selected already).
    const std::vector<Told> added = of(events, QAccessible::SelectionAdd, list());
    if (action != Action::SameRow && action != Action::TabIn && action != Action::EditSave) {
        QCOMPARE(added.size(), size_t(1));
        QCOMPARE(added.front().child, row);
        QCOMPARE(added.front().name, title);
    }
}

void TestAccessibility::listIsSilentWithoutTheFocus() {
    makeFile();
    QVERIFY(openWindow());
    list()->setFocus();
    select(1);
    take();
    const auto silent = [this](const char* what) {
        const std::vector<Told> events = take();
        for (const Told& t : events)
            QVERIFY2(t.object != list() || t.type == QAccessible::NameChanged, what);
    };
    // The text pane has the focus.
    text1()->setFocus();
    take();
    trigger("MNUXYT");
    select(3);
    QTest::keyClick(text1(), Qt::Key_End);
    silent("text pane");
    // A toolbar button has it: deleting selects the next title.
    find<QToolButton>("command2_2")->setFocus();
    take();
    trigger("MNUSC");
    QCOMPARE(listIndex(), 3);
    silent("toolbar button");
    // The find window's query box has it.
    trigger("MNUCZ");
    inFind<QPlainTextEdit>("txtFind")->setFocus();
    take();
    inFind<QPlainTextEdit>("txtFind")->setPlainText("甲");
    inFind<QPushButton>("cmdFindNext")->click();
    QVERIFY(settle());
    QCOMPARE(listIndex(), 1);
    silent("find window");
}

// Painting never waits, so a row that has not arrived has no name yet; a row
// that becomes current is read by the click handler (as the window's reads its
// record) before its focus is told, so the screen reader hears its title.
void TestAccessibility::rowsNotYetLoadedAreNamed() {
    QWidget window;
    main_window::TitleList titles(&window);
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    titles.setProgressive(4, 0, {{1, "甲"}},
                          [released](std::shared_ptr<main_window::TitleFeed> feed) {
                              released.wait();
                              feed->push({{1, "甲"}, {2, "乙"}, {3, "丙"}, {4, "丁"}});
                              feed->finish();
                          });
    bool readAtClick = false;
    titles.setClickHandler([&] {
        go.set_value();
        readAtClick = titles.selectedEntry().has_value();
    });
    window.show();
    titles.view()->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    take();
    QVERIFY(!titles.model().isAvailable(3));
    QCOMPARE(titles.model().data(titles.model().index(3), Qt::AccessibleTextRole), QVariant());
    QTest::keyClick(titles.view(), Qt::Key_End);
    QVERIFY(readAtClick);
    const std::vector<Told> focus = of(take(), QAccessible::Focus, titles.view());
    QVERIFY(!focus.empty());
    QCOMPARE(focus.back().child, 3);
    QCOMPARE(focus.back().name, QStringLiteral("丁"));
}

void TestAccessibility::captionChangeIsTold() {
    makeFile();
    QVERIFY(openWindow());
    take();
    trigger("MNUXYT");
    std::vector<Told> events = take();
    std::vector<Told> names = of(events, QAccessible::NameChanged, w_.get());
    QCOMPARE(names.size(), size_t(1));
    QCOMPARE(names.front().name, QStringLiteral("Zembrel1.0--共有5条记录-这是第2条记录"));
    QCOMPARE(names.front().name, w_->windowTitle());
    // The same caption again tells nothing.
    trigger("MNUSYT");
    trigger("MNUSYT");
    take();
    trigger("MNUSYT");
    QVERIFY(of(take(), QAccessible::NameChanged, w_.get()).empty());
    // After a save: the new count and the first position.
    trigger("MNUZJ");
    text2()->setText("戊");
    text3()->setPlainText("戊的内容");
    take();
    trigger("MNUBC");
    names = of(take(), QAccessible::NameChanged, w_.get());
    QVERIFY(!names.empty());
    QCOMPARE(names.back().name, QStringLiteral("Zembrel1.0--共有6条记录-这是第1条记录"));
}

void TestAccessibility::editModeTakesTheFocusOnce_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("command");
    QTest::newRow("add, from the list") << "List1"
                                        << "MNUZJ";
    QTest::newRow("add, from its button") << "command2_1"
                                          << "command2_1";
    QTest::newRow("add, from the next button") << "Command1_0"
                                               << "MNUZJ";
    QTest::newRow("change, from the list") << "List1"
                                           << "MNUXG";
}

void TestAccessibility::editModeTakesTheFocusOnce() {
    QFETCH(QString, from);
    QFETCH(QString, command);
    makeFile();
    QVERIFY(openWindow());
    select(1);
    find<QWidget>(from)->setFocus();
    take();
    trigger(command);
    const std::vector<Told> events = take();
    QCOMPARE(QApplication::focusWidget(), text2());
    std::vector<Told> focus;
    for (const Told& t : events)
        if (t.type == QAccessible::Focus)
            focus.push_back(t);
    QCOMPARE(focus.size(), size_t(1));
    QCOMPARE(focus.front().object, text2());
}

void TestAccessibility::roles() {
    makeFile();
    QVERIFY(openWindow());
    const auto role = [](QObject* object) {
        return QAccessible::queryAccessibleInterface(object)->role();
    };
    QCOMPARE(role(find<QFrame>("Picture2")), QAccessible::Pane);
    QCOMPARE(role(find<QWidget>("imgSplitter")), QAccessible::Separator);
    QCOMPARE(role(list()), QAccessible::List);
    trigger("MNUCZ");
    QCOMPARE(role(findWindow()), QAccessible::Dialog);
    QCOMPARE(QAccessible::queryAccessibleInterface(findWindow())->text(QAccessible::Name),
             QStringLiteral("查找记录"));
    auto* help = new dialogs::HelpWindow;
    help->setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(role(help), QAccessible::Dialog);
    QCOMPARE(role(help->findChild<QFrame*>("Picture1")), QAccessible::Pane);
    // The focus ring is no accessible child of its pane.
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(text1());
    for (int i = 0; i < pane->childCount(); ++i)
        QVERIFY(pane->child(i)->object()->objectName() != QStringLiteral("focusRing"));
    delete help;
}

void TestAccessibility::startsOnTheList() {
    makeFile();
    QVERIFY(openWindow());
    QCOMPARE(QApplication::focusWidget(), list());
    QCOMPARE(w_->accessibleDescription(), QStringLiteral("浏览模式"));
}

void TestAccessibility::editModeIsTold_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("what");
    QTest::newRow("add") << "MNUZJ"
                         << "增加记录";
    QTest::newRow("change") << "MNUXG"
                            << "修改记录";
}

// The boxes are named apart from the list and described by what they hold,
// the window's description names the mode, and a save is told once the
// focus is back on the list.
void TestAccessibility::editModeIsTold() {
    QFETCH(QString, command);
    QFETCH(QString, what);
    makeFile();
    QVERIFY(openWindow());
    select(2);
    trigger(command);
    const auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    const auto description = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    QCOMPARE(QApplication::focusWidget(), text2());
    QCOMPARE(name(text2()), QStringLiteral("标题"));
    QCOMPARE(name(text3()), QStringLiteral("正文"));
    QVERIFY(name(text2()) != name(list()));
    QCOMPARE(description(text2()), what);
    QCOMPARE(description(text3()), what);
    QCOMPARE(w_->accessibleDescription(), QStringLiteral("编辑模式：") + what);
    if (command == "MNUZJ") {
        text2()->setText("戊");
        text3()->setPlainText("戊的内容");
    } else {
        text2()->setText("乙改");
    }
    QVERIFY(fakes_->screenReader.said.isEmpty());
    trigger("MNUBC");
    QCOMPARE(fakes_->screenReader.said, QStringList{"已保存"});
    QCOMPARE(QApplication::focusWidget(), list());
    QCOMPARE(w_->accessibleDescription(), QStringLiteral("浏览模式"));
    // Going back without saving says nothing.
    trigger(command);
    trigger("MNUQX");
    QCOMPARE(fakes_->screenReader.said.size(), 1);
}

// The list's rows: named by the title alone; the current one focused while
// the list has the focus, and neither focused nor showing while the list is
// hidden by the edit mode.
void TestAccessibility::hiddenListReportsNothing() {
    makeFile();
    QVERIFY(openWindow());
    list()->setFocus();
    select(2);
    QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(list());
    QCOMPARE(listAccess->childCount(), 5);
    QAccessibleInterface* row = listAccess->child(2);
    QCOMPARE(row->role(), QAccessible::ListItem);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("乙"));
    QCOMPARE(row->text(QAccessible::Description), QString());
    QVERIFY(row->state().focused && row->state().selected && !row->state().invisible);
    QCOMPARE(listAccess->focusChild(), row);
    QCOMPARE(listAccess->indexOfChild(row), 2);
    QCOMPARE(listAccess->tableInterface()->selectedRows(), QList<int>{2});
    QVERIFY(row->rect().isValid());
    trigger("MNUZJ");
    row = listAccess->child(2);
    QVERIFY(!row->state().focused);
    QVERIFY(row->state().invisible);
    QVERIFY(row->rect().isEmpty());
    QCOMPARE(listAccess->focusChild(), nullptr);
    // A row away from the focus is not focused either.
    trigger("MNUQX");
    QVERIFY(listAccess->child(2)->state().focused);
    QVERIFY(!listAccess->child(3)->state().focused);
    // A screen reader's choice of a row selects it as a click does.
    listAccess->child(3)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(settle());
    QCOMPARE(listIndex(), 3);
    QCOMPARE(text1()->toPlainText(), QStringLiteral("丙的内容"));
}

// Nothing in the window, the menus included, has a description that repeats
// its name (a screen reader would say it twice).
void TestAccessibility::noDescriptionRepeatsTheName() {
    makeFile();
    QVERIFY(openWindow());
    int seen = 0;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* object,
                                                               int depth) {
        if (!object || depth > 8)
            return;
        ++seen;
        const QString name = object->text(QAccessible::Name);
        const QString description = object->text(QAccessible::Description);
        QVERIFY2(description.isEmpty() || description != name, qPrintable(name));
        for (int i = 0; i < std::min(object->childCount(), 20); ++i)
            walk(object->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(w_.get()), 0);
    for (QMenu* menu : w_->findChildren<QMenu*>())
        walk(QAccessible::queryAccessibleInterface(menu), 0);
    QVERIFY(seen > 40);
    // The toolbar's 返回 keeps its tooltip, which says more than the caption.
    QCOMPARE(QAccessible::queryAccessibleInterface(find<QWidget>("command2_9"))
                 ->text(QAccessible::Description),
             QStringLiteral("取消"));
}

// Screen readers read a menu entry's shortcut as its accelerator (the last
// of "access key;path;accelerator"), and a menu's access key.
void TestAccessibility::menuEntriesTellTheirShortcuts() {
    makeFile();
    QVERIFY(openWindow());
    int entries = 0;
    for (QAction* top : w_->menuBar()->actions()) {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(top);
        QVERIFY(menu);
        QCOMPARE(menu->role(), QAccessible::MenuItem);
        QVERIFY(!menu->text(QAccessible::Name).contains(u'('));
        const QStringList keys = menu->actionInterface()->keyBindingsForAction(
            QAccessibleActionInterface::showMenuAction());
        QCOMPARE(keys.size(), 3);
        QVERIFY2(keys[0].startsWith(QStringLiteral("Alt+")), qPrintable(keys[0]));
        for (QAction* item : top->menu()->actions()) {
            if (item->shortcut().isEmpty())
                continue;
            QAccessibleInterface* entry = QAccessible::queryAccessibleInterface(item);
            QCOMPARE(entry->text(QAccessible::Name), item->text());
            QCOMPARE(entry->parent()->object(), top->menu());
            QCOMPARE(entry->actionInterface()->keyBindingsForAction(
                         QAccessibleActionInterface::pressAction()),
                     (QStringList{QString(), QString(),
                                  item->shortcut().toString(QKeySequence::NativeText)}));
            ++entries;
        }
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(w_->menuBar()->actions().first())
                 ->text(QAccessible::Name),
             QStringLiteral("数据库操作"));
    QVERIFY(entries >= 15);
}

void TestAccessibility::deleteQuestionNamesTheRecord() {
    makeFile();
    QVERIFY(openWindow());
    select(2);
    fakes_->messages.setNextAnswer(platform::MessageAnswer::No);
    trigger("MNUSC");
    QCOMPARE(fakes_->messages.shown.size(), 1);
    QCOMPARE(fakes_->messages.shown[0].text, QStringLiteral("确定要删除这条记录吗？"));
    QCOMPARE(fakes_->messages.shown[0].title, QStringLiteral("删除记录"));
    QCOMPARE(fakes_->messages.shown[0].subject, QStringLiteral("要删除的记录：“乙”"));
}

// Help's topics are the items of a list named by its heading; the shown one
// is selected, and told as such.
void TestAccessibility::helpTopicsAreAList() {
    dialogs::HelpWindow help;
    auto* topics = help.findChild<QWidget*>("lstTopics");
    QVERIFY(topics);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(topics);
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("帮助主题"));
    QCOMPARE(list->childCount(), 6);
    QAccessibleInterface* second = list->child(1);
    QCOMPARE(second->role(), QAccessible::ListItem);
    QCOMPARE(second->text(QAccessible::Name), QStringLiteral("2.软件用法"));
    QVERIFY(second->text(QAccessible::Description).isEmpty());
    QVERIFY(!second->state().selected && second->state().selectable);
    take();
    help.topicClick(2);
    QVERIFY(second->state().selected);
    QVERIFY(!of(take(), QAccessible::StateChanged, second->object()).empty());
    help.topicClick(3);
    QVERIFY(!second->state().selected && list->child(2)->state().selected);
}

// The backups list is named by its label, and tells its current backup
// (time and record count) when it takes the focus.
void TestAccessibility::backupsListIsNamedAndTold() {
    const std::vector<main_window::BackupListing> backups{
        {"/nowhere/a.mdb", QStringLiteral("2026-12-22 08:40:12"), 5},
        {"/nowhere/b.mdb", QStringLiteral("2026-12-21 08:40:12"), 4}};
    QTimer::singleShot(0, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("BackupList"));
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(object->text(QAccessible::Name), QStringLiteral("请选择要恢复的备份"));
        auto* label = dialog->findChild<QLabel*>();
        QCOMPARE(label->buddy(), list);
        dialog->findChild<QWidget*>(QStringLiteral("CancelButton"))->setFocus();
        take();
        list->setFocus();
        const std::vector<Told> focus = of(take(), QAccessible::Focus, list);
        QVERIFY(!focus.empty());
        QCOMPARE(focus.back().child, 0);
        QCOMPARE(focus.back().name, QStringLiteral("2026-12-22 08:40:12　5 条记录"));
        dialog->reject();
    });
    QVERIFY(!main_window::ChooseBackup(backups, nullptr));
}

void TestAccessibility::emptyTrashSaysSo() {
    makeFile();
    QVERIFY(openWindow());
    trigger("MNUHSZ");
    auto* trash = w_->findChild<QDialog*>("frmTrash");
    QVERIFY(trash);
    auto* empty = trash->findChild<QLabel*>("lblEmpty");
    QVERIFY(empty && empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("回收站是空的。"));
    QCOMPARE(QAccessible::queryAccessibleInterface(trash->findChild<QWidget*>("lstTrash"))
                 ->text(QAccessible::Description),
             QStringLiteral("回收站是空的。"));
    trash->close();
}

void TestAccessibility::findChoicesByKeyboard() {
    makeFile();
    QVERIFY(openWindow());
    trigger("MNUCZ");
    QWidget* window = findWindow();
    window->activateWindow();
    QTRY_VERIFY(window->isActiveWindow());
    auto* query = inFind<QPlainTextEdit>("txtFind");
    auto* titles = inFind<QRadioButton>("optWhere_0");
    auto* texts = inFind<QRadioButton>("optWhere_1");
    auto* both = inFind<QRadioButton>("optWhere_2");
    auto* button = inFind<QPushButton>("cmdFindNext");
    const auto tab = [](bool back = false) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);
        return QApplication::focusWidget();
    };
    // Tab lands on the checked choice, then leaves the group.
    query->setFocus();
    QCOMPARE(QApplication::focusWidget(), query);
    QCOMPARE(tab(), both);
    QCOMPARE(tab(), button);
    QCOMPARE(tab(true), both);
    // The arrows move and check.
    QTest::keyClick(both, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), texts);
    QVERIFY(texts->isChecked());
    QTest::keyClick(texts, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), titles);
    QVERIFY(titles->isChecked());
    // Round the group: from the first choice back to the last.
    QTest::keyClick(titles, Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), both);
    QVERIFY(both->isChecked());
    QTest::keyClick(both, Qt::Key_Down);
    QTest::keyClick(titles, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), texts);
    QVERIFY(texts->isChecked());
    QVERIFY(!titles->isChecked() && !both->isChecked());
    QCOMPARE(tab(), button);
    QCOMPARE(tab(true), texts);
    QCOMPARE(tab(true), query);
    // A click on a choice makes it the stop too.
    titles->click();
    query->setFocus();
    QCOMPARE(tab(), titles);
    // Each choice has its access key; screen readers read the bare caption.
    const QList<std::pair<QRadioButton*, Qt::Key>> keys{
        {texts, Qt::Key_M}, {both, Qt::Key_B}, {titles, Qt::Key_T}};
    for (const auto& [choice, key] : keys) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        // The key presses the choice as a click shown for a moment would.
        QTRY_VERIFY2(choice->isChecked(), qPrintable(choice->objectName()));
        QVERIFY(!QAccessible::queryAccessibleInterface(choice)
                     ->text(QAccessible::Name)
                     .contains(QLatin1Char('(')));
    }
    QCOMPARE(QAccessible::queryAccessibleInterface(both)->text(QAccessible::Name),
             QStringLiteral("程序名称和附注"));
}

void TestAccessibility::splitterByKeyboard() {
    makeFile();
    QVERIFY(openWindow(true));
    QWidget* handle = find<QWidget>("imgSplitter");
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), handle);
    const int listWidth = list()->width();
    const int step = platform::twipsToPixels(150);
    QTest::keyClick(handle, Qt::Key_Right);
    QCOMPARE(list()->width(), listWidth + step);
    QCOMPARE(handle->x(), list()->width());
    QTest::keyClick(handle, Qt::Key_Left);
    QCOMPARE(list()->width(), listWidth);
    // A drag by the same step ends where the key did.
    QTest::keyClick(handle, Qt::Key_Right);
    const QRect byKey = text1()->geometry();
    QTest::keyClick(handle, Qt::Key_Left);
    QWindow* window = w_->windowHandle();
    // The drag bar goes where the pointer is: a press at the handle's edge.
    const QPoint gap = handle->mapTo(w_.get(), QPoint(0, 20));
    QTest::mousePress(window, Qt::LeftButton, {}, gap);
    QTest::mouseMove(window, gap + QPoint(step, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, gap + QPoint(step, 0));
    QCOMPARE(text1()->geometry(), byKey);
    // The layout's rules hold: a split left of 2000 twips goes to 3000.
    handle->setFocus();
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(handle, Qt::Key_Left);
    QVERIFY(platform::pixelsToTwips(list()->width()) >= 2000);
    // The focused handle shows the focus colour in the gap.
    const QImage shown = handle->grab().toImage();
    QCOMPARE(shown.pixelColor(1, 10), main_window::kFocusRingColour);
}

void TestAccessibility::focusRingsStandOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outset");
    QTest::newRow("title list") << "List1" << 0;
    QTest::newRow("text pane") << "Text1" << 0;
    QTest::newRow("title box") << "Text2" << 0;
    QTest::newRow("text box") << "Text3" << 0;
    QTest::newRow("toolbar button") << "command2_1" << 0;
    QTest::newRow("toolbar button beside another") << "Command1_0" << 0;
    QTest::newRow("find box") << "txtFind" << 0;
    QTest::newRow("find button, the default") << "cmdFindNext" << 0;
    QTest::newRow("find choice") << "optWhere_2" << 3;
    QTest::newRow("Help topic") << "Label4" << 3;
}

void TestAccessibility::focusRingsStandOut() {
    QFETCH(QString, name);
    QFETCH(int, outset);
    makeFile();
    QVERIFY(openWindow());
    select(1);
    if (name == "Label4") {
        dialogs::HelpWindow help;
        help.show();
        help.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&help));
        auto* topic = help.findChild<QWidget*>(name);
        return reportRing(name, ring(topic, help.findChild<QWidget*>("Text1"), outset));
    }
    QWidget* widget = nullptr;
    QWidget* elsewhere = nullptr;
    if (name == "Text2" || name == "Text3") {
        trigger("MNUZJ");
        widget = find<QWidget>(name);
        elsewhere = name == "Text2" ? static_cast<QWidget*>(text3()) : text2();
    } else if (name == "txtFind" || name == "cmdFindNext" || name == "optWhere_2") {
        trigger("MNUCZ");
        findWindow()->activateWindow();
        QTRY_VERIFY(findWindow()->isActiveWindow());
        widget = inFind<QWidget>(name.toLatin1().constData());
        elsewhere = inFind<QWidget>(name == "txtFind" ? "cmdFindNext" : "txtFind");
    } else {
        widget = find<QWidget>(name);
        elsewhere = name == "List1" ? static_cast<QWidget*>(text1()) : list();
    }
    reportRing(name, ring(widget, elsewhere, outset));
}

// The backups list, in its window while it is open.
void TestAccessibility::backupsListRingStandsOut() {
    const std::vector<main_window::BackupListing> backups{
        {"/nowhere/a.mdb", QStringLiteral("2026-12-22 08:40:12"), 5},
        {"/nowhere/b.mdb", QStringLiteral("2026-12-21 08:40:12"), 4}};
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("BackupList"));
        QVERIFY(list);
        reportRing(QStringLiteral("backups list"),
                   ring(list, dialog->findChild<QWidget*>(QStringLiteral("CancelButton"))));
        dialog->reject();
    });
    QVERIFY(!main_window::ChooseBackup(backups, nullptr));
}

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
