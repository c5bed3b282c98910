// The main window's toolbar pictures: eleven 32x32 icons in the sixteen
// standard colours (plus a transparent mask), drawn without smoothing so that
// every pixel keeps one of those colours.
#include "artwork.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace {

namespace c {
const QColor black(0x00, 0x00, 0x00);
const QColor maroon(0x80, 0x00, 0x00);
const QColor green(0x00, 0x80, 0x00);
const QColor olive(0x80, 0x80, 0x00);
const QColor navy(0x00, 0x00, 0x80);
const QColor purple(0x80, 0x00, 0x80);
const QColor teal(0x00, 0x80, 0x80);
const QColor silver(0xC0, 0xC0, 0xC0);
const QColor grey(0x80, 0x80, 0x80);
const QColor red(0xFF, 0x00, 0x00);
const QColor lime(0x00, 0xFF, 0x00);
const QColor yellow(0xFF, 0xFF, 0x00);
const QColor blue(0x00, 0x00, 0xFF);
const QColor fuchsia(0xFF, 0x00, 0xFF);
const QColor aqua(0x00, 0xFF, 0xFF);
const QColor white(0xFF, 0xFF, 0xFF);
} // namespace c

QList<QRgb> paletteWithMask() {
    QList<QRgb> table{0x00000000u};
    for (const QColor& colour :
         {c::black, c::maroon, c::green, c::olive, c::navy, c::purple, c::teal, c::silver, c::grey,
          c::red, c::lime, c::yellow, c::blue, c::fuchsia, c::aqua, c::white})
        table.append(colour.rgba());
    return table;
}

using Painter = void (*)(QPainter&);

bool renderIcon(const QString& path, Painter paint) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        paint(p);
    }
    // Every pixel is one of the palette's colours, so nothing is dithered.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, paletteWithMask(),
                                                 Qt::ThresholdDither | Qt::AvoidDither);
    return indexed.save(path, "PNG");
}

void fillPolygon(QPainter& p, const QPolygon& shape, const QColor& fill, const QColor& edge) {
    p.setPen(edge);
    p.setBrush(fill);
    p.drawPolygon(shape);
}

// A sheet of paper with a folded corner, the common ground of add and delete.
void paper(QPainter& p) {
    fillPolygon(
        p, QPolygon({QPoint(6, 2), QPoint(20, 2), QPoint(26, 8), QPoint(26, 29), QPoint(6, 29)}),
        c::white, c::black);
    fillPolygon(p, QPolygon({QPoint(20, 2), QPoint(20, 8), QPoint(26, 8)}), c::silver, c::black);
    p.setPen(c::grey);
    for (int y = 12; y <= 24; y += 3)
        p.drawLine(9, y, 22, y);
}

// Previous: a blue arrow pointing up, towards the title above.
void previous(QPainter& p) {
    fillPolygon(p,
                QPolygon({QPoint(16, 3), QPoint(29, 16), QPoint(21, 16), QPoint(21, 28),
                          QPoint(11, 28), QPoint(11, 16), QPoint(3, 16)}),
                c::blue, c::navy);
    p.setPen(c::aqua);
    p.drawLine(16, 6, 7, 15);
}

// Next: a green arrow pointing down, towards the title below.
void next(QPainter& p) {
    fillPolygon(p,
                QPolygon({QPoint(11, 3), QPoint(21, 3), QPoint(21, 15), QPoint(29, 15),
                          QPoint(16, 28), QPoint(3, 15), QPoint(11, 15)}),
                c::lime, c::green);
    p.setPen(c::green);
    p.drawLine(16, 25, 26, 16);
}

// Add: a sheet with a green plus.
void add(QPainter& p) {
    paper(p);
    p.setPen(Qt::NoPen);
    p.setBrush(c::green);
    p.drawRect(18, 15, 4, 14);
    p.drawRect(13, 20, 14, 4);
    p.setBrush(c::lime);
    p.drawRect(19, 16, 2, 12);
    p.drawRect(14, 21, 12, 2);
}

// Delete: a sheet struck through with a red cross.
void remove(QPainter& p) {
    paper(p);
    QPen pen(c::red);
    pen.setWidth(4);
    p.setPen(pen);
    p.drawLine(12, 14, 27, 29);
    p.drawLine(27, 14, 12, 29);
    pen.setColor(c::maroon);
    pen.setWidth(1);
    p.setPen(pen);
    p.drawLine(12, 17, 24, 29);
}

// Save: a floppy disk.
void save(QPainter& p) {
    fillPolygon(
        p, QPolygon({QPoint(3, 3), QPoint(26, 3), QPoint(29, 6), QPoint(29, 29), QPoint(3, 29)}),
        c::navy, c::black);
    p.setPen(c::black);
    p.setBrush(c::silver);
    p.drawRect(8, 3, 15, 10);
    p.setBrush(c::navy);
    p.drawRect(18, 5, 3, 6);
    p.setBrush(c::white);
    p.drawRect(7, 17, 18, 12);
    p.setPen(c::grey);
    p.drawLine(9, 21, 23, 21);
    p.drawLine(9, 25, 23, 25);
}

// Return: a hooked arrow turning back to the left.
void back(QPainter& p) {
    QPen pen(c::purple);
    pen.setWidth(5);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(13, 11);
    hook.lineTo(20, 11);
    hook.cubicTo(30, 11, 30, 26, 20, 26);
    hook.lineTo(8, 26);
    p.drawPath(hook);
    fillPolygon(p, QPolygon({QPoint(2, 11), QPoint(13, 2), QPoint(13, 20)}), c::fuchsia, c::purple);
}

// About: a white "i" on a blue disc.
void about(QPainter& p) {
    p.setPen(c::navy);
    p.setBrush(c::blue);
    p.drawEllipse(2, 2, 27, 27);
    p.setPen(Qt::NoPen);
    p.setBrush(c::white);
    p.drawRect(14, 7, 4, 4);
    p.drawRect(14, 13, 4, 11);
    p.drawRect(11, 23, 10, 2);
    p.drawRect(11, 13, 3, 2);
}

// E-mail: a sealed envelope with a red stamp.
void email(QPainter& p) {
    p.setPen(c::black);
    p.setBrush(c::yellow);
    p.drawRect(2, 7, 27, 18);
    p.setPen(c::olive);
    p.drawLine(3, 8, 15, 18);
    p.drawLine(28, 8, 16, 18);
    p.drawLine(3, 24, 12, 16);
    p.drawLine(28, 24, 19, 16);
    p.setPen(c::maroon);
    p.setBrush(c::red);
    p.drawRect(22, 9, 5, 5);
}

// Homepage: a house with a red roof.
void homepage(QPainter& p) {
    fillPolygon(p, QPolygon({QPoint(16, 2), QPoint(30, 15), QPoint(2, 15)}), c::red, c::maroon);
    p.setPen(c::black);
    p.setBrush(c::silver);
    p.drawRect(6, 15, 20, 14);
    p.setBrush(c::olive);
    p.drawRect(13, 20, 6, 9);
    p.setBrush(c::aqua);
    p.drawRect(8, 18, 4, 4);
    p.drawRect(21, 18, 4, 4);
    p.setBrush(c::grey);
    p.drawRect(22, 4, 3, 7);
}

// Help: a question mark on a book.
void help(QPainter& p) {
    p.setPen(c::black);
    p.setBrush(c::teal);
    p.drawRect(5, 2, 21, 27);
    p.setBrush(c::white);
    p.drawRect(8, 26, 18, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c::yellow);
    p.drawRect(11, 6, 10, 3);
    p.drawRect(18, 8, 3, 6);
    p.drawRect(14, 13, 6, 3);
    p.drawRect(14, 15, 3, 4);
    p.drawRect(11, 8, 3, 2);
    p.drawRect(14, 21, 3, 3);
}

// Exit: an open door with a green arrow leaving through it.
void exitProgram(QPainter& p) {
    p.setPen(c::black);
    p.setBrush(c::grey);
    p.drawRect(12, 2, 16, 27);
    fillPolygon(p, QPolygon({QPoint(12, 2), QPoint(20, 6), QPoint(20, 31), QPoint(12, 29)}),
                c::maroon, c::black);
    p.setPen(c::yellow);
    p.drawPoint(18, 17);
    fillPolygon(p,
                QPolygon({QPoint(1, 16), QPoint(9, 9), QPoint(9, 13), QPoint(16, 13),
                          QPoint(16, 19), QPoint(9, 19), QPoint(9, 23)}),
                c::lime, c::green);
}

artwork::Picture icon(const char* name, Painter paint) {
    return {QStringLiteral("main_window/%1.png").arg(QLatin1String(name)),
            [paint](const QString& path) { return renderIcon(path, paint); }};
}

const artwork::Register pictures{{
    icon("previous", previous),
    icon("next", next),
    icon("add", add),
    icon("delete", remove),
    icon("save", save),
    icon("return", back),
    icon("about", about),
    icon("email", email),
    icon("homepage", homepage),
    icon("help", help),
    icon("exit", exitProgram),
}};

} // namespace
