#pragma once

#include <QString>

// The Help window's topic texts and the arithmetic of its tiled background.
namespace zembrel::dialogs {

inline constexpr int kHelpTopicCount = 6;

// The text of topic `topic` (1 to 6); lines are joined with CR LF. Topics 1
// to 5 are the program's first five; topic 6 lists the commands added since,
// with their shortcuts, and the keys of the text boxes and the Help window.
QString HelpTopicText(int topic);

// Columns and rows beyond the first: the window is covered by
// (columns + 1) x (rows + 1) tiles.
struct TileCounts {
    int columns = 0;
    int rows = 0;
    friend bool operator==(const TileCounts&, const TileCounts&) = default;
};

// Integer division of the window's inner size by the tile's size, each
// operand rounded to a whole number first (halves to even), the quotient
// truncated. The tile size is never zero.
TileCounts TileBackgroundCounts(double scaleWidth, double scaleHeight, double tileWidth,
                                double tileHeight);

} // namespace zembrel::dialogs
