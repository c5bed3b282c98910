/*
 * Cuts a text into pieces by scanning its code points and listing the offsets where pieces start,
 * then finds the piece around an offset by binary search in that list. pieceStarts() picks the
 * scanner for the boundary type, and PieceBefore() and PieceAfter() step to a neighbour by calling
 * PieceAt() again just outside the piece they are at. Nothing is kept between calls. Offsets count
 * UTF-16 units, whereas the scanners' indices k and j count code points.
 */
#include "accessibility/text_boundaries.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zembrel::accessibility {

namespace {

// One code point of a text and where it starts.
struct CodePoint {
    int at;
    char32_t code;
};

std::vector<CodePoint> codePoints(const QString& text) {
    std::vector<CodePoint> points;
    points.reserve(static_cast<std::size_t>(text.size()));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair becomes one code point, so no piece can start in its middle: "a", an
        // emoji of two units and "b" start at 0, 1 and 3. A lone surrogate is kept as its own code
        // point.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            points.push_back({i, QChar::surrogateToUcs4(c, text.at(i + 1))});
            ++i;
        } else {
            points.push_back({i, c.unicode()});
        }
    }
    return points;
}

bool isLineBreak(char32_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isSpace(char32_t c) {
    // QChar::isSpace() is true for line breaks too. They are taken out so that the sentence scan
    // can skip spaces without running past the end of a line.
    return QChar::isSpace(c) && !isLineBreak(c);
}

bool isMark(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// Chinese characters and kana: each is a word of its own.
bool isIdeograph(char32_t c) {
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana;
}

bool isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) && !isIdeograph(c);
}

// The end marks of Chinese, which end a sentence wherever they stand.
bool isWideSentenceEnd(char32_t c) {
    return c == 0x3002 || c == 0xFF01 || c == 0xFF1F || c == 0xFF61;
}

bool isSentenceEnd(char32_t c) {
    return c == u'.' || c == u'!' || c == u'?' || c == 0x203C || (c >= 0x2047 && c <= 0x2049) ||
           isWideSentenceEnd(c);
}

// What may follow an end mark inside its sentence: closing quotes and brackets.
bool isCloser(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote ||
           c == u'"' || c == u'\'';
}

// Piece starts in ascending order, the first always 0; each piece runs to the
// next start or to the end of the text.
class Starts {
public:
    explicit Starts(int length) : length_(length) {}
    void add(int at) {
        // Drops a start at the text's end, which would make an empty piece, and one that repeats
        // the last, such as 0. The list stays strictly ascending, as the search in PieceAt()
        // needs.
        if (at < length_ && at > starts_.back())
            starts_.push_back(at);
    }
    // Hands the list over, after which add() must not be called: it reads the last element of a
    // list that is now moved from.
    std::vector<int> take() { return std::move(starts_); }

private:
    int length_;
    std::vector<int> starts_{0};
};

std::vector<int> characterStarts(const std::vector<CodePoint>& points, int length) {
    Starts starts(length);
    for (const CodePoint& point : points)
        if (!isMark(point.code))
            starts.add(point.at);
    return starts.take();
}

std::vector<int> wordStarts(const std::vector<CodePoint>& points, int length) {
    Starts starts(length);
    bool inWord = false;
    for (std::size_t k = 0; k < points.size(); ++k) {
        const char32_t c = points[k].code;
        // A combining mark neither starts nor ends a word, so a letter with a separate accent
        // doesn't split it.
        if (isMark(c))
            continue;
        if (isIdeograph(c)) {
            // In "Hi, 世界" the starts are 0, 4 and 5, giving the pieces "Hi, ", "世" and "界".
            starts.add(points[k].at);
            // Letters straight after an ideograph begin a new word: "中abc" starts at 0 and 1.
            inWord = false;
        } else if (isWordCharacter(c)) {
            if (!inWord)
                starts.add(points[k].at);
            inWord = true;
        } else {
            // "don't" is one word.
            const bool apostrophe = (c == u'\'' || c == 0x2019) && k + 1 < points.size() &&
                                    isWordCharacter(points[k + 1].code);
            // An apostrophe keeps a word open just when a word character follows; any other
            // character that gets here closes it.
            inWord = inWord && apostrophe;
        }
    }
    return starts.take();
}

// The index of the code point after a line break that starts at `k` (CR LF
// is one break).
std::size_t afterLineBreak(const std::vector<CodePoint>& points, std::size_t k) {
    if (points[k].code == u'\r' && k + 1 < points.size() && points[k + 1].code == u'\n')
        return k + 2;
    return k + 1;
}

std::vector<int> sentenceStarts(const std::vector<CodePoint>& points, int length) {
    Starts starts(length);
    const auto at = [&](std::size_t k) { return k < points.size() ? points[k].at : length; };
    std::size_t k = 0;
    while (k < points.size()) {
        const char32_t c = points[k].code;
        if (isLineBreak(c)) {
            k = afterLineBreak(points, k);
            // Past the last code point at() gives the length, which add() drops: "a\nb" starts at
            // 0 and 2, "a\n" at 0 alone.
            starts.add(at(k));
            continue;
        }
        if (!isSentenceEnd(c)) {
            ++k;
            continue;
        }
        bool wide = false;
        std::size_t j = k;
        // A run such as "?!" counts as one end, and a single wide mark in it makes the whole run
        // wide.
        for (; j < points.size() && isSentenceEnd(points[j].code); ++j)
            wide = wide || isWideSentenceEnd(points[j].code);
        while (j < points.size() && isCloser(points[j].code))
            ++j;
        // In "3.14" a digit follows the mark, so the sentence goes on. In "Hi. Yo" a space follows
        // at 3, and the next sentence starts at 4.
        const bool ends = wide || j == points.size() || isSpace(points[j].code) ||
                          isLineBreak(points[j].code) || isIdeograph(points[j].code);
        if (ends) {
            while (j < points.size() && isSpace(points[j].code))
                ++j;
            // A line break right after the mark ends the same sentence.
            if (j < points.size() && !isLineBreak(points[j].code))
                starts.add(at(j));
        }
        // j has passed at least the mark at k, so the loop moves on at each turn. If j stands at a
        // line break, the next turn handles it and puts the start after it.
        k = j;
    }
    return starts.take();
}

std::vector<int> lineStarts(const std::vector<CodePoint>& points, int length) {
    Starts starts(length);
    std::size_t k = 0;
    while (k < points.size()) {
        if (isLineBreak(points[k].code)) {
            // CR LF is stepped over as a whole, so "a\r\nb" starts at 0 and 3 with no empty line
            // between.
            k = afterLineBreak(points, k);
            starts.add(k < points.size() ? points[k].at : length);
        } else {
            ++k;
        }
    }
    return starts.take();
}

std::vector<int> pieceStarts(const QString& text, QAccessible::TextBoundaryType type) {
    const int length = static_cast<int>(text.size());
    switch (type) {
    case QAccessible::CharBoundary:
        return characterStarts(codePoints(text), length);
    case QAccessible::WordBoundary:
        return wordStarts(codePoints(text), length);
    case QAccessible::SentenceBoundary:
        return sentenceStarts(codePoints(text), length);
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
        return lineStarts(codePoints(text), length);
    case QAccessible::NoBoundary:
        break;
    }
    // With no boundary the text is a single piece from 0.
    return {0};
}

} // namespace

TextSpan PieceAt(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const int length = static_cast<int>(text.size());
    if (offset < 0 || offset > length)
        return {};
    if (type == QAccessible::CharBoundary && offset == length)
        return {length, length};
    if (length == 0)
        return {0, 0};
    const std::vector<int> starts = pieceStarts(text, type);
    // An offset at the very end is moved onto the last unit. The search finds the first start
    // beyond the offset, and the one before it exists because the list begins with 0. With starts
    // 0, 4, 5 and length 6, offset 2 gives [0, 4) and offset 6 gives [5, 6).
    const auto next = std::upper_bound(starts.begin(), starts.end(), std::min(offset, length - 1));
    return {*(next - 1), next == starts.end() ? length : *next};
}

TextSpan PieceBefore(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const TextSpan at = PieceAt(text, offset, type);
    if (!at.found() || at.start == 0)
        return {};
    // Pieces leave no gap, so the unit before this start belongs to the piece before. For
    // characters at the end of "abc", the empty span [3, 3) leads to [2, 3).
    return PieceAt(text, at.start - 1, type);
}

TextSpan PieceAfter(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const TextSpan at = PieceAt(text, offset, type);
    // A piece that reaches the end has no successor. This check is needed because PieceAt() would
    // answer an offset at the end with the last piece again.
    if (!at.found() || at.end >= text.size())
        return {};
    return PieceAt(text, at.end, type);
}

} // namespace zembrel::accessibility
