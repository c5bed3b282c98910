// Unusual input typed or pasted into the edit boxes: every title and text is
// stored and read back character for character, or refused with a message that
// keeps both boxes as typed.
#include "store/record_rules.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zembrel;

namespace {

const std::string kTable = store::kTableName;

QString repeated(const QString& piece, int times) {
    QString s;
    s.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

// Each data row starts from a new file that holds just the seed record, so a save that works
// leaves 2 entries and a refused one leaves 1. The tests drive the window as a user does:
// command2_1 opens empty boxes and command2_3 saves. They then read the file through the store and
// the messages from the fakes.
class TestBadInput : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private slots:
    void init() {
        setUpWindowFixture();
        // The file has to exist with its seed record before the window opens on path_.
        store::CreateRecordFile(path_);
        QVERIFY(openWindow());
    }
    void cleanup() { tearDownWindowFixture(); }

    void storedExactly_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes") << "It's \"quoted\""
                                << "'';--\" DROP TABLE Zembrel; --";
        QTest::newRow("like wildcards") << "100%_完成"
                                        << "%_%_\\ * ? [a]";
        // Control characters are refused in a title but kept in a text; the same escape sequence
        // appears in both tests.
        QTest::newRow("control characters in the text") << "控制字符"
                                                        << "\x01\x02\x1b[31m\x7f\tend";
        QTest::newRow("white space of every kind around the title")
            << QString::fromUtf8("\t\u3000\u00A0 题目 \u2003") << "x";
        QTest::newRow("beyond the BMP")
            << QString::fromUtf8("😀𠀀 emoji") << QString::fromUtf8("🎵𝄞 music");
        QTest::newRow("right to left")
            << QString::fromUtf8("שלום عربي") << QString::fromUtf8("مرحبا\nשלום");
        // 100 characters here are 200 UTF-16 units and 400 bytes of UTF-8, so the row passes only
        // if the limit counts code points. The refused row below has 101.
        QTest::newRow("100 characters beyond the BMP")
            << repeated(QString::fromUtf8("😀"), 100) << "x";
    }
    void storedExactly() {
        QFETCH(QString, title);
        QFETCH(QString, text);
        click("command2_1");
        text2()->setText(title);
        text3()->setPlainText(text);
        click("command2_3");

        // Checked first, so that a refusal fails here and not as a wrong record count.
        QCOMPARE(fakes_->messages.shown.size(), 0);
        const auto entries = store::LoadTitles(path_, kTable);
        QCOMPARE(entries.size(), std::size_t(2));
        // The title without the white space at its ends, as an import takes it.
        QCOMPARE(QString::fromStdString(entries.back().title),
                 QString::fromStdString(store::TrimTitle(title.toStdString())));
        const QString stored =
            QString::fromStdString(store::ViewMemo(path_, kTable, entries.back().rowid).value());
        // Line breaks are stored as CR LF. replace() edits in place, so it works on a copy: text
        // itself is compared once more below.
        QCOMPARE(stored, QString(text).replace("\n", "\r\n"));
        // Selecting it shows it again as typed.
        select(1);
        QCOMPARE(text1()->toPlainText(), text);
    }

    // The titles an import leaves out (store/record_rules.h) are refused here
    // too, each with its message.
    void badTitleIsRefusedKeepingTheBoxes_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("over 100 characters")
            << repeated(QString::fromUtf8("😀"), 101) << "字段名称不能超过100个字符，请重输！";
        // The literal is split because a hex escape takes in every hex digit after it: "\x01c"
        // would be the single character 0x1C.
        QTest::newRow("a control character") << "a\tb\x01"
                                                "c"
                                             << "字段名称不能含有控制字符，请重输！";
        QTest::newRow("an escape sequence") << "red \x1b[31m"
                                            << "字段名称不能含有控制字符，请重输！";
        // The tab is a control character too, yet the message is the one for an empty title, so
        // trimming has to come before the control character check.
        QTest::newRow("white space alone")
            << QString::fromUtf8("\u3000\t\u00A0") << "字段名称不能为空值，请重输！";
    }
    void badTitleIsRefusedKeepingTheBoxes() {
        QFETCH(QString, title);
        QFETCH(QString, message);
        click("command2_1");
        text2()->setText(title);
        text3()->setPlainText("kept");
        click("command2_3");
        QCOMPARE(fakes_->messages.shown.size(), 1);
        QCOMPARE(fakes_->messages.shown[0].text, message);
        QCOMPARE(fakes_->messages.shown[0].style, platform::MessageStyle::Exclamation);
        QVERIFY(text2()->isVisible());
        QCOMPARE(text2()->text(), title);
        QCOMPARE(text3()->toPlainText(), QString("kept"));
        QCOMPARE(store::LoadTitles(path_, kTable).size(), std::size_t(1));
    }

    void pastedTwentyMegabytesAreStored() {
        // About 20 MB of UTF-8, pasted as one piece.
        const QString line = QString::fromUtf8("大文本 large pasted text 第二十兆\n");
        // The divisor is the line's size in UTF-8, 41 bytes, not its 27 UTF-16 units: 20971520 /
        // 41 gives 511500 lines, or 20971500 bytes.
        const QString text =
            repeated(line, static_cast<int>(qsizetype{20} * 1024 * 1024 / line.toUtf8().size()));
        QVERIFY(text.toUtf8().size() >= qsizetype{19} * 1024 * 1024);
        click("command2_1");
        text2()->setText("large");
        QApplication::clipboard()->setText(text);
        text3()->setFocus();
        // A real key press takes the text box's own paste path, which setPlainText would bypass.
        QTest::keyClick(text3(), Qt::Key_V, Qt::ControlModifier);
        // An empty document already counts one character, its closing paragraph separator, so less
        // than 2 means nothing was pasted.
        if (text3()->document()->characterCount() < 2)
            QSKIP("this platform has no clipboard");
        click("command2_3");

        QCOMPARE(fakes_->messages.shown.size(), 0);
        const auto entries = store::LoadTitles(path_, kTable);
        const std::string stored = store::ViewMemo(path_, kTable, entries.back().rowid).value();
        QCOMPARE(QString::fromStdString(stored), QString(text).replace("\n", "\r\n"));
        // The window still answers.
        QTest::qWait(1);
        QVERIFY(w_->isVisible());
    }
};

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
