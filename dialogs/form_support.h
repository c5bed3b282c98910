#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QString>

#include <cstdint>

// Small pieces every window is built from (the splash window, the main window,
// About and Help): colours and fonts written as the forms write them, twips
// placement, custom pointers, clickable labels and a picture box that keeps
// what is drawn on it.
namespace zembrel::dialogs {

// A colour written 0x00BBGGRR; 0x800000nn stands for the system colour nn.
QColor formColor(std::uint32_t value);

// Sets the colour `widget` writes its text in (0x00BBGGRR, as formColor).
void setTextColor(QWidget* widget, std::uint32_t color);

// A font of the forms: `face` (a Chinese face name; see platform::FaceFont) at
// `points`, in the given styles.
struct FontStyle {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};
QFont formFont(const char* face, double points, FontStyle style = {});

// The classic desktop scheme's colour for system colour `index` (menu,
// window, window text, caption text, inactive caption text, ...).
QColor systemColor(int index);

// Places `widget` at a twips rectangle of its parent's client area.
void placeTwips(QWidget* widget, int left, int top, int width, int height);
// Moves `widget` to a twips position, keeping its size.
void moveTwips(QWidget* widget, int left, int top);

// Reads back a measure Qt applied, in twips.
int widthTwips(const QWidget* widget);
int heightTwips(const QWidget* widget);
int topTwips(const QWidget* widget);

// A 32 x 32 pointer picture from the resources with its hot spot.
QCursor customPointer(const QString& resource, int hotX, int hotY);

// A label that reports a click of the left button.
class ClickLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A picture box: an optional sunken 3-D border around a client area whose
// surface keeps what is drawn on it (its picture, text, lines) until the box is
// destroyed. Child controls belong to client(). A press and release of the left
// button inside the box (on the surface, not on a child control that takes the
// click) is a click.
class PictureBox : public QFrame {
    Q_OBJECT

public:
    PictureBox(bool sunkenBorder, const QColor& background, QWidget* parent);

    // Places the box at a twips rectangle of its parent's client area.
    void placeTwips(int left, int top, int width, int height);

    // The area inside the border: the parent of the box's controls.
    QWidget* client() const { return client_; }
    // The inner size in twips.
    int scaleWidth() const;
    int scaleHeight() const;

    // The drawing surface, the size of the client area; update() after drawing.
    QImage& surface() { return surface_; }
    // Clears the surface to the background and puts `picture` at its top-left.
    void setPicture(const QImage& picture);

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Fits the client area and the surface to the box's present size.
    void fitClient();

    class Client;
    QWidget* client_ = nullptr;
    QColor background_;
    QImage surface_;
    bool pressed_ = false;
};

} // namespace zembrel::dialogs
