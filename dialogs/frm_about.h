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
class frmAbout : public QDialog {
    Q_OBJECT

public:
    // Builds the controls as the window is before loading.
    frmAbout();

    // The load handler: shows the window, draws the titles, starts the scroll
    // below the visible area and puts in the texts.
    void Form_Load();

    void Timer1_Timer();
    void cmdOK_Click();
    void cmdSysInfo_Click();
    void Label1_Click();
    void Label2_Click();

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

    QLabel* Image1 = nullptr;
    PictureBox* Picture2 = nullptr;
    PictureBox* Picture1 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* label3 = nullptr;
    QLabel* Label4 = nullptr;
    ClickLabel* Label1 = nullptr;
    ClickLabel* Label2 = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdSysInfo = nullptr;

    ScrollPlace place_;
};

} // namespace zembrel::dialogs
