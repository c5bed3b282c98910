#include "app/help_text.h"

#include <QChar>

#include <algorithm>
#include <utility>

namespace zembrel::app {

QString Words::in(bool chinese) const {
    if (empty())
        return {};
    return QString::fromUtf8(chinese && this->chinese ? this->chinese : english);
}

namespace {

// The East Asian Wide and Fullwidth ranges (Unicode 15) that a terminal draws
// two columns wide.
bool isWide(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
        {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    return std::any_of(std::begin(kWide), std::end(kWide),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

int widthOf(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        return isWide(c) ? 2 : 1;
    }
}

// Marks a line never starts with, and marks it never ends with.
bool closes(char32_t c) {
    return QStringView(u"，。、；：？！）》」』”’】〉…,.;:!?)]}%").contains(QChar(c));
}
bool opens(char32_t c) {
    return QStringView(u"（《「『“‘【〈([{").contains(QChar(c));
}

// A piece of text that a line may start with, and whether a space stood
// before it.
struct Piece {
    QString text;
    bool afterSpace = false;
};

std::vector<Piece> piecesOf(const QString& text) {
    std::vector<Piece> pieces;
    Piece current;
    bool space = false;
    char32_t previous = 0;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!current.text.isEmpty())
                pieces.push_back(std::exchange(current, Piece{}));
            space = true;
            continue;
        }
        const bool breaks = !current.text.isEmpty() && (isWide(c) || isWide(previous)) &&
                            !closes(c) && !opens(previous);
        if (breaks)
            pieces.push_back(std::exchange(current, Piece{}));
        if (current.text.isEmpty()) {
            current.afterSpace = space;
            space = false;
        }
        current.text += QString::fromUcs4(&c, 1);
        previous = c;
    }
    if (!current.text.isEmpty())
        pieces.push_back(std::move(current));
    return pieces;
}

QString spaces(int count) {
    return QString(std::max(count, 0), QLatin1Char(' '));
}

QString optionNames(const OptionWords& option, bool chinese) {
    QStringList names;
    for (const char* name : option.names)
        if (name)
            names.append((qstrlen(name) == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                         QString::fromLatin1(name));
    if (names.isEmpty())
        return option.value.in(chinese);
    QString shown = names.join(QStringLiteral(", "));
    if (!option.value.empty())
        shown += QStringLiteral(" <%1>").arg(option.value.in(chinese));
    return shown;
}

bool isArgument(const OptionWords& option) {
    return option.names[0] == nullptr;
}

// roff text: backslashes and dashes written as roff wants them, and a line
// that would start with a control character kept as text.
QString roff(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\e");
        else if (c == QLatin1Char('-'))
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    if (out.startsWith(QLatin1Char('.')) || out.startsWith(QLatin1Char('\'')))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

} // namespace

int DisplayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += widthOf(c);
    return width;
}

QStringList WrapToWidth(const QString& text, int width) {
    QStringList lines;
    QString line;
    for (const Piece& piece : piecesOf(text)) {
        QString longer = line;
        if (!line.isEmpty() && piece.afterSpace)
            longer += QLatin1Char(' ');
        longer += piece.text;
        if (line.isEmpty() || DisplayWidth(longer) <= width) {
            line = longer;
            continue;
        }
        lines.append(line);
        line = piece.text;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

QString FormatHelp(const CommandWords& command, bool chinese, int width) {
    constexpr int kIndent = 2;
    constexpr int kGap = 2;
    // A longer name and value take a line of their own.
    constexpr int kWidestNames = 26;
    int names = 0;
    for (const OptionWords& option : command.options)
        names = std::max(names, DisplayWidth(optionNames(option, chinese)));
    const int column = kIndent + std::min(names, kWidestNames) + kGap;
    const int textWidth = std::max(width - column, 20);

    QString usage = QStringLiteral("zembrel ") +
                    (chinese ? QStringLiteral("[选项]") : QStringLiteral("[options]"));
    for (const OptionWords& option : command.options)
        if (isArgument(option))
            usage += QStringLiteral(" [%1]").arg(option.value.in(chinese));
    QString out = (chinese ? QStringLiteral("用法：") : QStringLiteral("Usage: ")) + usage + '\n';
    for (const QString& line : WrapToWidth(command.description.in(chinese), width))
        out += line + '\n';

    const auto section = [&](const QString& heading, bool arguments) {
        out += '\n' + heading + '\n';
        for (const OptionWords& option : command.options) {
            if (isArgument(option) != arguments)
                continue;
            const QString left = spaces(kIndent) + optionNames(option, chinese);
            const QStringList lines = WrapToWidth(option.description.in(chinese), textWidth);
            QString first = left;
            if (DisplayWidth(left) + kGap > column) {
                out += left + '\n';
                first.clear();
            }
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString lead = i == 0 && !first.isEmpty() ? first : QString();
                out += lead + spaces(column - DisplayWidth(lead)) + lines[i] + '\n';
            }
        }
    };
    section(chinese ? QStringLiteral("选项：") : QStringLiteral("Options:"), false);
    if (std::any_of(command.options.begin(), command.options.end(), isArgument))
        section(chinese ? QStringLiteral("参数：") : QStringLiteral("Arguments:"), true);
    return out;
}

QString FormatManualOptions(const CommandWords& command) {
    QString out;
    const auto entry = [&out](const OptionWords& option) {
        out += QStringLiteral(".TP\n");
        if (isArgument(option)) {
            out += QStringLiteral(".I ") + roff(option.value.in(false)) + '\n';
        } else {
            QStringList names;
            for (const char* name : option.names)
                if (name)
                    names.append(
                        roff((qstrlen(name) == 1 ? QStringLiteral("-") : QStringLiteral("--")) +
                             QString::fromLatin1(name)));
            if (!option.value.empty())
                out += QStringLiteral(".BI \"%1 \" %2\n")
                           .arg(names.join(QStringLiteral(", ")), roff(option.value.in(false)));
            else if (names.size() == 1)
                out += QStringLiteral(".B ") + names[0] + '\n';
            else
                out += QStringLiteral(".BR ") + names.join(QStringLiteral(" \", \" ")) + '\n';
        }
        out += roff(option.description.in(false)) + '\n';
        if (option.manualDetail)
            out += roff(QString::fromUtf8(option.manualDetail)) + '\n';
    };
    for (const OptionWords& option : command.options)
        if (!isArgument(option))
            entry(option);
    for (const OptionWords& option : command.options)
        if (isArgument(option))
            entry(option);
    return out;
}

} // namespace zembrel::app
