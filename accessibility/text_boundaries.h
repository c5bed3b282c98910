#pragma once

#include <QAccessible>
#include <QString>

// The pieces of a text that screen readers step through: characters, words,
// sentences, paragraphs and lines. Each query is one pass over the text, so
// none can loop however the text is made.
namespace zembrel::accessibility {

// A stretch of a text, [start, end) in UTF-16 units; start -1 for none.
struct TextSpan {
    int start = -1;
    int end = -1;
    bool found() const { return start >= 0; }
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The pieces of one kind follow each other without a gap and cover the text:
// - a character: one code point with the marks that follow it;
// - a word: one ideograph (Chinese characters, kana), or a run of letters and
//   digits (an apostrophe between letters belongs to it), with the spaces and
//   punctuation after it up to the next word; what stands before the first
//   word is a piece of its own;
// - a sentence: up to and with its end mark (。！？.!? and their like), the
//   closing quotes and brackets after it and the spaces after those, or up to
//   and with a line break; . ! ? end one only before a space, a line break,
//   a Chinese character or the end (not in "3.14");
// - a paragraph, and a line of a box of one line: up to and with a line break;
// - no boundary: the whole text.

// The piece that holds `offset`. At the end of the text: the last piece, and
// for a character an empty span there. Nothing for an offset outside the text.
TextSpan PieceAt(const QString& text, int offset, QAccessible::TextBoundaryType type);
// The piece just before the one PieceAt gives; nothing at the start.
TextSpan PieceBefore(const QString& text, int offset, QAccessible::TextBoundaryType type);
// The piece just after the one PieceAt gives; nothing at the end.
TextSpan PieceAfter(const QString& text, int offset, QAccessible::TextBoundaryType type);

} // namespace zembrel::accessibility
