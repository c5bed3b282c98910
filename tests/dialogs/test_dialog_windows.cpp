// The About and Help windows as the user meets them: single instances, the
// scroll, the links, the keys, the topics and the tiled background.
#include "dialogs/about_window.h"
#include "dialogs/dialogs.h"
#include "dialogs/help_logic.h"
#include "dialogs/help_window.h"
#include "fake_services.h"
#include "platform/fonts.h"
#include "platform/twips.h"
#include "settings/display_settings.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer allocator's count (its header ships with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zembrel::dialogs;
using zembrel::testing::FakeServices;

namespace {

// Decodes a narrow literal as UTF-8, whatever the system's locale, for the expected titles and
// messages that hold Chinese text.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// The cast gives null if ShowAbout returns null or another kind of window. aboutLoads checks for
// that; the other tests use the pointer directly.
AboutWindow* showAbout() {
    return qobject_cast<AboutWindow*>(ShowAbout());
}
HelpWindow* showHelp() {
    return qobject_cast<HelpWindow*>(ShowHelp());
}

// Lets a closed window's deletion happen.
void flushDeletes() {
    // A plain processEvents may leave deletions requested with deleteLater pending, so they are
    // sent explicitly. The null receiver means the deletions of all objects, not just one window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Counts clearly red pixels. Dark red (128, 0, 0) passes, while white or grey fails because green
// and blue must both stay below 60.
int countRed(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            count += c.red() > 100 && c.green() < 60 && c.blue() < 60;
        }
    return count;
}

QImage picture2Surface(QWidget* about) {
    // grab renders the widget into an image of its own, so the result does not depend on what else
    // covers the screen.
    return about->findChild<QWidget*>(QStringLiteral("Picture2"))->grab().toImage();
}

// Bytes the heap hands out at present.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    // Under the address sanitizer its own allocator serves the heap, so its counter is read
    // instead of glibc's.
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts bytes in allocated blocks only. Freed memory that glibc keeps for reuse
    // therefore does not look like growth.
    return mallinfo2().uordblks;
#endif
}

// Brings a text to the line breaks that the widgets hold: "a\r\nb" becomes "a\nb". It works on a
// copy because replace changes the string in place.
QString shown(const QString& text) {
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// Each test installs its own FakeServices before it opens a window through the public entry
// points, then drives the window with direct ticks, clicks or keys. The windows are single
// instances shared by the whole process, so cleanup has to close them between tests. Tests that
// expect a window to go hold it in a QPointer and call flushDeletes before they look, since
// closing alone does not yet delete it.
class TestDialogWindows : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row, also after a failed one. Without
    // it the next ShowAbout would return the window left open, with its scroll already moved.
    void cleanup() {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
        flushDeletes();
    }

    void aboutLoads() {
        FakeServices fakes;
        AboutWindow* about = showAbout();
        // A failed QVERIFY returns from the test, so the lines below never touch a null window.
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->windowTitle(), u8("关于Zembrel"));
        QCOMPARE(about->parentWidget(), nullptr);
        QVERIFY(!about->isModal());
        QCOMPARE(about->size(), QSize(414, 250));
        QVERIFY(about->findChild<QLabel*>(QStringLiteral("Image1"))->isVisible());
        auto* timer = about->findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 75);

        // The scroll starts just below the visible area.
        const ScrollMeasures m = about->scrollMeasures();
        QVERIFY(m.scaleHeight > 1900 && m.scaleHeight < 2124);
        // The timer is already active, but it can fire only from an event loop. The test runs none
        // up to here, so no tick has moved the scroll yet.
        QCOMPARE(about->scrollPlace(), ScrollStart(m));
        auto* label3 = about->findChild<QLabel*>(QStringLiteral("label3"));
        auto* label4 = about->findChild<QLabel*>(QStringLiteral("Label4"));
        // The measures are in twips and the widget in pixels. The credits' top edge sits exactly
        // at the height of the visible area, so nothing of them shows at first.
        QCOMPARE(label3->y(), zembrel::platform::twipsToPixels(m.scaleHeight));
        QCOMPARE(label3->text(), shown(CreditsText()));
        QCOMPARE(label4->text(), shown(AnnouncementText()));
        // The announcement takes the size of its text.
        QVERIFY(label4->height() > 200 && label4->width() > 150);

        // The product name is drawn in dark red into toolbar, which names it.
        QVERIFY(countRed(picture2Surface(about)) > 20);
        QCOMPARE(about->findChild<QWidget*>(QStringLiteral("Picture2"))->accessibleName(),
                 QStringLiteral("Zembrel"));
    }

    // Calls tick by hand instead of waiting for the timer, which keeps the number of steps exact.
    // With a cycle of 5 and a top of 2000, ticks 1 to 4 would give 1980 to 1920, and the fifth
    // would return to 2000.
    void aboutScrollLoops() {
        FakeServices fakes;
        AboutWindow* about = showAbout();
        const ScrollMeasures m = about->scrollMeasures();
        const ScrollPlace start = about->scrollPlace();
        auto* label4 = about->findChild<QLabel*>(QStringLiteral("Label4"));
        const int cycle = ScrollCycleTicks(m);
        for (int tick = 1; tick < cycle; ++tick) {
            about->tick();
            // Compared with the start rather than with the previous place, so a small error cannot
            // pass unnoticed by adding up over the cycle.
            QCOMPARE(about->scrollPlace().label4Top, start.label4Top - 20 * tick);
        }
        // The label itself must have followed the computed place, not only the numbers.
        QCOMPARE(label4->y(), zembrel::platform::twipsToPixels(start.label4Top - 20 * (cycle - 1)));
        // One tick before the wrap the announcement's bottom edge is still below the top of the
        // area, so the loop does not restart too late.
        QVERIFY(about->scrollPlace().label4Top + m.label4Height > 0);
        about->tick();
        QCOMPARE(about->scrollPlace(), start);
    }

    void aboutIsSingle() {
        FakeServices fakes;
        AboutWindow* about = showAbout();
        for (int tick = 0; tick < 5; ++tick)
            about->tick();
        // Five ticks move the scroll off its start; otherwise a window that had been loaded again
        // would look the same as one left alone.
        const ScrollPlace moved = about->scrollPlace();
        QCOMPARE(showAbout(), about);
        QCOMPARE(about->scrollPlace(), moved); // not loaded again
        // The list of top-level windows includes hidden ones, so a second About window would be
        // counted even if it were never shown.
        int abouts = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            abouts += qobject_cast<AboutWindow*>(window) != nullptr;
        QCOMPARE(abouts, 1);
    }

    void aboutReopensAfresh_data() {
        QTest::addColumn<bool>("deletedFirst");
        QTest::newRow("after the closed window is gone") << true;
        // Here the closed window still exists with its deletion pending, and ShowAbout must not
        // hand it out again.
        QTest::newRow("at once after closing") << false;
    }
    void aboutReopensAfresh() {
        QFETCH(bool, deletedFirst);
        FakeServices fakes;
        QPointer<AboutWindow> first = showAbout();
        for (int tick = 0; tick < 7; ++tick)
            first->tick();
        // Makes sure that the first window really has moved; without this the check of the second
        // window's place would prove little.
        QVERIFY(first->scrollPlace() != ScrollStart(first->scrollMeasures()));
        first->close();
        if (deletedFirst) {
            flushDeletes();
            QVERIFY(first.isNull());
        }
        AboutWindow* second = showAbout();
        // In the first row the pointer is already null, so this only shows that a window was
        // returned. In the second row it tells the new window from the one still waiting for
        // deletion.
        QVERIFY(second != first);
        QVERIFY(second->isVisible());
        QCOMPARE(second->scrollPlace(), ScrollStart(second->scrollMeasures()));
        QVERIFY(countRed(picture2Surface(second)) > 20);
        flushDeletes();
        QVERIFY(first.isNull());
    }

    void aboutLinks() {
        FakeServices fakes;
        AboutWindow* about = showAbout();
        QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("Label1")), Qt::LeftButton);
        QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("Label2")), Qt::LeftButton);
        // The fake desktop records what it is asked to open, so this checks the exact targets and
        // their order without starting a mail program or browser.
        QCOMPARE(fakes.desktop.opened,
                 (QStringList{QStringLiteral("MailTo:linxiaozhou@zembrel.example"),
                              QStringLiteral("Http:\\\\www.zembrel.example")}));
        // Each backslash is doubled in the source, so the prefix is five characters of "Http:" and
        // two backslashes, seven in all.
        QCOMPARE(fakes.desktop.opened[1].left(7), QStringLiteral("Http:\\\\"));
        QVERIFY(!about->findChild<QLabel*>(QStringLiteral("Label1"))->accessibleName().isEmpty());
        QVERIFY(!about->findChild<QLabel*>(QStringLiteral("Label2"))->accessibleName().isEmpty());
    }

    // In each row exactly one of closes and sysInfo is true. Key and modifiers travel as plain int
    // and are cast back to their Qt types when the key is sent.
    void aboutKeys_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("sysInfo");
        QTest::newRow("Enter on OK") << "cmdOK" << int(Qt::Key_Return) << 0 << true << false;
        QTest::newRow("Esc on OK") << "cmdOK" << int(Qt::Key_Escape) << 0 << true << false;
        QTest::newRow("Esc on the system information button")
            << "cmdSysInfo" << int(Qt::Key_Escape) << 0 << true << false;
        QTest::newRow("Enter on the system information button")
            << "cmdSysInfo" << int(Qt::Key_Return) << 0 << false << true;
        QTest::newRow("Alt+S") << "cmdOK" << int(Qt::Key_S) << int(Qt::AltModifier) << false
                               << true;
    }
    void aboutKeys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        QFETCH(bool, sysInfo);
        FakeServices fakes; // an empty registry: the tool is not found
        QPointer<AboutWindow> about = showAbout();
        QApplication::setActiveWindow(about);
        // Keyboard focus takes effect only in the active window, so the test waits for activation
        // before it gives the button the focus.
        QVERIFY(QTest::qWaitForWindowActive(about));
        auto* button = about->findChild<QPushButton*>(focus);
        button->setFocus();
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Without this a window that the key has closed would still exist, and the null check
        // below would fail.
        flushDeletes();
        QCOMPARE(about.isNull(), closes);
        // An access key clicks its button after a short animation.
        if (sysInfo)
            QTRY_COMPARE(fakes.messages.shown.size(), 1);
        else
            QCOMPARE(fakes.messages.shown.size(), 0);
        // Indexing is valid here because the comparison above has already returned from the test
        // if no message arrived.
        if (sysInfo)
            QCOMPARE(fakes.messages.shown[0].text, u8("此时系统信息无效"));
    }

    // What an About window holds goes when it closes: a hundred openings,
    // each shown and painted, hold no more than the first one did.
    void aboutHoldsNothingOnceClosed() {
        FakeServices fakes;
        const qsizetype widgetsBefore = QApplication::allWidgets().size();
        // A failed QVERIFY in here leaves only the lambda: the test is marked as failed, yet the
        // remaining openings still run.
        const auto openAndClose = [] {
            QPointer<AboutWindow> about = showAbout();
            about->tick();
            // Forces a full paint, so that memory taken while drawing is part of the measurement.
            about->grab();
            about->close();
            flushDeletes();
            QVERIFY(about.isNull());
        };
        openAndClose();
        // The baseline is taken after one opening, because fonts, caches and other data that are
        // set up once and kept would otherwise count as growth.
        const std::size_t afterFirst = heapInUse();
        for (int opening = 2; opening <= 100; ++opening)
            openAndClose();
        const std::size_t afterHundred = heapInUse();
        // Signed, because the heap may also shrink: subtracting the unsigned sizes directly would
        // turn a small drop into a huge number.
        const qint64 grown = qint64(afterHundred) - qint64(afterFirst);
        qInfo("heap after the first opening %zu bytes, after the 100th %zu (%+lld; limit +1 MiB)",
              afterFirst, afterHundred, static_cast<long long>(grown));
        QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
        // The limit is spread over the 99 openings after the baseline, about 10,500 bytes each. A
        // window that left 11,000 bytes behind would add up to 1,089,000 and fail.
        QVERIFY2(grown < qint64{1024} * 1024,
                 qPrintable(QStringLiteral("grew %1 bytes").arg(grown)));
    }

    void aboutCloseBox() {
        FakeServices fakes;
        QPointer<AboutWindow> about = showAbout();
        QVERIFY(about->close());
        flushDeletes();
        QVERIFY(about.isNull());
    }

    void helpOpens() {
        FakeServices fakes;
        HelpWindow* help = showHelp();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->windowTitle(), u8("“Zembrel”帮助"));
        QCOMPARE(help->parentWidget(), nullptr);
        QCOMPARE(help->size(), QSize(435, 318));
        QVERIFY(help->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText().isEmpty());
        const Qt::WindowFlags flags = help->windowFlags();
        QVERIFY(flags & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    }

    void helpTopics() {
        FakeServices fakes;
        HelpWindow* help = showHelp();
        auto* text1 = help->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
        for (int topic = 1; topic <= kHelpTopicCount; ++topic) {
            // Topic numbers start at 1 and their labels at Label3, hence the offset: topic 1 is
            // Label3 and topic 5 is Label7.
            auto* label = help->findChild<QLabel*>(QStringLiteral("Label%1").arg(topic + 2));
            QVERIFY(label);
            QTest::mouseClick(label, Qt::LeftButton);
            QCOMPARE(text1->toPlainText(), shown(HelpTopicText(topic)));
        }
        // The same topic again replaces whatever was typed in between.
        auto* label4 = help->findChild<QLabel*>(QStringLiteral("Label4"));
        QTest::mouseClick(label4, Qt::LeftButton);
        text1->setPlainText(QStringLiteral("typed"));
        QTest::mouseClick(label4, Qt::LeftButton);
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(2)));
        // The closing line break of the topic text must survive the trip through the text box.
        QVERIFY(text1->toPlainText().endsWith(u'\n'));
    }

    // The Help window from the keyboard alone.
    void helpKeyboard() {
        FakeServices fakes;
        QPointer<HelpWindow> help = showHelp();
        QApplication::setActiveWindow(help);
        QVERIFY(QTest::qWaitForWindowActive(help));
        auto* text1 = help->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
        const auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QString();
        };
        // Tab stops once at the topics, then at the text box and the button.
        QStringList visited{focused()};
        // Three Tabs make one full round, so the list ends with the label it began with.
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << focused();
        }
        QCOMPARE(visited, (QStringList{"Label3", "Text1", "Command1", "Label3"}));
        // Moving the focus over a topic must not show it; only a click, Enter or Space does.
        QVERIFY(text1->toPlainText().isEmpty());
        // The arrows step from topic to topic, stopping at the ends.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("Label3"));
        // Five steps lead from Label3 to Label8; the other two check that the focus stays there
        // instead of wrapping round.
        for (int step = 0; step < 7; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("Label8"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(focused(), QStringLiteral("Label7"));
        // The topic last reached is the list's stop.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Text1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("Label7"));
        // Enter or Space shows the topic with the focus, and a screen reader
        // reads it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(5)));
        // Comparing the whole list also proves that the topic was read out just once. The spoken
        // text is trimmed, unlike the one in the text box.
        QCOMPARE(fakes.screenReader.said, QStringList{shown(HelpTopicText(5)).trimmed()});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(6)));
        // Tab leaves the text box and types nothing into it.
        text1->setFocus();
        QTest::keyClick(text1, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Command1"));
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(6)));
        // Esc closes the window, also from the text box.
        text1->setFocus();
        QTest::keyClick(text1, Qt::Key_Escape);
        flushDeletes();
        QVERIFY(help.isNull());
    }

    void helpIsSingle() {
        FakeServices fakes;
        QPointer<HelpWindow> help = showHelp();
        auto* text1 = help->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
        QTest::mouseClick(help->findChild<QLabel*>(QStringLiteral("Label3")), Qt::LeftButton);
        // A second call returns the same window and, as the next check shows, keeps the topic on
        // display.
        QCOMPARE(showHelp(), help.data());
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(1)));
        // A minimised window comes back to the front.
        help->showMinimized();
        QVERIFY(help->isMinimized());
        QCOMPARE(showHelp(), help.data());
        QVERIFY(!help->isMinimized());
        QVERIFY(help->isVisible());
        QCOMPARE(text1->toPlainText(), shown(HelpTopicText(1)));

        // Command1 closes it; the next opening starts with an empty text box.
        QTest::mouseClick(help->findChild<QPushButton*>(QStringLiteral("Command1")),
                          Qt::LeftButton);
        flushDeletes();
        QVERIFY(help.isNull());
        help = showHelp();
        QVERIFY(help->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->toPlainText().isEmpty());
    }

    // Every paint covers the window with tiles from its top-left corner, also
    // after it grew.
    void helpTiles() {
        FakeServices fakes;
        HelpWindow* help = showHelp();
        // Larger than the opening size of 435 by 318 in both directions, so the tiles must also
        // fill area that was not there before.
        help->resize(700, 600);
        const QImage tile(QStringLiteral(":/dialogs/help_tile.jpg"));
        QCOMPARE(tile.size(), QSize(56, 47));
        // Both images get the same pixel format, so that their raw pixel values can be compared
        // directly.
        const QImage window = help->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage tileRgb = tile.convertToFormat(QImage::Format_RGB32);
        // The remainders find the matching place within one tile: (690, 590) maps to (18, 26),
        // since 12 tiles across take 672 pixels and 12 down take 564.
        for (const QPoint at :
             {QPoint(3, 3), QPoint(60, 5), QPoint(10, 260), QPoint(690, 590), QPoint(600, 400)})
            QCOMPARE(window.pixel(at), tileRgb.pixel(at.x() % 56, at.y() % 47));
        // The tile source shows at the left edge once the window is tall enough.
        auto* source = help->findChild<QLabel*>(QStringLiteral("Picture2"));
        // Its top at 328 lies below the opening height of 318, so it comes into view only after
        // the window has grown.
        QCOMPARE(source->pos(), QPoint(0, 328));
        QCOMPARE(source->size(), QSize(56, 47));
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // Comes before any window is created, so every window in the tests is built with the
    // substitutions in place.
    zembrel::platform::installFontSubstitutions();
    TestDialogWindows test;
    // qExec returns the number of failed tests, which makes the exit status nonzero as soon as one
    // fails.
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialog_windows.moc"
