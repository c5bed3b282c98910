// Details of the main window a user meets on the way: how the menus draw their
// separators, where the title box shows its line, the whole of a long title,
// a tab typed into the text box, and Help's topic of the commands added to the
// menus.
#include "dialogs/help_logic.h"
#include "dialogs/help_window.h"
#include "main_window/title_list_model.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>

using namespace zembrel;

class TestWindowDetails : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // The seed record, then these records (text "<title>的内容").
    void makeFile(const QStringList& titles = {}) {
        store::CreateRecordFile(path_);
        for (const QString& title : titles)
            store::AddRecord(path_, store::kTableName, title.toStdString(),
                             (title + "的内容").toStdString());
    }

private slots:
    void init() { setUpWindowFixture(); }
    void cleanup() {
        QToolTip::hideText();
        tearDownWindowFixture();
    }

    // A separator is a line across the menu and nothing else: every row of
    // its place looks the same from one end of the line to the other.
    void separatorsAreLinesOnly() {
        makeFile();
        QVERIFY(openWindow());
        int separators = 0;
        for (QAction* entry : w_->menuBar()->actions()) {
            QMenu* menu = entry->menu();
            menu->popup(w_->mapToGlobal(QPoint(0, 0)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            const QImage drawn = menu->grab().toImage();
            for (QAction* item : menu->actions()) {
                if (!item->isSeparator())
                    continue;
                ++separators;
                QVERIFY2(item->text().isEmpty(), qPrintable(item->objectName()));
                // Inside the menu's frame and the style's margin at each end.
                const QRect place = menu->actionGeometry(item).adjusted(8, 0, -8, 0);
                QVERIFY(place.width() > 40);
                for (int y = place.top(); y <= place.bottom(); ++y)
                    for (int x = place.left(); x <= place.right(); ++x)
                        QVERIFY2(drawn.pixel(x, y) == drawn.pixel(place.center().x(), y),
                                 qPrintable(QStringLiteral("%1 at %2,%3")
                                                .arg(item->objectName())
                                                .arg(x)
                                                .arg(y)));
            }
            menu->hide();
        }
        QCOMPARE(separators, 6);
    }

    // The title box keeps the list's place and size in edit mode, with its
    // line at the top.
    void titleBoxShowsItsLineAtTheTop() {
        makeFile({"甲"});
        QVERIFY(openWindow(true));
        const QRect listPlace = list()->geometry();
        click("command2_1");
        QCOMPARE(text2()->geometry().topLeft(), listPlace.topLeft());
        const int line = text2()->fontMetrics().height();
        QVERIFY(text2()->height() > 5 * line);
        text2()->setText(QStringLiteral("标题 Title"));
        const QRect caret = text2()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY2(caret.top() < line, qPrintable(QString::number(caret.top())));
        QVERIFY(text2()->alignment() & Qt::AlignTop);
        // The line itself is drawn there: dark pixels only in the top rows.
        const QImage drawn = text2()->grab().toImage();
        int lowest = -1;
        for (int y = 0; y < drawn.height() - 4; ++y)
            for (int x = 4; x < drawn.width() - 4; ++x)
                if (qGray(drawn.pixel(x, y)) < 100)
                    lowest = y;
        QVERIFY2(lowest >= 0 && lowest < 2 * line, qPrintable(QString::number(lowest)));
    }

    // The whole title as the item's tooltip and, once, as its accessible
    // name, also where the list cuts it off.
    void longTitleShowsWhole() {
        const QString title = QString(60, QChar(u'长')) + QStringLiteral(" end");
        makeFile({QStringLiteral("短"), title});
        QVERIFY(openWindow());
        const QModelIndex row = list()->model()->index(2, 0);
        QVERIFY(list()->fontMetrics().horizontalAdvance(title) > list()->viewport()->width());
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), title);

        // The pointer resting on the row shows it.
        const QPoint at = list()->visualRect(row).center();
        QHelpEvent help(QEvent::ToolTip, at, list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list()->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), title);

        // A screen reader finds it on the list item, and hears it once: no
        // description repeats it.
        QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(list());
        QVERIFY(listAccess);
        QAccessibleInterface* item = nullptr;
        for (int i = 0; i < listAccess->childCount() && !item; ++i)
            if (QAccessibleInterface* child = listAccess->child(i);
                child && child->text(QAccessible::Name) == title)
                item = child;
        QVERIFY(item);
        QCOMPARE(item->text(QAccessible::Description), QString());
    }

    // A row that has not arrived from the reader yet has no tooltip, and
    // asking for one takes nothing in.
    void tooltipOfRowNotArrived() {
        main_window::TitleListModel model;
        // The first row is at hand; the reader never sends the others.
        model.setProgressive(3, 0, {{1, "一"}}, [](std::shared_ptr<main_window::TitleFeed>) {});
        QCOMPARE(model.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("一"));
        QVERIFY(!model.index(2).data(Qt::ToolTipRole).isValid());
        QVERIFY(!model.index(2).data(Qt::AccessibleDescriptionRole).isValid());
        QVERIFY(!model.isAvailable(2));
    }

    // Ctrl+Tab types a tab into the text box, for a new record and for an
    // edit in place; Tab still moves the focus on.
    void ctrlTabTypesTab_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("new record") << "command2_1";
        QTest::newRow("edit in place") << "MNUXG";
    }
    void ctrlTabTypesTab() {
        QFETCH(QString, command);
        makeFile({"甲"});
        QVERIFY(openWindow());
        select(1);
        if (command.startsWith(QLatin1String("command2")))
            click(qPrintable(command));
        else
            trigger(command);
        QVERIFY(!text3()->isHidden());
        text3()->setFocus();
        text3()->moveCursor(QTextCursor::End);
        const QString before = text3()->toPlainText();
        QTest::keyClick(text3(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(text3()->toPlainText(), before + QStringLiteral("\t"));
        QCOMPARE(QApplication::focusWidget(), text3());
        QTest::keyClick(text3(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != text3());
        QCOMPARE(text3()->toPlainText(), before + QStringLiteral("\t"));
    }

    // Help's sixth topic lists exactly the commands the menus hold beyond the
    // first design, in menu order, each with the shortcut it really has and
    // what it does; none that the menus lack.
    void helpListsTheMenusAddedCommands() {
        makeFile();
        QVERIFY(openWindow());
        const QStringList design = {"MNUSYT",  "MNUXYT",   "MNUZJ",  "MNUSC", "MNUBC",  "MNUQX",
                                    "MNUEXIT", "MNUABOUT", "MNUXIE", "MNUFW", "MNUBZHU"};
        QStringList inMenus;
        for (const QAction* top : w_->menuBar()->actions())
            for (const QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>())
                if (!item->isSeparator() && item->isVisible() &&
                    !design.contains(item->objectName()))
                    inMenus.append(item->text().remove(QLatin1Char('&')) + "|" +
                                   item->shortcut().toString(QKeySequence::PortableText));
        for (const char* expected : {"修改记录|Ctrl+R", "查找记录|Ctrl+K", "查找下一个|F3"})
            QVERIFY2(inMenus.contains(QString::fromUtf8(expected)), qPrintable(inMenus.join(' ')));

        trigger("MNUBZHU");
        QPointer<dialogs::HelpWindow> help;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<dialogs::HelpWindow*>(window);
                found && found->isVisible())
                help = found;
        QVERIFY(help);
        help->topicClick(6);
        const QString topic = help->findChild<QPlainTextEdit*>("Text1")->toPlainText();
        help->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // "N.caption（shortcut）：what it does" or "N.caption：what it does".
        const QRegularExpression line(QStringLiteral("^(\\d+)\\.(.+?)(?:（(.+)）)?：(.+)$"));
        QStringList listed;
        for (const QString& text : topic.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            if (!match.hasMatch())
                continue;
            QCOMPARE(match.captured(1).toInt(), listed.size() + 1);
            QCOMPARE(match.captured(4), dialogs::AddedCommandDescription(match.captured(2)));
            listed.append(match.captured(2) + "|" + match.captured(3));
        }
        QCOMPARE(listed, inMenus);
    }
};

QTEST_MAIN(TestWindowDetails)
#include "test_window_details.moc"
