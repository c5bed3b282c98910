#pragma once

#include <QColor>
#include <QString>

class QPainter;

// Embossed text: a text drawn twice, in white and then in a palette colour at a
// small offset, so that it looks raised or sunk into the surface.
namespace zembrel::dialogs {

// Offset of the coloured copy, in twips.
struct EmbossOffset {
    int dx = 0;
    int dy = 0;
    friend bool operator==(const EmbossOffset&, const EmbossOffset&) = default;
};

// The offset chosen by the first character of `style`: "D"/"d" up and left,
// "F"/"f" down and right, "Y"/"y" right and up, anything else none.
EmbossOffset EmbossStyleOffset(const QString& style);

// Colour `index` (0-15) of the classic PC text-mode palette: 1 adds blue, 2
// green, 4 red, 8 brightness; normal components 128, bright ones 255; 7 is
// light grey 192 and 8 dark grey 128.
QColor TextModeColor(int index);

// Draws `textToPrint` on the surface behind `surface` (a painter on a picture
// box's surface, in pixels) with the text cell's top-left at (x, y) twips in
// white, then at (x + dx, y + dy) in palette colour `colorIndex`, in the
// painter's current font. Only the strokes are drawn. The painter's pen is left
// at the palette colour.
void PrintEmbossedText(QPainter& surface, const QString& textToPrint, const QString& style,
                       double x, double y, int colorIndex);

} // namespace zembrel::dialogs
