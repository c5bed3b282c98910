#pragma once

#include "store/session.h"

#include <QString>

#include <optional>

// The main window's captions: always rebuilt from the program's title, never
// from the caption in place.
namespace zembrel::main_window {

// "Zembrel1.0--共有N条记录".
QString CountCaption(int recordCount);

// "Zembrel1.0--共有N条记录-这是第K条记录", K being the list position plus 1.
QString BrowsingCaption(int recordCount, int listIndex);

// Who changed a record last and when, as its tooltip says it:
// "最后修改：2027-01-04 10:20:30（alice）", local time, the author only where
// the library names one; empty when nobody knows.
QString ChangeNote(const std::optional<store::LastChange>& change);

} // namespace zembrel::main_window
