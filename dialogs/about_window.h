#pragma once

#include "dialogs/about_logic.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace zembrel::dialogs {

class ClickLabel;
class PictureBox;

// The About window: the embossed titles, a still picture, the credits that
// scroll over a photograph, the two links, the rights notice, OK and the
// system information button. Controls carry their names as object names.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    // Builds the controls as the window is before loading.
    AboutWindow();

    // The load handler: shows the window, draws the titles, starts the scroll
    // below the visible area and puts in the texts.
    void load();

    void tick();
    void ok();
    void startSystemInformation();
    void writeEmail();
    void openHomepage();

    // What the scroll depends on, as the window measures it now.
    ScrollMeasures scrollMeasures() const;
    ScrollPlace scrollPlace() const { return place_; }

    // Esc unloads the window like OK.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeScrollLabels();

    QLabel* still_ = nullptr;
    PictureBox* titlePicture_ = nullptr;
    PictureBox* creditsPicture_ = nullptr;
    QTimer* scrollTimer_ = nullptr;
    QLabel* creditsTitle_ = nullptr;
    QLabel* credits_ = nullptr;
    ClickLabel* emailLink_ = nullptr;
    ClickLabel* homepageLink_ = nullptr;
    QLabel* rightsNotice_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* systemInformationButton_ = nullptr;

    ScrollPlace place_;
};

} // namespace zembrel::dialogs
