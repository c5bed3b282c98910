/*
 * Turns colours, fonts and positions written in form units into Qt values and supplies two
 * clickable widgets. PictureBox keeps its drawing in an image, `surface_`, which the inner Client
 * widget copies to the screen at every paint; drawing code therefore changes the image and then
 * asks the client to update. fitClient sizes both to the box and must have run before anything is
 * drawn.
 */
#include "dialogs/form_support.h"

#include "dialogs/accessible_role.h"
#include "platform/fonts.h"
#include "platform/twips.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace zembrel::dialogs {

using platform::twipsToPixels;

// The lowest byte is red, so 0x00FF0000 is blue and 0x00C000C0 is (192, 0, 192). 0x80000013 has
// the top bit set and looks up system colour 19.
QColor formColor(std::uint32_t value) {
    if (value & 0x80000000u)
        return systemColor(static_cast<int>(value & 0xFFu));
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

void setTextColor(QWidget* widget, std::uint32_t color) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, formColor(color));
    widget->setPalette(colours);
}

QFont formFont(const char* face, double points, FontStyle style) {
    QFont font = platform::FaceFont(QString::fromUtf8(face), points);
    font.setBold(style.bold);
    font.setItalic(style.italic);
    font.setUnderline(style.underline);
    return font;
}

QColor systemColor(int index) {
    switch (index) {
    case 5: // window
        return QColor(255, 255, 255);
    case 8:  // window text
    case 18: // button text
        return QColor(0, 0, 0);
    case 9: // caption text
        return QColor(255, 255, 255);
    case 4:  // menu
    case 15: // button face
    case 19: // inactive caption text
    default:
        // Indexes not listed share this grey.
        return QColor(192, 192, 192);
    }
}

void placeTwips(QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(platform::twipsRect(left, top, width, height));
}

void moveTwips(QWidget* widget, int left, int top) {
    widget->move(twipsToPixels(left), twipsToPixels(top));
}

int widthTwips(const QWidget* widget) {
    return platform::pixelsToTwips(widget->width());
}
int heightTwips(const QWidget* widget) {
    return platform::pixelsToTwips(widget->height());
}
int topTwips(const QWidget* widget) {
    return platform::pixelsToTwips(widget->y());
}

QCursor customPointer(const QString& resource, int hotX, int hotY) {
    return QCursor(QPixmap(resource), hotX, hotY);
}

// Qt sends the release to the label that took the press even when the pointer has moved away; the
// rectangle test drops such a release.
void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

class PictureBox::Client : public QWidget {
public:
    explicit Client(PictureBox* box) : QWidget(box), box_(box) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, box_->surface_);
    }

private:
    PictureBox* box_;
};

PictureBox::PictureBox(bool sunkenBorder, const QColor& background, QWidget* parent)
    : QFrame(parent), client_(new Client(this)), background_(background) {
    SetAccessibleRole(this, QAccessible::Pane);
    if (sunkenBorder) {
        // The classic two-pixel sunken border.
        setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    } else {
        setFrameStyle(QFrame::NoFrame);
    }
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background_);
    setPalette(colours);
    setAutoFillBackground(true);
}

int PictureBox::scaleWidth() const {
    return widthTwips(client_);
}
int PictureBox::scaleHeight() const {
    return heightTwips(client_);
}

// The box must have been placed first: until fitClient has run, the surface is a null image that
// cannot be painted on.
void PictureBox::setPicture(const QImage& picture) {
    surface_.fill(background_);
    QPainter painter(&surface_);
    painter.drawImage(0, 0, picture);
    painter.end();
    client_->update();
}

void PictureBox::placeTwips(int left, int top, int width, int height) {
    dialogs::placeTwips(this, left, top, width, height);
    // Qt holds back the resize event of a hidden widget until it is shown, so the surface is sized
    // here at once.
    fitClient();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitClient();
}

// The client area ignores mouse events, so Qt passes them up to the box. Pressing another button
// while the left one is held clears `pressed_` and cancels the click.
void PictureBox::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}

// Shrinking crops for good: going from 100 pixels wide to 60 and back leaves columns 60 to 99 in
// the background colour. The image is replaced, so no painter may be open on it during a resize.
void PictureBox::fitClient() {
    client_->setGeometry(contentsRect());
    if (surface_.size() == client_->size())
        return;
    // What was drawn stays where it was; new area shows the background.
    QImage grown(client_->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    grown.fill(background_);
    if (!surface_.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, surface_);
    }
    surface_ = grown;
}

} // namespace zembrel::dialogs
