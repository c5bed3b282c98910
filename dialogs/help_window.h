#pragma once

#include "dialogs/help_logic.h"

#include <QWidget>

#include <array>

class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;

namespace zembrel::dialogs {

class ClickLabel;
class PictureBox;

// Covers `targetForm`'s background with copies of `tilePicture`'s picture,
// column by column from the left, each column from the top: (c + 1) x (r + 1)
// tiles, the last column and row clipped at the edge.
void TileBackground(QWidget& targetForm, QPainter& painter, const QLabel& tilePicture);

// The Help window: a tiled background, a panel with six topics and a text box,
// and a button that closes it. Controls carry their names as object names; the
// topic labels are Label3 to Label8, the items of the list lstTopics. From the
// keyboard: Tab stops once at the topics and the arrow keys go from topic to
// topic, whose focus a ring shows; Enter or Space shows one, which a screen
// reader then reads; Tab leaves the text box and Esc closes the window as 返回
// does. Topic 6 lists the commands `added`.
class HelpWindow : public QWidget {
    Q_OBJECT

public:
    explicit HelpWindow(QList<AddedCommand> added = {});

    // Topic 1 to 6 into the text box: what clicking a topic label does.
    void topicClick(int topic);
    void goBack();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Label3 to Label8, in the panel, one below the other.
    void addTopics(QWidget* panel);
    void tabToCurrent(QWidget* current);

    std::array<ClickLabel*, kHelpTopicCount> topics_{};
    QLabel* tile_ = nullptr;
    QPushButton* backButton_ = nullptr;
    PictureBox* panel_ = nullptr;
    QPlainTextEdit* topicText_ = nullptr;
    QList<AddedCommand> added_;
};

} // namespace zembrel::dialogs
