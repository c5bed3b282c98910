/*
 * Draws a text twice through a painter, the palette colour over the white, shifted by an offset
 * that the style's first letter picks. Positions stay in twips until printAt turns them into
 * pixels.
 */
#include "dialogs/emboss.h"

#include "platform/twips.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zembrel::dialogs {

EmbossOffset EmbossStyleOffset(const QString& style) {
    // An empty style becomes a null character, which matches no letter and so gives no offset.
    const QChar first = style.isEmpty() ? QChar() : style.front();
    if (first == u'D' || first == u'd')
        return {-18, -20};
    if (first == u'F' || first == u'f')
        return {10, 20};
    if (first == u'Y' || first == u'y')
        return {50, -20};
    return {0, 0};
}

QColor TextModeColor(int index) {
    index &= 0xF;
    // By the bit rule below, 7 would come out as 128 grey and 8 as black, so both are set apart.
    // Index 12 gives (255, 0, 0).
    if (index == 7)
        return QColor(192, 192, 192);
    if (index == 8)
        return QColor(128, 128, 128);
    const int level = (index & 8) ? 255 : 128;
    return QColor((index & 4) ? level : 0, (index & 2) ? level : 0, (index & 1) ? level : 0);
}

namespace {

// Prints at a text cell whose top-left corner is (x, y) twips.
void printAt(QPainter& surface, const QString& text, double x, double y) {
    // drawText places the baseline, so adding the ascent brings the cell's top to y.
    const double ascent = QFontMetricsF(surface.font()).ascent();
    const double perPixel = platform::kTwipsPerPixel;
    surface.drawText(QPointF(x / perPixel, y / perPixel + ascent), text);
}

} // namespace

void PrintEmbossedText(QPainter& surface, const QString& textToPrint, const QString& style,
                       double x, double y, int colorIndex) {
    const EmbossOffset offset = EmbossStyleOffset(style);
    surface.setPen(TextModeColor(15));
    printAt(surface, textToPrint, x, y);
    surface.setPen(TextModeColor(colorIndex));
    printAt(surface, textToPrint, x + offset.dx, y + offset.dy);
}

} // namespace zembrel::dialogs
