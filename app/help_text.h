#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The words of the command line's help and of the manual page, both made from
// the one table of options (command_line.cpp), and the layout that lines up
// and wraps them by the width a terminal shows them in.
namespace zembrel::app {

// A text in both languages of the help; empty when it has no English.
struct Words {
    const char* english = nullptr;
    const char* chinese = nullptr;
    bool empty() const { return english == nullptr; }
    QString in(bool chinese) const;
};

// What the help and the manual page say of one option: its names (short ones
// first, without dashes), the name of its value (empty for a flag), what it
// does, and more that the manual page adds (English, plain text), when any.
// With no names it is a positional argument, named by its value.
struct OptionWords {
    std::array<const char*, 2> names{};
    Words value;
    Words description;
    const char* manualDetail = nullptr;
};

// What the help and the manual page are made of: the options in the order
// they list them, then the arguments.
struct CommandWords {
    Words description;
    std::vector<OptionWords> options;
};

// Columns a terminal gives the text: two for a wide (East Asian) character,
// none for a combining mark, one for the rest.
int DisplayWidth(const QString& text);

// `text` broken into lines of at most `width` columns: at spaces, and between
// wide characters except before a closing and after an opening punctuation
// mark. A word wider than a line stands alone on one.
QStringList WrapToWidth(const QString& text, int width);

// The help in one language, `width` columns wide at most: the usage line, the
// description, then each option with its value and its description in a
// column of its own.
QString FormatHelp(const CommandWords& command, bool chinese, int width);

// The manual page's list of options and arguments in roff (man(7)), in
// English: one tagged paragraph for each, with the detail after it.
QString FormatManualOptions(const CommandWords& command);

} // namespace zembrel::app
