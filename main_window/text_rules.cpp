/*
 * Converts titles and texts between the forms that are typed, stored and shown, with functions
 * that share no state. ToStoredText() and ToShownText() are the two directions for line breaks,
 * while OneLineTitle() and ShownTitle() treat titles on their way in and out.
 */
#include "main_window/text_rules.h"

namespace zembrel::main_window {

namespace {

bool isTrimmedSpace(QChar c) {
    return c == QChar(0x0020) || c == QChar(0x3000);
}

bool isDirectionalControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString OneLineTitle(const QString& typed) {
    QString line;
    line.reserve(typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed.at(i);
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) {
            // CR LF is one break: "a\r\nb" becomes "a b" with a single space.
            if (c == u'\r' && i + 1 < typed.size() && typed.at(i + 1) == u'\n')
                ++i;
            line += u' ';
        } else {
            line += c;
        }
    }
    return line;
}

QString ShownTitle(std::string_view stored) {
    QString decoded = QString::fromUtf8(stored.data(), static_cast<qsizetype>(stored.size()));
    bool plain = true;
    for (const QChar c : decoded)
        plain = plain && !isDirectionalControl(c.unicode());
    if (plain)
        return decoded;
    QString shown;
    for (const QChar c : decoded) {
        // Four digits padded with zeros: U+061C gives "<U+061C>"; toUpper() is there for the hex
        // letters.
        if (isDirectionalControl(c.unicode()))
            shown += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString TrimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    // In a text of spaces alone `begin` has already reached `end`, so the result is empty.
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

qsizetype CodePointLength(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair counts once and a lone surrogate counts as one: "a" and an emoji
        // outside the BMP are three units, two characters.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

std::string ToStoredText(const QString& typed) {
    QString text = typed;
    // A lone CR would otherwise pair with the LF that follows it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar::ParagraphSeparator, QChar('\n'));
    text.replace(QChar::LineSeparator, QChar('\n'));
    // This comes last: a CR LF not yet reduced to LF would become CR CR LF here.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text.toStdString();
}

QString ToShownText(const std::string& stored) {
    QString text = QString::fromStdString(stored);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace zembrel::main_window
