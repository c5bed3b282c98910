#include "main_window/text_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zembrel::main_window {

namespace {

// One folded unit; CR LF is handled by the caller.
QChar foldUnit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
        return foldUnit(QChar(static_cast<char16_t>(u - 0xFEE0)));
    if (u >= u'A' && u <= u'Z')
        return QChar(static_cast<char16_t>(u + (u'a' - u'A')));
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
    query.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    query.replace(QChar(u'\r'), QChar(u'\n'));
    query.replace(QChar::ParagraphSeparator, QChar(u'\n'));
    query.replace(QChar::LineSeparator, QChar(u'\n'));
    return query;
}

Occurrence FindOccurrence(const QString& text, const QString& query) {
    const QString needle = fold(query, nullptr);
    if (needle.isEmpty())
        return {};
    std::vector<qsizetype> origin;
    const QString haystack = fold(text, &origin);
    const qsizetype at = haystack.indexOf(needle);
    if (at < 0)
        return {};
    const qsizetype last = at + needle.size() - 1;
    qsizetype end = origin[static_cast<size_t>(last)] + 1;
    // A match that ends on a folded CR LF takes both units.
    if (text.at(end - 1) == QChar(u'\r') && end < text.size() && text.at(end) == QChar(u'\n'))
        ++end;
    const qsizetype start = origin[static_cast<size_t>(at)];
    return {start, end - start};
}

void FoldedTitles::build(int count, const std::function<std::string_view(int)>& titleAt) {
    clear();
    starts_.reserve(static_cast<std::size_t>(count) + 1);
    std::size_t bytes = 0;
    for (int row = 0; row < count; ++row)
        bytes += titleAt(row).size() + 1;
    buffer_.reserve(bytes);
    for (int row = 0; row < count; ++row) {
        starts_.push_back(buffer_.size());
        store::AppendFolded(titleAt(row), buffer_);
        buffer_ += '\0';
    }
    starts_.push_back(buffer_.size());
    built_ = true;
}

void FoldedTitles::clear() {
    buffer_.clear();
    starts_.clear();
    built_ = false;
}

int FoldedTitles::firstIn(std::size_t from, std::size_t to, const std::string& needle) const {
    while (from < to && to - from >= needle.size()) {
        const void* hit = ::memmem(buffer_.data() + from, to - from, needle.data(), needle.size());
        if (!hit)
            return -1;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data());
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
        const int row = static_cast<int>(next - starts_.begin()) - 1;
        // A title's end is its separator; a match across it (a query holding
        // a NUL) does not count.
        if (at + needle.size() < *next)
            return row;
        from = at + 1;
    }
    return -1;
}

int FoldedTitles::findRow(int selectedRow, const store::TextMatcher& matcher) const {
    const int count = static_cast<int>(starts_.size()) - 1;
    if (count <= 0 || matcher.empty())
        return -1;
    const int from = selectedRow < 0 || selectedRow >= count ? -1 : selectedRow;
    const int after = from + 1;
    const std::size_t split = starts_[static_cast<std::size_t>(after)];
    const int row = firstIn(split, buffer_.size(), matcher.folded());
    return row >= 0 ? row : firstIn(0, split, matcher.folded());
}

int FindTitleRow(int count, int selectedRow, const std::function<std::string_view(int)>& titleAt,
                 const store::TextMatcher& matcher) {
    FoldedTitles titles;
    titles.build(count, titleAt);
    return titles.findRow(selectedRow, matcher);
}

} // namespace zembrel::main_window
