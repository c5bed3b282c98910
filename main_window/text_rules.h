#pragma once

#include <QString>

#include <string>

// How texts pass between the edit boxes and the record file.
namespace zembrel::main_window {

// Removes leading and trailing spaces: the ASCII space U+0020 and the
// ideographic space U+3000. Tabs and line breaks stay.
QString TrimSpaces(const QString& text);

// Length in characters (code points), as the title field counts them.
qsizetype CodePointLength(const QString& text);

// A text as typed (line breaks as the edit box gives them, LF) to the form it is
// stored in: every line break CR LF.
std::string ToStoredText(const QString& typed);

// A stored text to the form an edit box shows: CR LF, and a lone LF from
// another tool, become one line break each.
QString ToShownText(const std::string& stored);

} // namespace zembrel::main_window
