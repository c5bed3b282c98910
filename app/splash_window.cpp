#include "app/splash_window.h"

#include "app/old_file_upgrade.h"
#include "app/startup.h"
#include "dialogs/accessible_role.h"
#include "dialogs/form_support.h"
#include "platform/services.h"
#include "platform/twips.h"
#include "settings/display_settings.h"
#include "store/compaction.h"
#include "store/database_file.h"
#include "store/database_name.h"
#include "store/record_store.h"
#include "store/store_error.h"
#include "upgrade/upgrade.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

namespace zembrel::app {

using platform::twipsRect;
using platform::twipsToPixels;

void CreateOrUseRecordFile(const std::string& path) {
    try {
        store::CreateRecordFile(path);
    } catch (const store::StoreError&) {
        if (!QFileInfo(QString::fromStdString(path)).isFile())
            throw;
    }
}

SplashWindow::SplashWindow(QString programFolder, QString recordFile, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      programFolder_(std::move(programFolder)), recordFile_(std::move(recordFile)) {
    setObjectName(QStringLiteral("frmSplash"));
    // A window, not a dialog: screen readers count dialogs left open and say
    // so, and nothing here waits for an answer.
    dialogs::SetAccessibleRole(this, QAccessible::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(settings::ProgramVersionTitle));
    setFixedSize(twipsToPixels(kSplashWidthTwips), twipsToPixels(kSplashHeightTwips));

    // Borderless: the picture fills the window from its top-left corner.
    picture_ = new dialogs::PictureBox(false, dialogs::formColor(0x8000000F), this);
    picture_->setObjectName(QStringLiteral("Picture1"));
    picture_->placeTwips(kPicture1Twips.left, kPicture1Twips.top, kPicture1Twips.width,
                         kPicture1Twips.height);
    picture_->setPicture(QImage(QString::fromLatin1(kSplashPicturePath)));
    picture_->setAccessibleName(QString::fromUtf8(settings::ProgramVersionTitle));
    connect(picture_, &dialogs::PictureBox::clicked, this, &SplashWindow::pictureClicked);

    versionLabel_ =
        makeLabel("Label1", QString::fromUtf8(settings::ProgramVersionTitle), kLabel1Twips, 12);
    versionLabel_->setAlignment(Qt::AlignCenter);
    dialogs::setTextColor(versionLabel_, 0x000000C0);

    authorLabel_ =
        makeLabel("Label2", QStringLiteral("程序设计：") + QString::fromUtf8(settings::AuthorName),
                  kLabel2Twips, 7.8);
    authorLabel_->adjustSize();

    dateLabel_ = makeLabel("Label3", QStringLiteral("1999年10月10日"), kLabel3Twips, 7.8);
    // Opaque in the face colour, with a single black line round it.
    dateLabel_->setStyleSheet(
        QStringLiteral("QLabel { color: #0000c0; background-color: palette(button);"
                       " border: 1px solid black; }"));
    dateLabel_->setAutoFillBackground(true);

    homepageLabel_ =
        makeLabel("Label4", QStringLiteral("主页:") + QString::fromUtf8(settings::AuthorHomepage),
                  kLabel4Twips, 7.8);
    dialogs::setTextColor(homepageLabel_, 0x000000FF);
    homepageLabel_->adjustSize();

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(kSplashTimerInterval);
    // A coarse timer may fire a little early; the window must not close before
    // its time.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &SplashWindow::tick);
}

bool SplashWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto* window = static_cast<QWidget*>(watched);
        if (window->isWindow() && window->windowType() == Qt::Dialog)
            yieldTo(window);
    }
    return QWidget::eventFilter(watched, event);
}

void SplashWindow::yieldTo(const QWidget* dialog) {
    qApp->removeEventFilter(this);
    timer_->stop();
    hide();
    // Start-up still uses the window; a dialog that the window owns goes
    // with it: both only hide it for now.
    if (startupRunning_ || isAncestorOf(dialog))
        tickHeld_ = true;
    else
        close();
}

QLabel* SplashWindow::makeLabel(const char* name, const QString& text, const TwipsRect& place,
                                double pointSize) {
    auto* label = new QLabel(text, picture_->client());
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(twipsRect(place));
    label->setFont(dialogs::formFont("宋体", pointSize));
    // The labels take no clicks: a click on one stays there and never reaches
    // the picture below it.
    label->setAttribute(Qt::WA_NoMousePropagation);
    return label;
}

void SplashWindow::loadAndShow() {
    if (!loaded_) {
        loaded_ = true;
        load();
    }
    if (!programContinues_)
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), size());
        placed.moveCenter(screen->geometry().center());
        move(placed.topLeft());
    }
    show();
    // Every message and question of the program is a dialog window; the
    // topmost splash window would stand above it.
    qApp->installEventFilter(this);
}

void SplashWindow::repaintNow() {
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void SplashWindow::startupFinished() {
    startupRunning_ = false;
    if (tickHeld_) {
        tickHeld_ = false;
        QTimer::singleShot(0, this, &SplashWindow::close);
    }
}

void SplashWindow::load() {
    platform::services().windows->setTopMost(this);
    if (!libraryName_.empty()) {
        DatabaseFile = libraryName_;
        timer_->start();
        return;
    }
    DatabaseFile = recordFile_.isEmpty()
                       ? store::DatabaseFile(QDir::toNativeSeparators(programFolder_).toStdString())
                       : recordFile_.toStdString();
    platform::Services& services = platform::services();
    services.instance->take(QString::fromStdString(DatabaseFile));
    if (services.instance->prevInstance()) {
        // Refused before any window shows and before the file is touched: the
        // copy that runs may be upgrading, restoring or making it right now.
        services.messages->show(QStringLiteral("程序已经运行，不能再次装载！"),
                                platform::MessageStyle::Exclamation);
        services.process->endProcess(kSecondCopyExitCode);
        programContinues_ = false;
        return;
    }
    // What a restore, a compaction or an upgrade that was killed left beside
    // the file; the flag says that no other copy is building one now.
    store::RemoveLeftoverCopies(store::SplitDatabaseName(DatabaseFile).file,
                                {store::kRestoreMark, store::kCompactMark, upgrade::kUpgradeMark});
    programContinues_ = OfferOldFileUpgrade(DatabaseFile);
    if (!programContinues_)
        return; // an old file, not upgraded: the program ends
    if (!store::FileExists(DatabaseFile))
        CreateOrUseRecordFile(DatabaseFile);
    timer_->start();
}

void SplashWindow::pictureClicked() {
    timer_->stop();
    close();
}

void SplashWindow::tick() {
    timer_->stop();
    if (startupRunning_) {
        tickHeld_ = true;
        return;
    }
    close();
}

} // namespace zembrel::app
