#include "main_window/text_search.h"

#include <algorithm>
#include <vector>

namespace zembrel::main_window {

namespace {

// One folded unit; CR LF is handled by the caller.
QChar foldUnit(QChar c) {
    const char16_t u = c.unicode();
    // Full-width forms move down to ASCII and are folded once more: U+FF21 becomes U+0041 "A",
    // then "a". The result is below U+007F, so the recursion goes one level deep.
    if (u >= 0xFF01 && u <= 0xFF5E)
        return foldUnit(QChar(static_cast<char16_t>(u - 0xFEE0)));
    if (u >= u'A' && u <= u'Z')
        return QChar(static_cast<char16_t>(u + (u'a' - u'A')));
    // U+00C9 becomes U+00E9; U+00D7 is the multiplication sign, which has no lower case.
    if (u >= 0x00C0 && u <= 0x00DE && u != 0x00D7)
        return QChar(static_cast<char16_t>(u + 0x20));
    if (u == u'\r' || u == 0x2028 || u == 0x2029)
        return QChar(u'\n');
    return c;
}

// Folds `text`; `origin`, when given, receives for each folded unit the index
// of the unit it came from.
QString fold(const QString& text, std::vector<qsizetype>* origin) {
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // CR LF leaves one entry, the index of its CR: "a\r\nb" gives 0, 1, 3.
        if (origin)
            origin->push_back(i);
        folded.append(foldUnit(text.at(i)));
        if (text.at(i) == QChar(u'\r') && i + 1 < text.size() && text.at(i + 1) == QChar(u'\n'))
            ++i;
    }
    return folded;
}

} // namespace

QString NormalizeQuery(const QString& typed) {
    QString query = typed;
    // CR LF goes first, or the next step would make two LFs of it.
    query.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    query.replace(QChar(u'\r'), QChar(u'\n'));
    query.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    query.replace(QChar::LineSeparator, QChar(u'\n'));
    return query;
}

Occurrence FindOccurrence(const QString& text, const QString& query) {
    const QString needle = fold(query, nullptr);
    // An empty needle would be found at 0 and make `last` -1, an index outside `origin`.
    if (needle.isEmpty())
        return {};
    std::vector<qsizetype> origin;
    const QString haystack = fold(text, &origin);
    const qsizetype at = haystack.indexOf(needle);
    if (at < 0)
        return {};
    const qsizetype last = at + needle.size() - 1;
    // For the text "x\r\ny" and the query "x\n", `last` is 1 and its origin 1, so `end` is 2; the
    // LF behind the CR then makes it 3, and the result is start 0, length 3.
    qsizetype end = origin[static_cast<size_t>(last)] + 1;
    // A match that ends on a folded CR LF takes both units.
    if (text.at(end - 1) == QChar(u'\r') && end < text.size() && text.at(end) == QChar(u'\n'))
        ++end;
    const qsizetype start = origin[static_cast<size_t>(at)];
    return {start, end - start};
}

} // namespace zembrel::main_window
