// The About and Help windows' pictures: the still picture, the waterfall, the
// Help tile, two icons and the custom pointers. Everything is painted here.
#include "artwork.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>

namespace {

// The sixteen colours a pointer may use: the classic PC text-mode palette.
QList<QRgb> sixteenColours() {
    QList<QRgb> colours;
    for (int index = 0; index < 16; ++index) {
        // By the bit rule below, 7 would be the darker grey of 128; it gets the light grey
        // instead, between that grey and white.
        if (index == 7) {
            colours.append(qRgb(192, 192, 192));
            continue;
        }
        // By the bit rule, 8 has the bright bit but no colour bit and would be a second black. It
        // takes the grey that 7 gave up.
        if (index == 8) {
            colours.append(qRgb(128, 128, 128));
            continue;
        }
        // Bits 4, 2 and 1 switch red, green and blue on, and bit 8 raises them from 128 to 255.
        // Index 4 is dark red (128, 0, 0) and index 12 is bright red (255, 0, 0).
        const int level = (index & 8) ? 255 : 128;
        colours.append(
            qRgb((index & 4) ? level : 0, (index & 2) ? level : 0, (index & 1) ? level : 0));
    }
    return colours;
}

// Saves a pointer drawing as a 16-colour picture with a transparency mask.
bool savePointer(const QImage& drawing, const QString& path) {
    const QList<QRgb> palette = sixteenColours();
    QImage out(drawing.size(), QImage::Format_Indexed8);
    QList<QRgb> table = palette;
    // The mask becomes index 16, after the palette, so indices 0 to 15 mean the same in the table
    // and in the search below.
    table.append(qRgba(0, 0, 0, 0)); // the mask
    // The table has to be set before any pixel is written, because Qt checks each index against
    // its size.
    out.setColorTable(table);
    for (int y = 0; y < drawing.height(); ++y) {
        for (int x = 0; x < drawing.width(); ++x) {
            const QRgb pixel = drawing.pixel(x, y);
            // Starts at the mask and changes for pixels that are at least half opaque. A soft edge
            // thus becomes either fully solid or fully transparent.
            int best = 16;
            if (qAlpha(pixel) >= 128) {
                // Larger than any possible distance, which is at most 3 x 255 x 255 = 195,075, so
                // the first colour is always taken as a start.
                int bestDistance = 1 << 30;
                for (int i = 0; i < 16; ++i) {
                    const int dr = qRed(pixel) - qRed(palette[i]);
                    const int dg = qGreen(pixel) - qGreen(palette[i]);
                    const int db = qBlue(pixel) - qBlue(palette[i]);
                    const int distance = dr * dr + dg * dg + db * db;
                    // With a strict comparison the lowest index wins when two colours are equally
                    // near.
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = i;
                    }
                }
            }
            out.setPixel(x, y, static_cast<uint>(best));
        }
    }
    return out.save(path, "PNG");
}

// A new QImage has undefined pixels, so it must be filled before painting. What a drawing leaves
// untouched stays transparent and ends up as the mask in savePointer.
QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);

// ---- pointers -----------------------------------------------------------

QImage stampPointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    // Paper with a perforated edge.
    p.setPen(Qt::NoPen);
    p.setBrush(kWhite);
    // Without a pen this fills x 5 to 26 and y 4 to 27. The outline drawn next reaches one pixel
    // further, to 27 and 28, which is why the holes on the right and at the bottom are placed
    // there.
    p.drawRect(5, 4, 22, 24);
    p.setBrush(Qt::NoBrush);
    p.setPen(kBlack);
    p.drawRect(5, 4, 22, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::transparent);
    // This mode makes the covered pixels transparent whatever the brush, so the holes are cut
    // through both paper and outline.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (int x = 7; x <= 25; x += 3) {
        p.drawRect(x, 4, 1, 1);
        p.drawRect(x, 28, 1, 1);
    }
    for (int y = 6; y <= 26; y += 3) {
        p.drawRect(5, y, 1, 1);
        p.drawRect(27, y, 1, 1);
    }
    // Back to normal painting; otherwise the picture on the stamp would be erased into the paper
    // instead of drawn.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The picture on the stamp: a red sun over green hills in a blue sky.
    p.setBrush(QColor(0, 0, 255));
    p.drawRect(8, 7, 16, 14);
    p.setBrush(QColor(255, 0, 0));
    p.drawEllipse(16, 9, 5, 5);
    p.setBrush(QColor(0, 128, 0));
    // Painted after the sun and the sky, so the ground and the round hill that follows lie over
    // them.
    p.drawRect(8, 17, 16, 4);
    p.drawEllipse(9, 14, 8, 6);
    // The value.
    p.setPen(QColor(255, 0, 0));
    p.drawLine(9, 24, 12, 24);
    p.drawLine(14, 23, 14, 25);
    p.drawLine(16, 23, 16, 25);
    return image;
}

// A hand whose index finger points up; the finger's tip is at (12, 1).
void drawPointingHand(QPainter& p) {
    p.setPen(kBlack);
    p.setBrush(kWhite);
    QPainterPath hand;
    hand.moveTo(10, 14);
    hand.lineTo(10, 3);
    // The control point at y 0 pulls the curve only halfway: its top is at y 1.5, which gives the
    // fingertip its place near (12, 1).
    hand.quadTo(12, 0, 14, 3);
    hand.lineTo(14, 12);
    hand.lineTo(17, 12);
    hand.lineTo(20, 13);
    hand.lineTo(23, 14);
    hand.quadTo(26, 15, 26, 18);
    hand.lineTo(25, 24);
    hand.lineTo(22, 29);
    hand.lineTo(12, 29);
    hand.lineTo(7, 22);
    hand.lineTo(4, 17);
    hand.quadTo(5, 14, 8, 16);
    hand.lineTo(10, 19);
    hand.closeSubpath();
    p.drawPath(hand);
    // Knuckles of the folded fingers.
    p.drawLine(17, 12, 17, 17);
    p.drawLine(20, 13, 20, 18);
    p.drawLine(23, 14, 23, 18);
}

QImage fingerPointer() {
    QImage image = blank(32, 32);
    // Antialiasing stays off, so the outline is pure black on white and savePointer finds exact
    // palette colours without ragged edges.
    QPainter p(&image);
    drawPointingHand(p);
    return image;
}

// Serves both the pointer and the icon. Eyes and mouth are fractions of the face, so they follow
// its size, while smooth selects antialiasing and the wider pens.
void drawSmile(QPainter& p, const QRectF& face, bool smooth) {
    p.setRenderHint(QPainter::Antialiasing, smooth);
    p.setPen(QPen(kBlack, smooth ? 1.5 : 1));
    p.setBrush(kYellow);
    p.drawEllipse(face);
    const double w = face.width();
    const double h = face.height();
    p.setBrush(kBlack);
    p.setPen(Qt::NoPen);
    // For the pointer's face, 27 wide from x 2, this eye starts at 2 + 7.56 = 9.56 and is 3.24
    // wide.
    p.drawEllipse(QRectF(face.left() + w * 0.28, face.top() + h * 0.28, w * 0.12, h * 0.16));
    p.drawEllipse(QRectF(face.left() + w * 0.60, face.top() + h * 0.28, w * 0.12, h * 0.16));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlack, smooth ? 2 : 1));
    // Qt counts angles in sixteenths of a degree, anticlockwise from the right. The arc runs from
    // 200 to 340 degrees and so passes the bottom at 270, which makes it a smile.
    p.drawArc(QRectF(face.left() + w * 0.22, face.top() + h * 0.30, w * 0.56, h * 0.48), 200 * 16,
              140 * 16);
}

QImage smilePointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    drawSmile(p, QRectF(2, 2, 27, 27), false);
    return image;
}

QImage computerPointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setPen(kBlack);
    // Monitor with a blue screen.
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(5, 1, 22, 17);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(8, 3, 16, 11);
    p.setPen(QColor(0, 255, 255));
    p.drawLine(10, 6, 18, 6);
    p.drawLine(10, 9, 15, 9);
    p.setPen(kBlack);
    p.setBrush(QColor(128, 128, 128));
    // Starts at y 18, the row of the monitor's lower outline, so the foot joins the monitor
    // without a gap.
    p.drawRect(12, 18, 8, 2);
    // Keyboard.
    p.setBrush(QColor(192, 192, 192));
    p.drawRect(1, 22, 30, 8);
    p.setPen(QColor(128, 128, 128));
    // Gives nine keys in each row, at x 3 to 27; the key at 30 would touch the keyboard's right
    // edge.
    for (int x = 3; x < 30; x += 3) {
        p.drawPoint(x, 24);
        p.drawPoint(x, 26);
    }
    p.drawLine(8, 28, 24, 28);
    p.setPen(QColor(0, 255, 0));
    // This point lies on the monitor's right outline, so it has to be painted after the monitor.
    p.drawPoint(27, 16);
    return image;
}

QImage doorPointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setPen(kBlack);
    // The frame with a dark opening.
    p.setBrush(QColor(0, 0, 0));
    p.drawRect(14, 3, 14, 26);
    // Covers the inside of the black rectangle from x 16 to 26 with yellow, so the black remains
    // as a frame around the doorway.
    p.setBrush(QColor(255, 255, 0));
    p.drawRect(16, 5, 10, 22);
    // The door swung open towards the viewer.
    QPolygon door;
    // The hinge side runs down the opening's left edge, from y 5 to 27. The free side is taller,
    // from 2 to 31, which makes it look nearer to the viewer.
    door << QPoint(16, 5) << QPoint(21, 2) << QPoint(21, 31) << QPoint(16, 27);
    p.setBrush(QColor(128, 0, 0));
    p.drawPolygon(door);
    p.setPen(kYellow);
    p.drawPoint(19, 17);
    // The arrow leading out, its tip at (1, 16).
    p.setPen(kBlack);
    p.setBrush(QColor(0, 255, 0));
    QPolygon arrow;
    // The arrow is symmetrical about y 16, with the head from 10 to 22 and the shaft from 13 to
    // 19. It is drawn last so that its shaft meets the frame at x 14 without being covered.
    arrow << QPoint(1, 16) << QPoint(7, 10) << QPoint(7, 13) << QPoint(14, 13) << QPoint(14, 19)
          << QPoint(7, 19) << QPoint(7, 22);
    p.drawPolygon(arrow);
    return image;
}

QImage pointerHandPointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    // The stick, its tip at (1, 1).
    p.setPen(QPen(QColor(128, 0, 0), 2));
    // Runs on to (17, 17), inside the fist painted later; the fist's white filling hides that end,
    // so the hand seems to hold the stick.
    p.drawLine(2, 2, 17, 17);
    p.setPen(kWhite);
    p.drawPoint(1, 1);
    p.drawPoint(2, 1);
    p.drawPoint(1, 2);
    // The fist around it.
    p.setPen(kBlack);
    p.setBrush(kWhite);
    QPainterPath fist;
    fist.moveTo(13, 17);
    fist.quadTo(14, 12, 19, 13);
    fist.lineTo(26, 16);
    fist.quadTo(30, 18, 29, 23);
    fist.lineTo(27, 29);
    fist.lineTo(19, 30);
    fist.quadTo(13, 27, 13, 22);
    fist.closeSubpath();
    p.drawPath(fist);
    p.drawLine(17, 18, 24, 21);
    p.drawLine(16, 22, 23, 25);
    p.drawLine(17, 26, 22, 28);
    return image;
}

QImage iconPointer() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setPen(kBlack);
    p.setBrush(kWhite);
    p.drawRect(8, 8, 16, 16);
    p.setBrush(Qt::NoBrush);
    // Both squares are centred on (16, 16): the outer runs from 8 to 24 and the inner from 13 to
    // 19.
    p.drawRect(13, 13, 6, 6);
    return image;
}

// ---- icons --------------------------------------------------------------

QImage smileIcon() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    // The face runs from 1.5 to 30.5, and half of the 1.5 wide pen is added on each side, so the
    // outline still fits into the 32 pixels. Smooth edges are fine here because the icon is saved
    // in full colour, not through savePointer.
    drawSmile(p, QRectF(1.5, 1.5, 29, 29), true);
    return image;
}

QImage questionIcon() {
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath mark;
    mark.moveTo(9, 11);
    mark.cubicTo(9, 2, 24, 2, 24, 10);
    mark.cubicTo(24, 15, 17, 16, 17, 21);
    // The same path is stroked twice, first 8 wide in brown, then 5 wide in yellow. That leaves a
    // brown rim of 1.5 on both sides, the same width as the outline of the dot below.
    p.setPen(QPen(QColor(90, 60, 0), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
    p.setPen(QPen(QColor(255, 214, 0), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
    p.setPen(QPen(QColor(90, 60, 0), 1.5));
    p.setBrush(QColor(255, 214, 0));
    p.drawEllipse(QRectF(13.5, 23.5, 7, 7));
    return image;
}

// ---- pictures -----------------------------------------------------------

// A globe turning on its stand beside an open book: the first frame of the
// turn.
QImage stillPicture() {
    QImage image(135, 129, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient backdrop(0, 0, 0, 129);
    backdrop.setColorAt(0, QColor(200, 220, 255));
    backdrop.setColorAt(1, QColor(250, 250, 235));
    // Covers the whole image, so no undefined pixel is left although the image was not cleared
    // first.
    p.fillRect(image.rect(), backdrop);
    // Stand.
    p.setPen(QPen(QColor(90, 60, 30), 3));
    // Goes from 200 degrees through the bottom and the right side to 430, which is 70 degrees, so
    // the bracket stays open at the upper left.
    p.drawArc(QRectF(14, 6, 86, 86), 200 * 16, 230 * 16);
    p.setBrush(QColor(120, 80, 40));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(54, 92, 6, 14));
    p.drawEllipse(QRectF(34, 102, 46, 10));
    // Globe.
    const QRectF globe(20, 12, 74, 74);
    // The light centre is moved 14 pixels up and to the left of the globe's middle, which makes
    // the flat disc look round.
    QRadialGradient sea(globe.center() - QPointF(14, 14), 60);
    sea.setColorAt(0, QColor(120, 190, 255));
    sea.setColorAt(1, QColor(10, 60, 160));
    p.setBrush(sea);
    p.drawEllipse(globe);
    // The state is saved because the clip set next must end with the land and the grid; without
    // the restore, the book would be cut to the globe's disc too.
    p.save();
    QPainterPath clip;
    clip.addEllipse(globe);
    p.setClipPath(clip);
    p.setBrush(QColor(60, 160, 70));
    p.drawEllipse(QRectF(30, 22, 24, 18));
    p.drawEllipse(QRectF(40, 36, 14, 26));
    p.drawEllipse(QRectF(62, 24, 26, 14));
    p.drawEllipse(QRectF(66, 36, 16, 20));
    p.drawEllipse(QRectF(50, 70, 26, 10));
    p.setPen(QPen(QColor(255, 255, 255, 110), 1));
    p.setBrush(Qt::NoBrush);
    for (int k = 1; k < 4; ++k) {
        const double y = globe.top() + globe.height() * k / 4.0;
        p.drawLine(QPointF(globe.left(), y), QPointF(globe.right(), y));
        // The ellipses stand for meridians: the sine gives a width of about 52 for k = 1 and 3 and
        // the full 74 for k = 2. The horizontal lines are at y 30.5, 49 and 67.5.
        const double w = globe.width() * std::sin(k * M_PI / 4.0);
        p.drawEllipse(QRectF(globe.center().x() - w / 2, globe.top(), w, globe.height()));
    }
    p.restore();
    p.setPen(QPen(QColor(0, 30, 90), 1.5));
    p.setBrush(Qt::NoBrush);
    // Drawn after the clip is gone, so the outer half of the outline is not cut away.
    p.drawEllipse(globe);
    // Open book in front.
    p.setPen(QPen(QColor(60, 30, 10), 1.2));
    p.setBrush(QColor(160, 30, 30));
    QPainterPath cover;
    cover.moveTo(70, 120);
    cover.lineTo(74, 96);
    cover.lineTo(102, 92);
    cover.lineTo(130, 96);
    cover.lineTo(132, 122);
    cover.lineTo(102, 118);
    cover.closeSubpath();
    p.drawPath(cover);
    p.setBrush(QColor(255, 252, 240));
    QPainterPath pages;
    pages.moveTo(74, 117);
    pages.lineTo(77, 96);
    pages.quadTo(90, 92, 102, 95);
    pages.quadTo(114, 92, 127, 96);
    pages.lineTo(129, 118);
    pages.quadTo(115, 114, 102, 116);
    // Returns to the starting point (74, 117), so the outline is complete without closing the path
    // explicitly.
    pages.quadTo(88, 114, 74, 117);
    p.drawPath(pages);
    p.drawLine(QPointF(102, 95), QPointF(102, 116));
    p.setPen(QPen(QColor(120, 120, 140), 1));
    for (int line = 0; line < 5; ++line) {
        const double y = 100 + line * 3.2;
        // The text stops at x 98 and goes on at 106, leaving a margin on each side of the fold at
        // 102.
        p.drawLine(QPointF(80, y), QPointF(98, y - 0.5));
        p.drawLine(QPointF(106, y - 0.5), QPointF(124, y));
    }
    return image;
}

// A brightness factor from 0.75 up to, but not including, 1.25. The base colours it multiplies
// reach at most 110, so the result stays below 138 and within the colour range.
double rockShade(QRandomGenerator& random) {
    return 0.75 + random.bounded(0.5);
}

// A waterfall between two rock faces, with woods above and a pool below.
QImage waterfallPhotograph() {
    constexpr int W = 362;
    constexpr int H = 241;
    QImage image(W, H, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The fixed seed makes the picture the same on every run. All parts draw from this one
    // sequence, so adding, removing or moving a random call changes everything painted after it.
    QRandomGenerator random(19991122);

    QLinearGradient sky(0, 0, 0, 70);
    sky.setColorAt(0, QColor(110, 160, 225));
    sky.setColorAt(1, QColor(205, 225, 245));
    p.fillRect(image.rect(), sky);
    // Far hills.
    QPainterPath hills;
    hills.moveTo(0, 50);
    for (int x = 0; x <= W; x += 6)
        hills.lineTo(x, 40 + 10 * std::sin(x / 37.0) + 6 * std::sin(x / 13.0));
    hills.lineTo(W, H);
    hills.lineTo(0, H);
    p.fillPath(hills, QColor(120, 150, 140));

    // Rock faces on either side of the gorge; the fall drops between them.
    const double fallLeft = 118;
    const double fallRight = 176;
    // Paints one side from the picture's edge to the ragged inner line at `inner`. The flag
    // mirrors the shape: the left face spans 0 to inner, the right one inner to W.
    auto rockFace = [&](double inner, bool left) {
        QPainterPath face;
        face.moveTo(left ? 0 : W, 30);
        for (int y = 30; y <= H; y += 8) {
            const double jag = random.bounded(8.0);
            // The left edge wanders between 116 and 124 and the right one between 170 and 178.
            // Where they reach into the gap, the falling water painted later covers them.
            face.lineTo(left ? inner + 6 - jag : inner - 6 + jag, y);
        }
        face.lineTo(left ? 0 : W, H);
        face.closeSubpath();
        QLinearGradient stone(left ? 0 : W, 0, inner, 0);
        stone.setColorAt(0, QColor(95, 85, 75));
        stone.setColorAt(1, QColor(140, 125, 105));
        p.fillPath(face, stone);
        p.save();
        // Keeps the stones and ledges inside the ragged outline; they are placed up to the
        // straight line at `inner` and may be wider than the space left.
        p.setClipPath(face);
        for (int i = 0; i < 260; ++i) {
            const double x = left ? random.bounded(inner) : inner + random.bounded(W - inner);
            const double y = 30 + random.bounded(H - 30.0);
            const double s = rockShade(random);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(int(110 * s), int(98 * s), int(84 * s)));
            p.drawEllipse(QPointF(x, y), 3 + random.bounded(9.0), 2 + random.bounded(5.0));
        }
        // Ledges.
        p.setPen(QPen(QColor(60, 52, 45), 1.4));
        // The step is drawn anew for each ledge, from 17 to 26 pixels, so the layers are unevenly
        // spaced. Each line also tilts by up to 3 pixels.
        for (int y = 45; y < H; y += 17 + random.bounded(10)) {
            const double from = left ? 0 : inner;
            const double to = left ? inner : W;
            p.drawLine(QPointF(from, y), QPointF(to, y + random.bounded(6.0) - 3));
        }
        p.restore();
    };
    rockFace(fallLeft, true);
    rockFace(fallRight, false);

    // Woods along the rim.
    for (int i = 0; i < 70; ++i) {
        const double x = random.bounded(double(W));
        // Leaves the gap above the fall free, from x 114 to 180. Fewer than 70 trees may therefore
        // appear.
        if (x > fallLeft - 4 && x < fallRight + 4)
            continue;
        const double y = 26 + random.bounded(22.0);
        const double h = 14 + random.bounded(16.0);
        QPolygonF tree;
        tree << QPointF(x, y - h) << QPointF(x - h / 3, y) << QPointF(x + h / 3, y);
        p.setPen(Qt::NoPen);
        p.setBrush(
            QColor(20 + random.bounded(30), 90 + random.bounded(50), 30 + random.bounded(30)));
        p.drawPolygon(tree);
    }

    // The falling water: a bright sheet of streaks.
    QLinearGradient sheet(fallLeft, 0, fallRight, 0);
    sheet.setColorAt(0, QColor(170, 200, 220));
    sheet.setColorAt(0.5, QColor(235, 245, 255));
    sheet.setColorAt(1, QColor(165, 195, 215));
    // Reaches down to y 144, while the pool begins at 135 and is painted later, so the water runs
    // into it without a gap.
    p.fillRect(QRectF(fallLeft, 34, fallRight - fallLeft, 110), sheet);
    for (int i = 0; i < 160; ++i) {
        const double x = fallLeft + random.bounded(fallRight - fallLeft);
        const double y = 34 + random.bounded(90.0);
        // At most 200 + 55 = 255, the highest value a colour part may have.
        const int tone = 200 + random.bounded(56);
        p.setPen(QPen(QColor(tone, tone, 255, 200), 1 + random.bounded(2.0)));
        p.drawLine(QPointF(x, y),
                   QPointF(x + random.bounded(2.0) - 1, y + 10 + random.bounded(24.0)));
    }
    // The lip of the fall.
    p.setPen(QPen(QColor(250, 252, 255), 3));
    p.drawLine(QPointF(fallLeft - 2, 35), QPointF(fallRight + 2, 35));

    // The pool with spray and ripples.
    QLinearGradient water(0, 135, 0, H);
    water.setColorAt(0, QColor(70, 130, 150));
    water.setColorAt(1, QColor(25, 70, 95));
    // Covers everything below y 135, including the feet of the rocks and the ends of the streaks,
    // so it must come after them and before the spray, ripples and boulders.
    p.fillRect(QRectF(0, 135, W, H - 135), water);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 120; ++i) {
        // The spray spreads 30 pixels beyond the fall on both sides and lies between y 118 and
        // 152, so it hides the hard line where the fall meets the pool.
        const double x = fallLeft - 30 + random.bounded(fallRight - fallLeft + 60);
        const double y = 118 + random.bounded(34.0);
        p.setBrush(QColor(255, 255, 255, 60 + random.bounded(120)));
        p.drawEllipse(QPointF(x, y), 3 + random.bounded(10.0), 2 + random.bounded(5.0));
    }
    p.setPen(QPen(QColor(180, 215, 225, 150), 1));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 40; ++i) {
        const double x = random.bounded(double(W));
        const double y = 155 + random.bounded(double(H - 155));
        // The upper half of an ellipse only 4 pixels high, which reads as a flat ripple.
        p.drawArc(QRectF(x, y, 16 + random.bounded(30.0), 4), 0, 180 * 16);
    }
    // Boulders at the water's edge.
    for (int i = 0; i < 14; ++i) {
        const double x = random.bounded(double(W));
        // Keeps the middle free from x 98 to 196, so no boulder's centre stands in the foot of the
        // fall.
        if (x > fallLeft - 20 && x < fallRight + 20)
            continue;
        const double s = rockShade(random);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(int(90 * s), int(84 * s), int(78 * s)));
        p.drawEllipse(QPointF(x, 140 + random.bounded(20.0)), 8 + random.bounded(14.0),
                      5 + random.bounded(7.0));
    }
    // Ends painting before the image is handed out, so no painter is still active on it.
    p.end();
    return image;
}

// A tan paper grain; every wave repeats a whole number of times across the
// tile, so that the tiles join without a seam.
QImage helpTile() {
    constexpr int W = 56;
    constexpr int H = 47;
    QImage image(W, H, QImage::Format_RGB32);
    QRandomGenerator random(47);
    // kx and ky are whole numbers of waves across the tile's width and height, each from -3 to 3.
    // The sign sets the slant, and fractions would break the seamless join.
    struct Wave {
        int kx, ky;
        double phase, amplitude;
    };
    QList<Wave> waves;
    // The values in the braces are evaluated from left to right, so the random numbers go to the
    // same fields on every compiler.
    for (int i = 0; i < 14; ++i)
        waves.append({int(random.bounded(7)) - 3, int(random.bounded(7)) - 3,
                      random.bounded(2 * M_PI), 4 + random.bounded(6.0)});
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double v = 0;
            // One tile further, at x = 56, the angle has grown by kx full turns and the sine is
            // the same as at x = 0; the same holds for y = 47 and ky.
            for (const Wave& w : waves)
                v += w.amplitude *
                     std::sin(2 * M_PI * (w.kx * x / double(W) + w.ky * y / double(H)) + w.phase);
            // Noise drawn separately for each pixel, between -4 and 4. It has no pattern that
            // could show a seam.
            const double grain = random.bounded(8.0) - 4;
            // Without waves the colour is (220, 206, 176), a light tan. Fourteen waves of up to 10
            // each could in theory add 140, so each part is limited to 0 to 255 below.
            const int base = 220 + int(v + grain);
            image.setPixel(
                x, y,
                qRgb(qBound(0, base, 255), qBound(0, base - 14, 255), qBound(0, base - 44, 255)));
        }
    }
    return image;
}

// Returns a function that draws and saves when it is called, so nothing is painted at
// registration. The format is kept as a pointer and must be a literal or live as long; quality -1
// leaves the choice to Qt.
auto saveAs(QImage (*draw)(), const char* format, int quality = -1) {
    return
        [draw, format, quality](const QString& path) { return draw().save(path, format, quality); };
}

// Like saveAs, but passes the drawing through savePointer, which reduces it to the sixteen colours
// and the mask.
auto pointer(QImage (*draw)()) {
    return [draw](const QString& path) { return savePointer(draw(), path); };
}

// Registering stores just names and functions, and each picture is painted when its function is
// called. A new pointer belongs under pointer(), since saveAs would keep its full colours.
const artwork::Register pictures{{
    {"dialogs/about_still.png", saveAs(stillPicture, "PNG")},
    {"dialogs/about_waterfall.bmp", saveAs(waterfallPhotograph, "BMP")},
    {"dialogs/help_tile.jpg", saveAs(helpTile, "JPEG", 92)},
    {"dialogs/smile.png", saveAs(smileIcon, "PNG")},
    {"dialogs/question.png", saveAs(questionIcon, "PNG")},
    {"dialogs/cursor_stamp.png", pointer(stampPointer)},
    {"dialogs/cursor_finger.png", pointer(fingerPointer)},
    {"dialogs/cursor_smile.png", pointer(smilePointer)},
    {"dialogs/cursor_computer.png", pointer(computerPointer)},
    {"dialogs/cursor_door.png", pointer(doorPointer)},
    {"dialogs/cursor_pointer_hand.png", pointer(pointerHandPointer)},
    {"dialogs/cursor_icon.png", pointer(iconPointer)},
}};

} // namespace
