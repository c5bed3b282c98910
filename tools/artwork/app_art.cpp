// The app's pictures: the program icon (32 x 32, 16 colours), the same icon for
// the desktop in the hicolor sizes and as SVG, and the splash picture
// (270 x 312, JPEG). The splash window shows the picture from its
// top-left corner, clipped to 216 x 250 pixels, so everything that matters lies
// in that part; the rest continues the background.
#include "artwork.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QVector>

#include <cmath>
#include <vector>

namespace {

// The sixteen colours of the icon: fifteen of the classic display colours and
// one transparent entry.
QVector<QRgb> iconColours() {
    return {qRgba(0, 0, 0, 0),   qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),
            qRgb(128, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128),
            qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),
            qRgb(255, 255, 0),   qRgb(0, 0, 255),     qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// One filled rectangle of the icon, on its 32 x 32 grid.
struct IconRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QColor colour;
};

// A closed book with a red "Z" on its blue cover, the pages showing at the
// right and at the bottom: a library of texts. The rectangles in the order they
// are painted, each over the ones before.
std::vector<IconRect> iconDrawing() {
    std::vector<IconRect> shapes;
    auto rect = [&](int x, int y, int width, int height, const QColor& colour) {
        shapes.push_back({x, y, width, height, colour});
    };
    // Pages: white block behind the cover, with grey lines for the leaves.
    rect(8, 5, 21, 24, QColor(255, 255, 255));
    for (int y = 7; y <= 25; y += 3)
        rect(27, y, 2, 1, QColor(128, 128, 128));
    for (int x = 10; x <= 26; x += 4)
        rect(x, 27, 1, 2, QColor(128, 128, 128));
    // Cover and spine.
    rect(4, 3, 22, 24, QColor(0, 0, 128));
    rect(7, 4, 18, 22, QColor(0, 0, 255));
    const QColor black(0, 0, 0);
    rect(3, 3, 1, 26, black);
    rect(3, 29, 24, 1, black);
    rect(26, 3, 1, 24, black);
    rect(4, 2, 22, 1, black);
    rect(5, 4, 1, 22, QColor(192, 192, 192));
    // The "Z", thick strokes in red with a dark red shadow.
    auto zed = [&](int dx, int dy, const QColor& colour) {
        rect(10 + dx, 8 + dy, 12, 3, colour);
        rect(10 + dx, 20 + dy, 12, 3, colour);
        for (int i = 0; i < 9; ++i)
            rect(19 - i + dx, 11 + i + dy, 3, 1, colour);
    };
    zed(1, 1, QColor(128, 0, 0));
    zed(0, 0, QColor(255, 0, 0));
    // A yellow bookmark hanging from the top.
    rect(22, 0, 2, 5, QColor(255, 255, 0));
    return shapes;
}

// The icon on a square of `size` pixels, transparent around the book.
QImage paintIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Whole multiples of the grid stay sharp; other sizes blend the edges.
    p.setRenderHint(QPainter::Antialiasing, size % 32 != 0);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    for (const IconRect& shape : iconDrawing()) {
        p.setBrush(shape.colour);
        p.drawRect(QRectF(shape.x, shape.y, shape.width, shape.height));
    }
    p.end();
    return image;
}

// The program's own icon: 32 x 32 in sixteen colours.
bool renderIcon(const QString& path) {
    const QImage indexed =
        paintIcon(32).convertToFormat(QImage::Format_Indexed8, iconColours(), Qt::ThresholdDither);
    return indexed.save(path, "PNG");
}

// The desktop's icon in one of its sizes, in full colour.
bool renderDesktopIcon(const QString& path, int size) {
    return paintIcon(size).save(path, "PNG");
}

// The desktop's scalable icon: the same rectangles in SVG.
bool renderScalableIcon(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\""
        << " viewBox=\"0 0 32 32\" shape-rendering=\"crispEdges\">\n";
    for (const IconRect& shape : iconDrawing())
        out << "  <rect x=\"" << shape.x << "\" y=\"" << shape.y << "\" width=\"" << shape.width
            << "\" height=\"" << shape.height << "\" fill=\"" << shape.colour.name() << "\"/>\n";
    out << "</svg>\n";
    out.flush();
    return file.error() == QFile::NoError;
}

// The desktop's icons, in the hicolor theme's folders.
std::vector<artwork::Picture> desktopIcons() {
    std::vector<artwork::Picture> icons;
    const QString name = QStringLiteral("example.zembrel.Zembrel");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icons.push_back({QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(name),
                         [size](const QString& path) { return renderDesktopIcon(path, size); }});
    icons.push_back(
        {QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(name), renderScalableIcon});
    return icons;
}

// Ink mountains, an open book with lines of text and a seal: drawn on a pale
// paper ground so that the red, black and blue labels above it stay readable.
bool renderSplash(const QString& path) {
    const int width = 270;
    const int height = 312;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);

    QLinearGradient paper(0, 0, 0, height);
    paper.setColorAt(0.0, QColor(252, 247, 232));
    paper.setColorAt(0.6, QColor(244, 234, 208));
    paper.setColorAt(1.0, QColor(232, 216, 182));
    p.fillRect(image.rect(), paper);

    // Faint manuscript grid.
    p.setPen(QPen(QColor(222, 196, 160, 90), 1));
    for (int x = 6; x < width; x += 18)
        p.drawLine(x, 0, x, height);
    for (int y = 44; y < height; y += 18)
        p.drawLine(0, y, width, y);

    // A band behind the title.
    QLinearGradient band(0, 0, 216, 0);
    band.setColorAt(0.0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 250, 235, 230));
    band.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(QRect(0, 10, width, 30), band);
    p.setPen(QPen(QColor(160, 40, 30), 1));
    p.drawLine(30, 40, 186, 40);
    p.drawLine(30, 10, 186, 10);

    // Mountains in layers of ink wash.
    auto ridge = [&](double base, double amplitude, double phase, const QColor& colour) {
        QPainterPath path;
        path.moveTo(0, height);
        for (int x = 0; x <= width; x += 3) {
            const double y = base - amplitude * (0.6 * std::sin(x / 23.0 + phase) +
                                                 0.4 * std::sin(x / 9.0 + 2 * phase));
            path.lineTo(x, y);
        }
        path.lineTo(width, height);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    ridge(120, 18, 0.4, QColor(150, 160, 170, 70));
    ridge(140, 14, 1.7, QColor(100, 115, 125, 90));
    ridge(165, 10, 3.1, QColor(60, 75, 85, 110));
    // The mist below the mountains clears to paper, where the labels stand.
    QLinearGradient mist(0, 168, 0, 196);
    mist.setColorAt(0.0, QColor(244, 234, 208, 0));
    mist.setColorAt(1.0, QColor(246, 238, 214, 255));
    p.fillRect(QRect(0, 168, width, 28), mist);
    p.fillRect(QRect(0, 196, width, height - 196), QColor(246, 238, 214));
    p.setPen(QPen(QColor(222, 196, 160, 90), 1));
    for (int x = 6; x < width; x += 18)
        p.drawLine(x, 196, x, height);
    for (int y = 206; y < height; y += 18)
        p.drawLine(0, y, width, y);

    // A red sun behind the mountains.
    QRadialGradient sun(160, 78, 20);
    sun.setColorAt(0.0, QColor(230, 70, 40, 220));
    sun.setColorAt(1.0, QColor(230, 70, 40, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(160, 78), 20, 20);

    // The open book.
    const QPointF spineTop(108, 128);
    const QPointF spineBottom(108, 186);
    auto page = [&](double side) {
        QPainterPath leaf;
        leaf.moveTo(spineTop);
        leaf.cubicTo(spineTop + QPointF(side * 25, -10), spineTop + QPointF(side * 55, -6),
                     spineTop + QPointF(side * 78, 2));
        leaf.lineTo(spineBottom + QPointF(side * 78, -4));
        leaf.cubicTo(spineBottom + QPointF(side * 55, -12), spineBottom + QPointF(side * 25, -14),
                     spineBottom);
        leaf.closeSubpath();
        p.setPen(QPen(QColor(90, 60, 40), 1.2));
        p.setBrush(QColor(255, 253, 245));
        p.drawPath(leaf);
        p.setPen(QPen(QColor(120, 120, 130), 1));
        for (int line = 0; line < 6; ++line) {
            const double y = spineTop.y() + 8 + line * 7;
            p.drawLine(QPointF(108 + side * 10, y), QPointF(108 + side * (line == 5 ? 40 : 68), y));
        }
    };
    // Cover edges under the pages.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 30, 30));
    p.drawRoundedRect(QRectF(26, 132, 164, 58), 3, 3);
    page(-1);
    page(1);
    p.setPen(QPen(QColor(90, 60, 40), 1.5));
    p.drawLine(spineTop, spineBottom);

    // A square seal at the lower left, "Z" cut in white.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 30, 30));
    p.drawRoundedRect(QRectF(20, 200, 30, 30), 3, 3);
    p.setPen(QPen(QColor(255, 240, 230), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath zed;
    zed.moveTo(27, 207);
    zed.lineTo(43, 207);
    zed.lineTo(27, 223);
    zed.lineTo(43, 223);
    p.drawPath(zed);

    // A thin frame round the visible part.
    p.setPen(QPen(QColor(140, 90, 50), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(2.5, 2.5, 210, 244));
    p.end();
    return image.save(path, "JPG", 92);
}

const artwork::Register pictures{{
    {QStringLiteral("app/zembrel.png"), renderIcon},
    {QStringLiteral("app/splash.jpg"), renderSplash},
}};
const artwork::Register icons{desktopIcons()};

} // namespace
