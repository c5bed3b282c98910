#pragma once

#include <QList>
#include <QString>

// The Help window's topic texts and the arithmetic of its tiled background.
namespace zembrel::dialogs {

inline constexpr int kHelpTopicCount = 6;

// A menu command that came after the first five topics, as the menu shows it:
// its caption and its shortcut in portable text ("Ctrl+R"; empty for none).
struct AddedCommand {
    QString caption;
    QString shortcut;
};

// What topic 6 says the command of menu caption `caption` does; empty for a
// command it does not know.
QString AddedCommandDescription(const QString& caption);

// The text of topic `topic` (1 to 6); lines are joined with CR LF. Topics 1
// to 5 are the program's first five; topic 6 lists `added`, the commands the
// program's menus hold beyond the first design, in that order with their
// shortcuts, and the keys of the text boxes and of the Help window.
QString HelpTopicText(int topic, const QList<AddedCommand>& added = {});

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
