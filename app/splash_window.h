#pragma once

#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QTimer;

namespace zembrel::dialogs {
class PictureBox;
}

namespace zembrel::app {

// The splash window's measures in twips, as its controls are laid out.
struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
inline constexpr int kSplashWidthTwips = 3240;
inline constexpr int kSplashHeightTwips = 3756;
inline constexpr TwipsRect kPicture1Twips{0, 0, 3276, 3756};
inline constexpr TwipsRect kLabel1Twips{816, 240, 1788, 252};
inline constexpr TwipsRect kLabel2Twips{1860, 2928, 1248, 156};
inline constexpr TwipsRect kLabel3Twips{1872, 3168, 1212, 204};
inline constexpr TwipsRect kLabel4Twips{1440, 3360, 1656, 156};

// timer_ closes the window this long after it was loaded.
inline constexpr int kSplashTimerInterval = 4000;

// A second copy on the record file that another copy runs on ends with this.
inline constexpr int kSecondCopyExitCode = 1;

// The splash picture, built into the program.
inline constexpr const char* kSplashPicturePath = ":/app/splash.jpg";

// Creates the record file at `path`. When another copy (or another program)
// made it first, the file that appeared is used as it is; every other failure
// propagates (StoreError).
void CreateOrUseRecordFile(const std::string& path);

// The splash window shown during start-up. Loading it (Show) makes it topmost,
// fixes DatabaseFile (the record file given, else the one in the program's
// folder), takes the previous-instance flag for it and creates the record file
// when it is missing; a file that another copy made meanwhile is used. A
// second copy on the file is told so and ends (kSecondCopyExitCode) before
// any window of its own shows.
//
// The window goes as soon as any dialog window (a message, a question) shows,
// so that it never covers one; otherwise timer_'s tick closes it, but never
// while start-up is still running:
// a tick that falls due before Main has released the window (startupFinished)
// is held and delivered at the next turn of the event loop.
class SplashWindow : public QWidget {
    Q_OBJECT

public:
    explicit SplashWindow(QString programFolder, QString recordFile = {},
                          QWidget* parent = nullptr);

    // Loads the window (load runs to its end), then shows it centred on
    // the screen.
    void loadAndShow();
    // Repaints the window at once, so that it reaches the screen while the
    // rest of start-up runs.
    void repaintNow();
    // Start-up no longer holds timer_'s tick back.
    void startupFinished();
    // False when the load ended the program (a second copy, an old record file
    // that was not upgraded): the window is not shown and start-up stops.
    bool programContinues() const { return programContinues_; }

    // The library is not a record file but `name` (a library on a server):
    // the load fixes DatabaseFile to that name and makes, upgrades and flags
    // nothing. Before Show.
    void useLibraryNamed(std::string name) { libraryName_ = std::move(name); }

    void load();
    void pictureClicked();
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void yieldTo(const QWidget* dialog);
    QLabel* makeLabel(const char* name, const QString& text, const TwipsRect& place,
                      double pointSize);

    QString programFolder_;
    QString recordFile_;
    std::string libraryName_;
    dialogs::PictureBox* picture_ = nullptr;
    QTimer* timer_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QLabel* authorLabel_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QLabel* homepageLabel_ = nullptr;
    bool loaded_ = false;
    bool startupRunning_ = true;
    bool tickHeld_ = false;
    bool programContinues_ = true;
};

} // namespace zembrel::app
