#include "main_window/text_pane.h"

#include "main_window/text_rules.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>

namespace zembrel::main_window {
namespace {

// The user state of a paragraph that continues the line of the one before it.
constexpr int kContinuesLine = 1;

// The last boundary of `type` after `earliest` and at or before `at`, judged
// on the text around it; -1 when there is none.
qsizetype boundaryBefore(QTextBoundaryFinder::BoundaryType type, QStringView text,
                         qsizetype earliest, qsizetype at) {
    // Two units past `at`, so that the boundary at `at` is judged with the
    // character that follows it, even a surrogate pair.
    const qsizetype end = std::min(text.size(), at + 2);
    QTextBoundaryFinder finder(type, text.sliced(earliest, end - earliest));
    finder.setPosition(at - earliest);
    const qsizetype found = finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary();
    return found > 0 ? earliest + found : -1;
}

} // namespace

qsizetype ShownPieceEnd(QStringView text, qsizetype from, qsizetype limit) {
    limit = std::max<qsizetype>(limit, 2);
    const qsizetype rest = text.size() - from;
    const qsizetype lineEnd = text.sliced(from, std::min(rest, limit + 1)).indexOf(u'\n');
    if (lineEnd >= 0)
        return from + lineEnd;
    if (rest <= limit)
        return text.size();
    const qsizetype at = from + limit;
    const qsizetype earliest = at - std::max<qsizetype>(limit / 8, 1);
    qsizetype end = boundaryBefore(QTextBoundaryFinder::Line, text, earliest, at);
    if (end < 0)
        end = boundaryBefore(QTextBoundaryFinder::Grapheme, text, earliest, at);
    if (end < 0) {
        end = at;
        if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
            --end;
    }
    return end;
}

TextPane::TextPane(QWidget* parent) : QPlainTextEdit(parent), fill_(new QTimer(this)) {
    fill_->setInterval(0);
    connect(fill_, &QTimer::timeout, this, &TextPane::takeSlice);
}

void TextPane::showText(QString text) {
    fill_->stop();
    window_ = std::move(text);
    stored_ = std::string();
    start();
}

void TextPane::showStoredText(std::string stored) {
    fill_->stop();
    window_ = QString();
    stored_ = std::move(stored);
    start();
}

void TextPane::start() {
    taken_ = 0;
    storedTaken_ = 0;
    continues_ = false;
    begun_ = false;
    shownTaken_ = 0;
    more_ = true;
    setPlainText(QString());
    takeSlice();
    // The pane opens at the text's beginning, as a text set at once does.
    moveCursor(QTextCursor::Start);
}

bool TextPane::filling() const {
    return more_;
}

void TextPane::finishFilling() {
    while (more_)
        takeSlice();
}

bool TextPane::storedLeft() const {
    return storedTaken_ < stored_.size();
}

void TextPane::topUp() {
    while (storedLeft() && window_.size() - taken_ <= 2 * kShownPieceLimit) {
        const auto byte = [this](std::size_t at) {
            return static_cast<unsigned char>(stored_[at]);
        };
        std::size_t end =
            std::min(stored_.size(), storedTaken_ + static_cast<std::size_t>(kShownSliceLength));
        // Never within a character (at most three continuation bytes back), nor
        // between the CR and the LF of a line break.
        for (int back = 0; back < 3 && end < stored_.size() && end > storedTaken_ + 1 &&
                           (byte(end) & 0xC0) == 0x80;
             ++back)
            --end;
        if (end < stored_.size() && byte(end - 1) == '\r' && byte(end) == '\n')
            ++end;
        window_ = QStringView(window_).sliced(taken_).toString() +
                  ToShownText(stored_.substr(storedTaken_, end - storedTaken_));
        taken_ = 0;
        storedTaken_ = end;
    }
}

void TextPane::takeSlice() {
    if (!more_)
        return;
    QTextDocument* document = this->document();
    // Taking the text in is no step the user could undo.
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype inserted = 0;
    while (true) {
        topUp();
        const QStringView text(window_);
        const qsizetype end = ShownPieceEnd(text, taken_);
        if (begun_) {
            cursor.insertBlock();
            if (continues_)
                cursor.block().setUserState(kContinuesLine);
            else
                ++shownTaken_; // the line break
        }
        begun_ = true;
        cursor.insertText(text.sliced(taken_, end - taken_).toString());
        inserted += end - taken_;
        shownTaken_ += end - taken_;
        if (end == text.size()) {
            more_ = false;
            break;
        }
        continues_ = text[end] != u'\n';
        taken_ = continues_ ? end : end + 1;
        // A text that ends with a line break still needs its last, empty line.
        if (inserted >= kShownSliceLength && (taken_ < text.size() || storedLeft()))
            break;
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    if (more_) {
        fill_->start();
    } else {
        fill_->stop();
        window_ = QString();
        stored_ = std::string();
        taken_ = 0;
        storedTaken_ = 0;
    }
}

QString TextPane::shownText() const {
    QString text = documentText(0, document()->characterCount() - 1);
    if (more_) {
        if (!continues_)
            text += u'\n';
        text += QStringView(window_).sliced(taken_);
        if (storedLeft())
            text += ToShownText(stored_.substr(storedTaken_));
    }
    return text;
}

QString TextPane::documentText(int from, int to) const {
    QString text;
    text.reserve(to - from);
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = std::max(from, block.position());
        // The paragraph break before this block lies in the range.
        if (start > from && block.userState() != kContinuesLine)
            text += u'\n';
        const int end = std::min(to, block.position() + block.length() - 1);
        if (end > start)
            text += QStringView(block.text()).sliced(start - block.position(), end - start);
    }
    return text;
}

int TextPane::documentPosition(qsizetype shown) const {
    qsizetype at = 0; // where the block starts in shownText()
    const QTextBlock first = document()->begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first && block.userState() != kContinuesLine)
            ++at;
        const qsizetype length = block.length() - 1;
        if (shown <= at + length)
            return block.position() + static_cast<int>(std::max<qsizetype>(shown - at, 0));
        at += length;
    }
    return document()->characterCount() - 1;
}

void TextPane::selectShown(qsizetype start, qsizetype length) {
    while (more_ && shownTaken_ < start + length)
        takeSlice();
    QTextCursor cursor(document());
    cursor.setPosition(documentPosition(start));
    cursor.setPosition(documentPosition(start + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* TextPane::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(documentText(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

} // namespace zembrel::main_window
