#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringView>

#include <string>

class QMimeData;
class QTimer;

// The box that shows the selected record's text (textPane).
namespace zembrel::main_window {

// The longest piece of one line that the pane lays out as one paragraph.
// Laying out a paragraph costs time in proportion to its length, all at once,
// so a line longer than this is shown as several paragraphs that read as one.
inline constexpr qsizetype kShownPieceLimit = 2048;

// How much text the pane takes into its document in one step: the first step
// when the text is shown, each further one from the event loop, so that a
// record of any size shows at once and the window answers while the rest is
// taken in.
inline constexpr qsizetype kShownSliceLength = qsizetype{256} * 1024;

// The end of the piece of `text` that starts at `from`: the next LF when the
// line ends within `limit` units, the end of the text when it ends there;
// else a break where a line may wrap (UAX #14) in the last eighth before the
// limit, else the last character boundary (a whole grapheme, never half a
// surrogate pair) before it. Always past `from` unless the text ends there.
qsizetype ShownPieceEnd(QStringView text, qsizetype from, qsizetype limit = kShownPieceLimit);

// A plain text box whose text is set with showText(). Lines longer than
// kShownPieceLimit are held as several paragraphs joined without a break;
// shownText(), copying and selectShown() see the text as it was given, so
// nobody but the layout knows the pieces. Typing into the pane works as in any
// plain text box (a typed line break is a real one).
class TextPane final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextPane(QWidget* parent = nullptr);

    // Replaces the pane's text: the first kShownSliceLength units now, the rest
    // from the event loop. A text still being taken in is dropped.
    void showText(QString text);
    // The same for a text as stored (UTF-8, line breaks CR LF), shown as
    // ToShownText() reads it; it is decoded as it is taken in, so that the
    // pane shows the beginning of any text at once.
    void showStoredText(std::string stored);
    // True while part of the text is still to be taken in.
    bool filling() const;
    // Takes in the rest of the text now.
    void finishFilling();
    // The whole text as given (line breaks LF), whether or not it is all in
    // the document yet, with the user's changes.
    QString shownText() const;
    // Selects `length` units from `start` of shownText() and brings them into
    // view; the text is taken in first as far as the selection reaches.
    void selectShown(qsizetype start, qsizetype length);

protected:
    // The selection as the text reads, without the pieces' joints.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void start();
    void takeSlice();
    // Decodes more of the stored text into the window, so that it holds more
    // than two pieces from where the next piece starts, or all there is.
    void topUp();
    bool storedLeft() const;
    QString documentText(int from, int to) const;
    int documentPosition(qsizetype shown) const;

    QTimer* fill_ = nullptr;
    // The text being taken in, decoded as far as the window reaches, and the
    // next piece's start in the window.
    QString window_;
    qsizetype taken_ = 0;
    // The stored text still to decode, from its byte storedTaken_ on.
    std::string stored_;
    std::size_t storedTaken_ = 0;
    // The next piece continues the line of the last one.
    bool continues_ = false;
    // A piece has been taken in: the next one starts a paragraph of its own.
    bool begun_ = false;
    // How much of shownText() the document holds.
    qsizetype shownTaken_ = 0;
    bool more_ = false;
};

} // namespace zembrel::main_window
