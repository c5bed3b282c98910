#pragma once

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

// The Help window: a tiled background, a panel with five topics and a text box,
// and a button that closes it. Controls carry their names as object names; the
// topic labels are Label3 to Label7.
class help0 : public QWidget {
    Q_OBJECT

public:
    help0();

    // Topic 1 to 5 into the text box; Label3_Click to Label7_Click are the
    // topic labels' handlers.
    void topicClick(int topic);
    void Label3_Click() { topicClick(1); }
    void Label4_Click() { topicClick(2); }
    void Label5_Click() { topicClick(3); }
    void Label6_Click() { topicClick(4); }
    void Label7_Click() { topicClick(5); }
    void Command1_Click();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* Picture2 = nullptr;
    QPushButton* Command1 = nullptr;
    PictureBox* Picture1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
};

} // namespace zembrel::dialogs
