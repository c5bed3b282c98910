// The splash window on its own: its form, its controls, and what closes it.
#include "app/application.h"
#include "app/splash_window.h"
#include "app/startup.h"
#include "dialogs/form_support.h"
#include "fake_services.h"
#include "platform/fonts.h"
#include "platform/twips.h"
#include "settings/display_settings.h"
#include "store/database_file.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "temp_folder.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

using namespace zembrel;
using app::SplashWindow;
using platform::twipsRect;
using platform::twipsToPixels;

// Drives a SplashWindow on its own, with fakes in place of the platform's services. init gives
// every test and data row new fakes and a new folder; cleanup takes the window down first, then
// the folder, then the fakes. Most tests go through showSplash, whose argument decides whether
// start-up has already reported its end, because a close asked for before startupFinished is held
// back until then. The window deletes itself when it closes, so the tests follow it through a
// QPointer and let the event loop turn before they expect it gone.
class TestSplash : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakeServices> fakes_;
    std::unique_ptr<TempFolder> folder_;
    // Turns null when the window deletes itself on closing. Until then the test owns the window,
    // and cleanup deletes what is left.
    QPointer<SplashWindow> splash_;

    // A loaded, shown splash window, as Main leaves it once start-up is done.
    SplashWindow* showSplash(bool startupDone = true) {
        splash_ = new SplashWindow(folder_->path());
        splash_->loadAndShow();
        // Passing false leaves start-up open, the state in which the window must not be deleted
        // yet.
        if (startupDone)
            splash_->startupFinished();
        return splash_;
    }
    QWidget* child(const char* name) {
        return splash_->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Hidden counts as closed: a window put away during start-up is only hidden and is deleted
    // later. The null test comes first, as a deleted window cannot be asked whether it is visible.
    bool closed() { return splash_.isNull() || !splash_->isVisible(); }

private slots:
    void init() {
        fakes_ = std::make_unique<testing::FakeServices>();
        folder_ = std::make_unique<TempFolder>();
        QVERIFY(folder_->isValid());
    }
    void cleanup() {
        // Deleting a null pointer does nothing, so a test whose window has already gone needs no
        // case of its own.
        delete splash_.data();
        // The check of the file beside start-up ends before its folder goes.
        folder_.reset();
        fakes_.reset();
    }

    void loadMakesTopmostAndCreatesTheRecordFile() {
        const std::string expected = store::DatabaseFile(folder_->path().toStdString());
        QVERIFY(!store::FileExists(expected));
        splash_ = new SplashWindow(folder_->path());
        splash_->load();
        QCOMPARE(app::DatabaseFile, expected);
        QVERIFY(store::FileExists(expected));
        QCOMPARE(fakes_->windows.topMost.size(), 1);
        QCOMPARE(fakes_->windows.topMost.front().data(), splash_.data());
    }

    // A record file given to start-up is used instead of the program folder's:
    // made when missing, used as it is when it stands there; the flag is taken
    // for it before anything is made.
    void loadUsesTheGivenRecordFile_data() {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("existing") << true;
    }
    void loadUsesTheGivenRecordFile() {
        QFETCH(bool, exists);
        const QString given = folder_->file(QStringLiteral("elsewhere.mdb"));
        // A new record file already holds one seed record. With the added one it has two, so a
        // count of 2 at the end shows the file was kept, and 1 shows it was made new.
        if (exists) {
            store::CreateRecordFile(given.toStdString());
            store::AddRecord(given.toStdString(), store::kTableName, "kept", "text");
        }
        splash_ = new SplashWindow(folder_->path(), given);
        splash_->load();
        QCOMPARE(app::DatabaseFile, given.toStdString());
        QCOMPARE(fakes_->instance.taken, QStringList{given});
        QVERIFY(!store::FileExists(store::DatabaseFile(folder_->path().toStdString())));
        const auto titles = store::LoadTitles(app::DatabaseFile, store::kTableName);
        QCOMPARE(titles.size(), exists ? std::size_t(2) : std::size_t(1));
    }

    // The creation start-up makes: a file that another copy made first (the
    // loser of two copies started together finds it) is used untouched;
    // anything else in the file's place is a failure.
    void createOrUseRecordFile_data() {
        QTest::addColumn<QString>("there");
        // The number of titles expected afterwards; -1 marks a row where the call must throw. The
        // seed alone makes 1, the seed and the kept record 2.
        QTest::addColumn<int>("records");
        QTest::newRow("nothing: made with the seed") << "" << 1;
        QTest::newRow("made by another copy first") << "record" << 2;
        QTest::newRow("a folder") << "folder" << -1;
        QTest::newRow("a dangling link") << "link" << -1;
    }
    void createOrUseRecordFile() {
        QFETCH(QString, there);
        QFETCH(int, records);
        const std::string path = folder_->file(QStringLiteral("race.mdb")).toStdString();
        if (there == QLatin1String("record")) {
            store::CreateRecordFile(path);
            store::AddRecord(path, store::kTableName, "kept", "text");
        } else if (there == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(QString::fromStdString(path)));
        } else if (there == QLatin1String("link")) {
            QVERIFY(
                QFile::link(folder_->file(QStringLiteral("gone")), QString::fromStdString(path)));
        }
        if (records < 0) {
            QVERIFY_THROWS_EXCEPTION(store::StoreError, app::CreateOrUseRecordFile(path));
            // isFile follows links, so it would also be true if a file had been made at the far
            // end of the dangling link.
            QVERIFY(!QFileInfo(QString::fromStdString(path)).isFile());
            return;
        }
        app::CreateOrUseRecordFile(path);
        QCOMPARE(store::LoadTitles(path, store::kTableName).size(), std::size_t(records));
    }

    void formIsBorderlessCentredAndOffTheTaskbar() {
        showSplash();
        QCOMPARE(splash_->windowType(), Qt::SplashScreen);
        QVERIFY(splash_->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(splash_->size(), QSize(twipsToPixels(app::kSplashWidthTwips),
                                        twipsToPixels(app::kSplashHeightTwips)));
        // The size in plain pixels as well, because a change to the twips constants would alter
        // both sides of the comparison above.
        QCOMPARE(splash_->size(), QSize(216, 250));
        const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
        // QRect::center gives whole pixels, and an even size such as 216 by 250 has no middle
        // pixel, so one pixel in all is allowed over both axes.
        QVERIFY((splash_->geometry().center() - centre).manhattanLength() <= 1);
        // The tests that wait for splash_ to turn null depend on this attribute.
        QVERIFY(splash_->testAttribute(Qt::WA_DeleteOnClose));
    }

    void pictureIsDrawnFromTheTopLeftAndClipped() {
        showSplash();
        auto* picture = qobject_cast<dialogs::PictureBox*>(child("Picture1"));
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), twipsRect(app::kPicture1Twips));
        const QImage source(QString::fromLatin1(app::kSplashPicturePath));
        QCOMPARE(source.size(), QSize(270, 312));
        QCOMPARE(picture->client()->geometry(), picture->rect());
        // The box is smaller than the picture: only its top-left part shows.
        QVERIFY(picture->width() < source.width() && picture->height() < source.height());
        const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The coordinates are the same on both sides, so a picture that was scaled or centred
        // would not match. Scaled to the window's width, for instance, 270 pixels would become
        // 216, and x = 200 would show the source's column 250. The points must stay clear of the
        // labels, which the grab also paints.
        for (const QPoint at : {QPoint(0, 0), QPoint(10, 100), QPoint(200, 120), QPoint(5, 245)})
            QCOMPARE(shown.pixel(at), source.convertToFormat(QImage::Format_RGB32).pixel(at));
    }

    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("sizesToText");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<double>("pointSize");
        QTest::addColumn<bool>("opaque");
        // Taken from a plain QLabel, since the default text colour depends on the palette in use.
        const QColor normal = QLabel().palette().color(QPalette::WindowText);
        QTest::newRow("Label1") << "Label1"
                                << "Zembrel1.0" << twipsRect(app::kLabel1Twips) << false
                                << QColor(0xC0, 0, 0) << 12.0 << false;
        QTest::newRow("Label2") << "Label2" << QStringLiteral("程序设计：林晓舟")
                                << twipsRect(app::kLabel2Twips) << true << normal << 7.8 << false;
        QTest::newRow("Label3") << "Label3" << QStringLiteral("1999年10月10日")
                                << twipsRect(app::kLabel3Twips) << false << QColor(0, 0, 0xC0)
                                << 7.8 << true;
        QTest::newRow("Label4") << "Label4"
                                << QStringLiteral("主页:") +
                                       QString::fromUtf8(settings::AuthorHomepage)
                                << twipsRect(app::kLabel4Twips) << true << QColor(0xFF, 0, 0) << 7.8
                                << false;
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QRect, place);
        QFETCH(bool, sizesToText);
        QFETCH(QColor, colour);
        QFETCH(double, pointSize);
        QFETCH(bool, opaque);
        showSplash();
        auto* label = splash_->findChild<QLabel*>(name);
        QVERIFY(label);
        // The labels have to be children of the picture's surface, as that is what shows through a
        // transparent one.
        QCOMPARE(label->parentWidget(),
                 qobject_cast<dialogs::PictureBox*>(child("Picture1"))->client());
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), place.topLeft());
        // A label that sizes to its text takes only its position from the twips rectangle; the
        // others take their size from it as well.
        QCOMPARE(label->size(), sizesToText ? label->sizeHint() : place.size());
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
        QCOMPARE(label->font().families(),
                 zembrel::platform::FaceFont(QStringLiteral("宋体"), pointSize).families());
        QCOMPARE(label->font().pointSizeF(), pointSize);
        // Transparent labels let the picture through; the opaque one covers it
        // with the face colour inside a single black line.
        const QImage shown = splash_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The label's corner in window coordinates. The transparent case uses the same point to
        // read the source picture, which holds as long as the picture starts at the window's
        // top-left corner and no letter of the label reaches that pixel.
        const QPoint corner = label->mapTo(splash_, QPoint(0, 0));
        if (opaque) {
            QCOMPARE(QColor(shown.pixel(corner)), QColor(Qt::black));
            QCOMPARE(QColor(shown.pixel(corner + QPoint(1, 1))),
                     label->palette().color(QPalette::Button));
        } else {
            const QImage picture = QImage(QString::fromLatin1(app::kSplashPicturePath))
                                       .convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.pixel(corner), picture.pixel(corner));
        }
        QVERIFY(label->isVisible());
        // Screen readers read the label's text.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), text);
    }

    void label1IsCentred() {
        showSplash();
        auto* label = splash_->findChild<QLabel*>(QStringLiteral("Label1"));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
    }

    void pictureHasAnAccessibleName() {
        showSplash();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(child("Picture1"));
        QVERIFY(accessible);
        QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
        // A window to screen readers: not the filler that a plain top-level
        // widget shows as, nor a dialog they would count as left open.
        QCOMPARE(QAccessible::queryAccessibleInterface(splash_)->role(), QAccessible::Window);
    }

    void timerRunsFromTheLoad() {
        showSplash();
        auto* timer = splash_->findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 4000);
        QCOMPARE(app::kSplashTimerInterval, 4000);
        QVERIFY(timer->isActive());
        // A coarse timer may be off by 5 percent, which is 200 of these 4000 milliseconds, and
        // could fire before the four seconds are up.
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    }

    void tickClosesOnce() {
        showSplash();
        auto* timer = splash_->findChild<QTimer*>(QStringLiteral("Timer1"));
        splash_->tick();
        QVERIFY(!timer->isActive() || splash_.isNull());
        // The deletion happens in the event loop, so the pointer is polled until it is null.
        QTRY_VERIFY(splash_.isNull());
    }

    void tickDuringStartupIsHeldUntilItEnds() {
        showSplash(false);
        auto* timer = splash_->findChild<QTimer*>(QStringLiteral("Timer1"));
        splash_->tick();
        // The held tick has stopped the timer, so no second one will follow; the request to close
        // has to be remembered until start-up ends.
        QVERIFY(!timer->isActive());
        QTest::qWait(50);
        QVERIFY(splash_->isVisible());
        splash_->startupFinished();
        // Not nested in the call: at the next turn of the event loop.
        QVERIFY(splash_->isVisible());
        QTRY_VERIFY(splash_.isNull());
    }

    void startupEndingWithoutATickLeavesItOpen() {
        showSplash(false);
        // No tick came before, so the end of start-up has no held close to carry out.
        splash_->startupFinished();
        QTest::qWait(50);
        QVERIFY(splash_ && splash_->isVisible());
    }

    // Any message or question that shows (during start-up too) puts the
    // splash window away; another window, the main one, does not.
    void dialogsPutTheWindowAway_data() {
        QTest::addColumn<bool>("startupDone");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("message during start-up") << false << true;
        QTest::newRow("message after start-up") << true << true;
        QTest::newRow("a main window") << false << false;
    }
    void dialogsPutTheWindowAway() {
        QFETCH(bool, startupDone);
        QFETCH(bool, dialog);
        showSplash(startupDone);
        auto* timer = splash_->findChild<QTimer*>(QStringLiteral("Timer1"));
        std::unique_ptr<QWidget> shown;
        if (dialog) {
            auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Zembrel"),
                                        QStringLiteral("要把它保存为一条新记录吗？"),
                                        QMessageBox::Yes | QMessageBox::No);
            shown.reset(box);
            // open() returns at once, where exec() would block in a loop of its own and keep the
            // checks below from running.
            box->open();
        } else {
            shown = std::make_unique<QWidget>();
            shown->show();
        }
        // No event loop runs between the showing and this check, so the splash window has to go as
        // part of the showing itself. Its timer can still be read on the next line, because the
        // deletion waits for the loop.
        QCOMPARE(closed(), dialog);
        QCOMPARE(timer->isActive(), !dialog);
        if (!dialog)
            return;
        // Start-up holds it until it ends.
        QTest::qWait(20);
        // After start-up the loop has deleted the window by now. During start-up it is only
        // hidden, and startupFinished lets it go.
        QCOMPARE(splash_.isNull(), startupDone);
        if (splash_)
            splash_->startupFinished();
        QTRY_VERIFY(splash_.isNull());
    }

    void clicks_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("closes");
        QTest::newRow("picture") << "Picture1" << Qt::LeftButton << true;
        QTest::newRow("picture, right button") << "Picture1" << Qt::RightButton << false;
        for (const char* label : {"Label1", "Label2", "Label3", "Label4"})
            QTest::newRow(label) << label << Qt::LeftButton << false;
    }
    void clicks() {
        QFETCH(QString, target);
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, closes);
        showSplash();
        QWidget* widget = splash_->findChild<QWidget*>(target);
        QVERIFY(widget);
        // Clicked where it lies on the window, a spot that only this control
        // covers, as the window system delivers it.
        const QPoint spot =
            target == QLatin1String("Picture1") ? QPoint(20, 60) : widget->rect().center();
        // The picture's surface lies on the box and leaves its clicks to it.
        auto* box = qobject_cast<dialogs::PictureBox*>(widget);
        // childAt gives the topmost widget at the point. For the picture that is the client
        // surface and not the box, which also proves that no label covers the spot.
        QVERIFY(splash_->childAt(widget->mapTo(splash_, spot)) == (box ? box->client() : widget));
        // Sent to the window and not to the widget, so Qt itself finds the receiver, and a control
        // lying on top would take the click.
        QTest::mouseClick(splash_->windowHandle(), button, {}, widget->mapTo(splash_, spot));
        QTest::qWait(20);
        QCOMPARE(closed(), closes);
        if (closes)
            QTRY_VERIFY(splash_.isNull());
    }

    // A mouse event that a widget does not accept travels on to its parent, here the picture's
    // surface, so a click on a label would close the window unless it is stopped on the way. The
    // events go straight to each label, and one window serves all four because none of the clicks
    // may close it.
    void clickOnLabelWidgetDoesNotReachThePicture() {
        showSplash();
        for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
            QWidget* label = child(name);
            QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
            QVERIFY2(!closed(), name);
        }
    }
};

int main(int argc, char* argv[]) {
    // Made before the test object and destroyed after it, since widgets need an application. The
    // program's own class takes the place of the one QTEST_MAIN would make.
    app::Application application(argc, argv);
    TestSplash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_splash.moc"
