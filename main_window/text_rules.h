#pragma once

#include <QString>

#include <string>
#include <string_view>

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

// A title as typed or pasted to one line: every line break (CR LF, CR, LF,
// U+2028, U+2029) becomes one space, so that the stored title is what the box
// showed.
QString OneLineTitle(const QString& typed);

// A stored title as the list shows it: its UTF-8 decoded (a byte that is not
// UTF-8 shows as U+FFFD), and each directional formatting character
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) shown as its code,
// "<U+202E>", instead of reordering what follows: the list shows what the
// characters say.
QString ShownTitle(std::string_view stored);

} // namespace zembrel::main_window
