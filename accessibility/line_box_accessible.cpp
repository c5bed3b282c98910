/*
 * Presents a line edit to screen readers as editable text, reading and changing the widget
 * directly. Queries work on shown(), so their offsets count UTF-16 units of what the box displays,
 * while pieces around an offset are cut by the functions of text_boundaries.h. Edits at an offset
 * all end in replaceText(), whereas setting the whole value goes through setText().
 */
#include "accessibility/line_box_accessible.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <algorithm>

namespace zembrel::accessibility {

LineBoxAccessible::LineBoxAccessible(QLineEdit* box)
    : QAccessibleWidget(box, QAccessible::EditableText) {}

QLineEdit* LineBoxAccessible::box() const {
    return static_cast<QLineEdit*>(widget());
}

bool LineBoxAccessible::hidden() const {
    // Any echo mode but Normal counts, so a box that shows its text only while being edited is
    // treated as hidden during the editing too.
    return box()->echoMode() != QLineEdit::Normal;
}

QString LineBoxAccessible::shown() const {
    return hidden() ? box()->displayText() : box()->text();
}

QString LineBoxAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return shown();
    return QAccessibleWidget::text(t);
}

void LineBoxAccessible::setText(QAccessible::Text t, const QString& text) {
    if (t != QAccessible::Value) {
        QAccessibleWidget::setText(t, text);
        return;
    }
    // QLineEdit::setText() ignores the read-only flag, which binds just the user, so the flag is
    // checked here. Unlike replaceText(), this call also clears the box's undo history.
    if (!box()->isReadOnly())
        box()->setText(text);
}

QAccessible::State LineBoxAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    if (box()->isReadOnly())
        state.readOnly = true;
    else
        state.editable = true;
    state.passwordEdit = hidden();
    state.selectableText = true;
    return state;
}

void* LineBoxAccessible::interface_cast(QAccessible::InterfaceType t) {
    // The caller gets a void pointer and casts it back to the interface. With several base classes
    // their addresses differ, so the conversion to the exact base must happen before the type is
    // lost.
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

void LineBoxAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // A box has at most one selection, numbered 0. The offsets are already 0 here, so a wrong
    // index or an empty selection still leaves them defined.
    if (selectionIndex != 0 || !box()->hasSelectedText())
        return;
    *startOffset = box()->selectionStart();
    *endOffset = box()->selectionEnd();
}

int LineBoxAccessible::selectionCount() const {
    return box()->hasSelectedText() ? 1 : 0;
}

void LineBoxAccessible::addSelection(int startOffset, int endOffset) {
    // With a single selection to hold, adding one replaces the one before.
    setSelection(0, startOffset, endOffset);
}

void LineBoxAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        box()->deselect();
}

void LineBoxAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0)
        return;
    const int length = characterCount();
    startOffset = std::clamp(startOffset, 0, length);
    endOffset = std::clamp(endOffset, 0, length);
    // A reversed range is kept: (5, 2) becomes a start of 5 and a length of -3, which selects the
    // units from 2 to 5 and leaves the cursor at 2.
    box()->setSelection(startOffset, endOffset - startOffset);
}

int LineBoxAccessible::cursorPosition() const {
    return box()->cursorPosition();
}

void LineBoxAccessible::setCursorPosition(int position) {
    box()->setCursorPosition(position);
}

QString LineBoxAccessible::text(int startOffset, int endOffset) const {
    const QString all = shown();
    startOffset = std::clamp(startOffset, 0, static_cast<int>(all.size()));
    // The lower bound is the clamped start, so the length can't be negative. On "hello", (4, 9)
    // gives "o" and (4, 2) gives an empty text.
    endOffset = std::clamp(endOffset, startOffset, static_cast<int>(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

QString LineBoxAccessible::piece(TextSpan span, int* startOffset, int* endOffset) const {
    if (!span.found()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    *startOffset = span.start;
    *endOffset = span.end;
    return shown().mid(span.start, span.end - span.start);
}

QString LineBoxAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                            int* startOffset, int* endOffset) const {
    // A default TextSpan has start -1, which piece() turns into an empty text with offsets of -1.
    if (hidden())
        return piece({}, startOffset, endOffset);
    return piece(PieceBefore(shown(), offset, boundaryType), startOffset, endOffset);
}

QString LineBoxAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                           int* startOffset, int* endOffset) const {
    if (hidden())
        return piece({}, startOffset, endOffset);
    return piece(PieceAfter(shown(), offset, boundaryType), startOffset, endOffset);
}

QString LineBoxAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                        int* startOffset, int* endOffset) const {
    if (hidden())
        return piece({}, startOffset, endOffset);
    return piece(PieceAt(shown(), offset, boundaryType), startOffset, endOffset);
}

int LineBoxAccessible::characterCount() const {
    return static_cast<int>(shown().size());
}

// The box tells where its cursor stands (a rectangle centred on it); the
// other places are measured from there along the shown text.
QRect LineBoxAccessible::characterRect(int offset) const {
    const QString all = shown();
    if (offset < 0 || offset > all.size())
        return {};
    const QRect cursor = box()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QFontMetrics metrics(box()->font());
    // The shown text can be shorter than the real one, as it is empty under NoEcho, so the cursor
    // position is clamped to it.
    const int position = std::clamp(box()->cursorPosition(), 0, static_cast<int>(all.size()));
    // Measuring from the cursor takes in any scrolling of the box. With 8-pixel characters, the
    // cursor at position 2 and its centre at x = 30, offset 4 lies at 30 + 32 - 16 = 46 and offset
    // 0 at 14.
    const int x = cursor.x() + cursor.width() / 2 + metrics.horizontalAdvance(all.left(offset)) -
                  metrics.horizontalAdvance(all.left(position));
    // At the end of the text this is an empty span, so the rectangle has no width but still marks
    // the place after the last character.
    const TextSpan character = PieceAt(all, offset, QAccessible::CharBoundary);
    const int width =
        metrics.horizontalAdvance(all.mid(character.start, character.end - character.start));
    return {box()->mapToGlobal(QPoint(x, cursor.y())), QSize(width, cursor.height())};
}

int LineBoxAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = box()->mapFromGlobal(point);
    if (!box()->rect().contains(local))
        return -1;
    return box()->cursorPositionAt(local);
}

void LineBoxAccessible::scrollToSubstring(int startIndex, int endIndex) {
    // Moving the cursor scrolls the box to it. The start comes last, so it is the end that stays
    // in view if both don't fit, and the cursor is left at startIndex.
    box()->setCursorPosition(endIndex);
    box()->setCursorPosition(startIndex);
}

QString LineBoxAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    // No attributes over the whole text: one uniform run, whatever the offset.
    return QString();
}

void LineBoxAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void LineBoxAccessible::insertText(int offset, const QString& text) {
    // An empty range selects nothing and just moves the cursor to the offset, where the text then
    // goes in.
    replaceText(offset, offset, text);
}

// As typing would: the box's own rules (its length, its validator) apply,
// and Ctrl+Z takes the change back.
void LineBoxAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (box()->isReadOnly())
        return;
    // The real text is measured, not shown(): under NoEcho the latter is empty and would clamp
    // both offsets to 0.
    const int length = static_cast<int>(box()->text().size());
    startOffset = std::clamp(startOffset, 0, length);
    endOffset = std::clamp(endOffset, startOffset, length);
    box()->setSelection(startOffset, endOffset - startOffset);
    // insert() replaces the selection. On "abcdef", (2, 4, "X") selects "cd" and leaves "abXef";
    // an empty text just deletes it.
    box()->insert(text);
}

} // namespace zembrel::accessibility
