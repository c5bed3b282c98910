#pragma once

#include <QString>

// The main window's captions: always rebuilt from the program's title, never
// from the caption in place.
namespace zembrel::main_window {

// "Zembrel1.0--共有N条记录".
QString CountCaption(int recordCount);

// "Zembrel1.0--共有N条记录-这是第K条记录", K being the list position plus 1.
QString BrowsingCaption(int recordCount, int listIndex);

} // namespace zembrel::main_window
