// The pieces screen readers step through: characters, words, sentences and
// lines of Chinese, Latin and mixed texts, and how the pieces of one kind
// cover a text.
#include "accessibility/text_boundaries.h"

#include <QTest>

using namespace zembrel::accessibility;

// The enum travels through the test table as a QVariant, so addColumn and QFETCH need its
// metatype.
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

namespace {

// Every piece of `type` in order, as PieceAfter walks from the start.
QStringList pieces(const QString& text, QAccessible::TextBoundaryType type) {
    // PieceAfter takes an offset inside the current piece, not its end, so the start is passed on.
    // For the words of "咏鹅" the spans run 0 to 1, then 1 to 2, and then nothing is found. An empty
    // text gives a found but empty span; the second condition ends the walk there, with no pieces.
    QStringList found;
    TextSpan span = PieceAt(text, 0, type);
    while (span.found() && span.end > span.start) {
        found.append(text.mid(span.start, span.end - span.start));
        span = PieceAfter(text, span.start, type);
    }
    return found;
}

} // namespace

// QTest runs a slot named with _data first, then the slot without that suffix once for each row
// added.
class TestTextBoundaries : public QObject {
    Q_OBJECT

private slots:
    void piecesOfTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QAccessible::TextBoundaryType>("type");
        QTest::addColumn<QStringList>("expected");
        const auto words = QAccessible::WordBoundary;
        const auto sentences = QAccessible::SentenceBoundary;
        QTest::newRow("Chinese words: one ideograph each")
            << "咏鹅" << words << QStringList{"咏", "鹅"};
        QTest::newRow("Latin words: runs of letters and digits with what follows")
            << "hello world, 42 times" << words << QStringList{"hello ", "world, ", "42 ", "times"};
        QTest::newRow("mixed words")
            << "咏鹅 abc鹅x1" << words << QStringList{"咏", "鹅 ", "abc", "鹅", "x1"};
        QTest::newRow("an apostrophe inside a word")
            << "don't go" << words << QStringList{"don't ", "go"};
        // The leading spaces and opening quote have no word before them to join, so they form a
        // piece of their own; the closing quote joins 咏.
        QTest::newRow("what stands before the first word")
            << "  “咏”" << words << QStringList{"  “", "咏”"};
        QTest::newRow("no word at all") << "。，！" << words << QStringList{"。，！"};
        // Each of these ideographs takes two UTF-16 units, so the spans are 0 to 2, 2 to 4 and 4
        // to 5; a split by unit would cut them in half.
        QTest::newRow("an ideograph beyond the BMP")
            << "𠀀𠀁a" << words << QStringList{"𠀀", "𠀁", "a"};
        QTest::newRow("Chinese sentences") << "鹅鹅鹅。曲项向天歌！白毛浮绿水" << sentences
                                           << QStringList{"鹅鹅鹅。", "曲项向天歌！", "白毛浮绿水"};
        QTest::newRow("Latin sentences with their spaces")
            << "Hello world. Next one!  Last?" << sentences
            << QStringList{"Hello world. ", "Next one!  ", "Last?"};
        // Of the two stops in "3.14. " only the second, with a space after it, ends the sentence.
        QTest::newRow("a full stop inside a number ends nothing")
            << "Pi is 3.14. Yes" << sentences << QStringList{"Pi is 3.14. ", "Yes"};
        QTest::newRow("closing quotes stay with their sentence")
            << "他说：“好。”然后走了。" << sentences << QStringList{"他说：“好。”", "然后走了。"};
        QTest::newRow("marks in a row end one sentence")
            << "真的?!好" << sentences << QStringList{"真的?!", "好"};
        // The empty line stays a piece holding just its break; dropping it would leave a gap in
        // the text.
        QTest::newRow("a line break ends a sentence and belongs to it")
            << "第一行\n第二行。\n\nend" << sentences
            << QStringList{"第一行\n", "第二行。\n", "\n", "end"};
        QTest::newRow("lines, CR LF as one break") << "一\r\n二\n\n三" << QAccessible::LineBoundary
                                                   << QStringList{"一\r\n", "二\n", "\n", "三"};
        // Six UTF-16 units make four pieces: the emoji is a surrogate pair, and U+0301 combines
        // with the e before it.
        QTest::newRow("characters: a pair of surrogates and a mark are one")
            << "a😀e\u0301咏" << QAccessible::CharBoundary << QStringList{"a", "😀", "e\u0301", "咏"};
        QTest::newRow("no boundary: the whole text")
            << "咏鹅。abc" << QAccessible::NoBoundary << QStringList{"咏鹅。abc"};
    }
    void piecesOfTexts() {
        QFETCH(QString, text);
        QFETCH(QAccessible::TextBoundaryType, type);
        QFETCH(QStringList, expected);
        QCOMPARE(pieces(text, type), expected);
    }

    // At every offset of every kind: the piece holds the offset, the pieces
    // before and after it are its neighbours, and nothing lies outside.
    void piecesCoverTheText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << "新增的测试记录二";
        QTest::newRow("Latin") << "hello world. Next one!";
        QTest::newRow("mixed") << "咏鹅 abc 鹅鹅鹅。曲项向天歌！Don't 3.14\n二行";
        QTest::newRow("one character") << "咏";
        QTest::newRow("beyond the BMP") << "𠀀😀 a";
    }
    void piecesCoverTheText() {
        QFETCH(QString, text);
        // Counted in UTF-16 units, so the offsets below also fall between the halves of a
        // surrogate pair, where the whole character must still be returned.
        const int length = static_cast<int>(text.size());
        // ParagraphBoundary has no row of expected pieces above; these general rules are its test.
        for (const auto type :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            // Joined without a separator, the pieces give the text back only if none is missing,
            // repeated or overlapping.
            QCOMPARE(pieces(text, type).join(QString()), text);
            for (int offset = 0; offset < length; ++offset) {
                const TextSpan at = PieceAt(text, offset, type);
                // The end is exclusive, so this also rules out an empty piece at an offset inside
                // the text.
                QVERIFY(at.start <= offset && offset < at.end);
                const TextSpan before = PieceBefore(text, offset, type);
                // A neighbour must exist exactly when text is left on that side. In "hello world.
                // Next one!" by words, offset 3 lies in the piece 0 to 6: nothing stands before
                // it, and the next piece starts at 6.
                QCOMPARE(before.found(), at.start > 0);
                if (before.found())
                    QCOMPARE(before.end, at.start);
                const TextSpan after = PieceAfter(text, offset, type);
                QCOMPARE(after.found(), at.end < length);
                if (after.found())
                    QCOMPARE(after.start, at.end);
            }
        }
    }

    // Offset 2 equals the length here, a valid position just past the last character; -1 and 3 are
    // the nearest offsets outside. The expected spans stand in parentheses because the macro would
    // otherwise split them at the comma.
    void endsAndOutside() {
        const QString text = QStringLiteral("咏鹅");
        // At the end: the last piece; for a character, nothing there but
        // the last one before it.
        QCOMPARE(PieceAt(text, 2, QAccessible::LineBoundary), (TextSpan{0, 2}));
        QCOMPARE(PieceAt(text, 2, QAccessible::WordBoundary), (TextSpan{1, 2}));
        QCOMPARE(PieceAt(text, 2, QAccessible::CharBoundary), (TextSpan{2, 2}));
        // The character piece at the end is empty, so the one before it is 鹅, the last real
        // character.
        QCOMPARE(PieceBefore(text, 2, QAccessible::CharBoundary), (TextSpan{1, 2}));
        QVERIFY(!PieceAfter(text, 2, QAccessible::CharBoundary).found());
        // An empty text is one empty piece.
        QCOMPARE(PieceAt(QString(), 0, QAccessible::WordBoundary), (TextSpan{0, 0}));
        QVERIFY(!PieceBefore(QString(), 0, QAccessible::WordBoundary).found());
        QVERIFY(!PieceAfter(QString(), 0, QAccessible::WordBoundary).found());
        // Outside the text: nothing.
        for (const int offset : {-1, 3})
            QVERIFY(!PieceAt(text, offset, QAccessible::WordBoundary).found());
    }
};

// The functions under test are given only strings and offsets, so no application object is
// created.
QTEST_APPLESS_MAIN(TestTextBoundaries)
#include "test_text_boundaries.moc"
