// The pane that shows a record's text: where a long line is cut into pieces,
// that the pieces read as the text given (its text, a copy, a selection), that
// a long text is taken in from the event loop and a new text drops the rest of
// the old one.
#include "main_window/text_pane.h"
#include "main_window/text_rules.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>

using zembrel::main_window::kShownPieceLimit;
using zembrel::main_window::kShownSliceLength;
using zembrel::main_window::ShownPieceEnd;
using zembrel::main_window::TextPane;

namespace {

QString repeated(const QString& unit, qsizetype length) {
    QString text;
    while (text.size() < length)
        text += unit;
    text.truncate(length);
    return text;
}

// The longest paragraph of the pane's document.
int longestBlock(const QPlainTextEdit& pane) {
    int longest = 0;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length() - 1);
    return longest;
}

QString copied(QPlainTextEdit& pane) {
    pane.copy();
    return QApplication::clipboard()->text();
}

} // namespace

class TestTextPane : public QObject {
    Q_OBJECT

private slots:
    // Pieces of a 64-unit limit (breaks looked for in the last 8 units).
    // "end" is where the piece from "from" ends.
    void pieceEnd_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("end");
        const QString letters = repeated(QStringLiteral("x"), 200);
        QTest::newRow("line ends within the limit") << QStringLiteral("abc\ndef") << 0 << 3;
        QTest::newRow("empty line") << QStringLiteral("\n\nz") << 1 << 1;
        QTest::newRow("text ends within the limit") << QStringLiteral("abc def") << 4 << 7;
        QTest::newRow("nothing left") << QStringLiteral("abc") << 3 << 3;
        QTest::newRow("line of exactly the limit") << letters.left(64) + "\nz" << 0 << 64;
        QTest::newRow("after the last space before the limit")
            << letters.left(58) + " " + letters.left(100) << 0 << 59;
        QTest::newRow("a space too early is no break")
            << letters.left(40) + " " + letters.left(100) << 0 << 64;
        QTest::newRow("from within the text") << letters.left(110) + " " + letters << 50 << 111;
        QTest::newRow("between ideographs") << repeated(QStringLiteral("中文"), 200) << 0 << 64;
        QTest::newRow("never between a letter and its accent")
            << repeated(QStringLiteral("e\u0301"), 200).mid(1) << 0 << 63;
        QTest::newRow("never half a surrogate pair")
            << "x" + repeated(QString::fromUcs4(U"\U00010400"), 200) << 0 << 63;
        QTest::newRow("no boundary at all: hard at the limit")
            << "e" + repeated(QStringLiteral("\u0301"), 200) << 0 << 64;
    }
    void pieceEnd() {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, end);
        QCOMPARE(ShownPieceEnd(text, from, 64), qsizetype(end));
    }

    // Whatever the text, the pane reads it as given: its text, a copy of all
    // of it, and no paragraph longer than the limit.
    void readsAsGiven_data() {
        QTest::addColumn<QString>("text");
        const QString line = repeated(QStringLiteral("abc def 中文字符 "), 10 * kShownPieceLimit);
        QTest::newRow("empty") << QString();
        QTest::newRow("short lines") << QStringLiteral("第一行\n\n第三行");
        QTest::newRow("trailing line break") << QStringLiteral("一\n");
        QTest::newRow("one long line") << line;
        QTest::newRow("long line between short ones") << "上\n" + line + "\n下\n";
        QTest::newRow("long lines without spaces")
            << repeated(QStringLiteral("x"), 3 * kShownPieceLimit + 5) + "\n" +
                   repeated(QStringLiteral("中"), 3 * kShownPieceLimit);
        QTest::newRow("line of exactly the limit, then a break")
            << repeated(QStringLiteral("y"), kShownPieceLimit) + "\nz";
        QTest::newRow("more than one slice")
            << repeated(QStringLiteral("长行 "), 2 * kShownSliceLength + 17);
    }
    void readsAsGiven() {
        QFETCH(QString, text);
        TextPane pane;
        pane.showText(text);
        pane.finishFilling();
        checkReadsAs(pane, text);
        // Given as stored: UTF-8 with CR LF, decoded step by step.
        QString stored = text;
        stored.replace(u'\n', QStringLiteral("\r\n"));
        pane.showStoredText(stored.toStdString());
        QCOMPARE(pane.shownText(), text);
        pane.finishFilling();
        checkReadsAs(pane, text);
    }

    // A stored text decoded in steps reads as when it is decoded at once: no
    // step ends within a character or between the CR and the LF of a break.
    void storedTextDecodedInSteps_data() {
        QTest::addColumn<QByteArray>("stored");
        const QByteArray before(kShownSliceLength - 1, 'a');
        QTest::newRow("a character across a step")
            << before + "中文" + QByteArray(kShownSliceLength, 'b');
        QTest::newRow("CR LF across a step") << before + "\r\n" + QByteArray(10, 'c');
        QTest::newRow("a lone CR at a step") << before + "\r" + QByteArray(10, 'c');
        QTest::newRow("bytes that are not UTF-8")
            << before + "\xE4\xB8" + "x\x80\x80\x80\x80y" + QByteArray(kShownSliceLength, 'd');
    }
    void storedTextDecodedInSteps() {
        QFETCH(QByteArray, stored);
        TextPane pane;
        pane.showStoredText(stored.toStdString());
        pane.finishFilling();
        QCOMPARE(pane.shownText(),
                 zembrel::main_window::ToShownText(stored.toStdString()).replace(u'\r', u'\n'));
    }

private:
    void checkReadsAs(TextPane& pane, const QString& text) {
        QVERIFY(!pane.filling());
        QCOMPARE(pane.shownText(), text);
        QVERIFY(longestBlock(pane) <= kShownPieceLimit);
        pane.selectAll();
        QCOMPARE(copied(pane), text);
        // A text without long lines is exactly the document's text.
        if (text.split(u'\n').size() == pane.blockCount())
            QCOMPARE(pane.toPlainText(), text);
    }

private slots:
    // A selection made on the text as given covers exactly those characters,
    // across the joint of two pieces too.
    void selectsAcrossPieces() {
        const QString text = repeated(QStringLiteral("甲乙丙丁"), 3 * kShownPieceLimit);
        TextPane pane;
        pane.showText(text);
        QVERIFY(pane.blockCount() > 1);
        const qsizetype joint = pane.document()->begin().length() - 1;
        pane.selectShown(joint - 3, 7);
        QCOMPARE(copied(pane), text.mid(joint - 3, 7));
        pane.selectShown(text.size() - 2, 2);
        QCOMPARE(copied(pane), text.right(2));
    }

    // A long text shows its beginning at once and takes in the rest from the
    // event loop; the text as given is whole all along.
    void takesALongTextInFromTheEventLoop() {
        const QString text = repeated(QStringLiteral("很长的一行 "), 4 * kShownSliceLength);
        TextPane pane;
        pane.show();
        pane.showText(text);
        QVERIFY(pane.filling());
        QVERIFY(pane.document()->characterCount() <= kShownSliceLength + kShownPieceLimit);
        QVERIFY(pane.document()->characterCount() > 1000);
        QCOMPARE(pane.textCursor().position(), 0);
        QCOMPARE(pane.shownText(), text);
        // A selection takes the text in as far as it reaches, no further.
        const qsizetype inSecondSlice = kShownSliceLength + 100;
        pane.selectShown(inSecondSlice, 5);
        QVERIFY(pane.filling());
        QCOMPARE(copied(pane), text.mid(inSecondSlice, 5));
        pane.selectShown(0, 0);
        QTRY_VERIFY(!pane.filling());
        QCOMPARE(pane.shownText(), text);
        QCOMPARE(pane.textCursor().position(), 0);
    }

    // A text shown while another is still taken in replaces it entirely.
    void aNewTextDropsTheOldRest() {
        TextPane pane;
        pane.showText(repeated(QStringLiteral("旧"), 3 * kShownSliceLength));
        QVERIFY(pane.filling());
        pane.showText(QStringLiteral("新的记录"));
        QVERIFY(!pane.filling());
        QTest::qWait(50);
        QCOMPARE(pane.toPlainText(), QStringLiteral("新的记录"));
        QCOMPARE(pane.shownText(), QStringLiteral("新的记录"));
    }

    // Typing into the pane works on the text as it reads; taking a text in is
    // nothing the user can undo.
    void typingIsPlain() {
        const QString text = repeated(QStringLiteral("z"), 2 * kShownPieceLimit);
        TextPane pane;
        pane.showText(text);
        QVERIFY(!pane.document()->isUndoAvailable());
        pane.selectShown(kShownPieceLimit + 1, 0);
        QTest::keyClick(&pane, Qt::Key_Return);
        pane.insertPlainText(QStringLiteral("新"));
        QCOMPARE(pane.shownText(),
                 text.left(kShownPieceLimit + 1) + "\n新" + text.mid(kShownPieceLimit + 1));
    }
};

QTEST_MAIN(TestTextPane)
#include "test_text_pane.moc"
