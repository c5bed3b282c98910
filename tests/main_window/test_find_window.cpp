// The find window as a window of its own: owned by the main window, placed
// clear of the list and of the start of the text, remembering where the user
// moved it, and the found title always in view.
#include "main_window/find_window.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

using namespace zembrel;
using main_window::FindWindowPlace;

class TestFindWindow : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    // The seed record, then `count` records "记录<n>" with text "内容<n>".
    void makeFile(int count) {
        store::CreateRecordFile(path_);
        for (int n = 1; n <= count; ++n)
            store::AddRecord(path_, store::kTableName,
                             QStringLiteral("记录%1").arg(n).toStdString(),
                             QStringLiteral("内容%1").arg(n).toStdString());
    }
    QWidget* findWindow() const { return w_->findChild<QWidget*>("frmFind"); }
    QWidget* openFindWindow() {
        trigger("MNUCZ");
        QWidget* window = findWindow();
        if (window && !QTest::qWaitForWindowExposed(window))
            qWarning("the find window was not shown");
        return window;
    }
    static QRect onScreen(const QWidget* widget) {
        return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
    }

private slots:
    void init() { setUpWindowFixture(); }
    void cleanup() { tearDownWindowFixture(); }

    void ownedByTheMainWindow() {
        makeFile(1);
        QVERIFY(openWindow(true));
        QWidget* window = openFindWindow();
        QVERIFY(window);
        QCOMPARE(window->parentWidget(), w_.get());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowType(), Qt::Tool);
        // Closed with it.
        QPointer<QWidget> gone = window;
        w_.reset();
        QVERIFY(gone.isNull());
    }

    // At the top right of the text pane: not over the list, not over the
    // start of the text, not over the text's scroll bar.
    void placedClearOfListAndText_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised") << true;
        QTest::newRow("restored") << false;
    }
    void placedClearOfListAndText() {
        QFETCH(bool, maximised);
        makeFile(3);
        QVERIFY(openWindow(maximised));
        select(1);
        QWidget* window = openFindWindow();
        QVERIFY(window);
        const QRect frame = window->frameGeometry();
        const QRect pane = onScreen(text1());
        QVERIFY(!frame.intersects(onScreen(list())));
        // A pane with no room beside the start of the text: the window goes
        // to its bottom right.
        const int scrollBar = text1()->verticalScrollBar()->width();
        const bool roomy = pane.width() >= frame.width() + scrollBar + 8;
        QCOMPARE(roomy, maximised);
        if (roomy)
            QVERIFY(!frame.intersects(onScreen(text1()->verticalScrollBar())));
        const QRect start(text1()->viewport()->mapToGlobal(
                              text1()->cursorRect(QTextCursor(text1()->document())).topLeft()),
                          QSize(40, text1()->fontMetrics().height()));
        QVERIFY(!frame.intersects(start));
        if (roomy) {
            QVERIFY(frame.top() - pane.top() < 20 && frame.top() >= pane.top());
            QVERIFY2(pane.contains(frame.topRight()), "at the pane's top right");
            QVERIFY(pane.right() - scrollBar - frame.right() < 20);
        } else {
            QVERIFY(frame.left() >= pane.left());
            QVERIFY(pane.bottom() - frame.bottom() < 20 && frame.bottom() <= pane.bottom());
        }
    }

    // Where the user moved it, for the rest of the run.
    void remembersWhereItWasMoved() {
        makeFile(1);
        QVERIFY(openWindow(true));
        QWidget* window = openFindWindow();
        const QPoint placed = window->pos();
        window->close();
        QTRY_VERIFY(!findWindow());
        // Not moved: the same place again.
        window = openFindWindow();
        QCOMPARE(window->pos(), placed);
        const QPoint moved = placed - QPoint(150, -60);
        window->move(moved);
        window->close();
        QTRY_VERIFY(!findWindow());
        window = openFindWindow();
        QCOMPARE(window->pos(), moved);
        // Esc closes it; it comes back where it was moved.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!findWindow());
        QCOMPARE(openFindWindow()->pos(), moved);
    }

    // The keys of editing do their work in the query box, also after a
    // message of the search took the activation to the main window: the
    // focus comes back to the box, and Ctrl+A selects the query instead of
    // adding a record.
    void editingKeysInTheQueryBox_data() {
        QTest::addColumn<bool>("afterMessage");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");      // the box's text after the key
        QTest::addColumn<QString>("selected");  // its selection after the key
        QTest::addColumn<QString>("clipboard"); // the clipboard after the key
        for (const bool afterMessage : {false, true}) {
            const char* when = afterMessage ? "after \"not found\"" : "at once";
            const auto row = [&](const char* name, int key, const char* text, const char* selected,
                                 const char* clipboard) {
                QTest::addRow("%s, %s", name, when)
                    << afterMessage << key << QString::fromUtf8(text) << QString::fromUtf8(selected)
                    << QString::fromUtf8(clipboard);
            };
            // The query "无此词" typed, its last character selected; the
            // clipboard holds "剪贴".
            row("Ctrl+A", Qt::Key_A, "无此词", "无此词", "剪贴");
            row("Ctrl+C", Qt::Key_C, "无此词", "词", "词");
            row("Ctrl+X", Qt::Key_X, "无此", "", "词");
            row("Ctrl+V", Qt::Key_V, "无此剪贴", "", "剪贴");
            row("Ctrl+Z", Qt::Key_Z, "无此", "", "剪贴");
        }
    }
    void editingKeysInTheQueryBox() {
        QFETCH(bool, afterMessage);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, selected);
        QFETCH(QString, clipboard);
        makeFile(2);
        QVERIFY(openWindow());
        QWidget* window = openFindWindow();
        QVERIFY(window);
        auto* query = window->findChild<QPlainTextEdit*>("txtFind");
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        query->setFocus();
        // Typed: one step for Ctrl+Z to take back.
        query->setPlainText(QStringLiteral("无此"));
        query->moveCursor(QTextCursor::End);
        query->insertPlainText(QStringLiteral("词"));
        if (afterMessage) {
            // As the real box does when it closes: the main window is active.
            fakes_->messages.whileOpen = [this](const auto&) {
                w_->activateWindow();
                QApplication::setActiveWindow(w_.get());
                list()->setFocus();
            };
            QTest::keyClick(query, Qt::Key_Return);
            QTRY_COMPARE(fakes_->messages.shown.size(), 1);
            QCOMPARE(fakes_->messages.shown.back().text, QStringLiteral("找不到“无此词”"));
            QVERIFY(settle());
        }
        QTRY_COMPARE(QApplication::activeWindow(), window);
        QCOMPARE(QApplication::focusWidget(), query);
        QTextCursor cursor = query->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor);
        query->setTextCursor(cursor);
        QGuiApplication::clipboard()->setText(QStringLiteral("剪贴"));

        QTest::keyClick(query, static_cast<Qt::Key>(key), Qt::ControlModifier);
        QVERIFY(settle());
        QCOMPARE(query->toPlainText(), text);
        QCOMPARE(query->textCursor().selectedText(), selected);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // The main window stays in browse mode with its records.
        QVERIFY(!list()->isHidden());
        QVERIFY(text2()->isHidden());
        QCOMPARE(store::LoadTitles(path_, store::kTableName).size(), 3u);
    }

    // A found title far down the list is scrolled into view.
    void foundTitleInView() {
        makeFile(400);
        QVERIFY(openWindow(true));
        QWidget* window = openFindWindow();
        window->findChild<QPlainTextEdit*>("txtFind")->setPlainText(QStringLiteral("内容377"));
        window->findChild<QPushButton*>("cmdFindNext")->click();
        QTRY_COMPARE(listIndex(), 377);
        const QRect row = list()->visualRect(list()->model()->index(377, 0));
        QVERIFY(list()->viewport()->rect().contains(row));
        QVERIFY(!window->frameGeometry().intersects(
            QRect(list()->viewport()->mapToGlobal(row.topLeft()), row.size())));
    }

    void placeArithmetic_data() {
        QTest::addColumn<QRect>("pane");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("place");
        const QRect screen(0, 0, 1280, 1024);
        // Right edge 1279, scroll bar 16, gap 8: 1279 - 16 - 8 - 360 + 1.
        QTest::newRow("wide pane")
            << QRect(300, 100, 980, 800) << QSize(360, 150) << screen << QPoint(896, 108);
        QTest::newRow("narrow pane: bottom right, off the list")
            << QRect(1000, 100, 280, 800) << QSize(360, 150) << screen << QPoint(1000, 742);
        QTest::newRow("no room beside the start: bottom right")
            << QRect(800, 100, 480, 800) << QSize(360, 150) << screen << QPoint(896, 742);
        QTest::newRow("inside the screen")
            << QRect(300, 950, 1100, 74) << QSize(360, 150) << screen << QPoint(920, 874);
        QTest::newRow("no screen known")
            << QRect(0, 0, 500, 300) << QSize(100, 50) << QRect() << QPoint(376, 8);
    }
    void placeArithmetic() {
        QFETCH(QRect, pane);
        QFETCH(QSize, frame);
        QFETCH(QRect, screen);
        QFETCH(QPoint, place);
        QCOMPARE(FindWindowPlace(pane, 16, frame, screen), place);
    }
};

QTEST_MAIN(TestFindWindow)
#include "test_find_window.moc"
