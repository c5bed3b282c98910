// Every question a screen reader asks of a text control's pieces (the
// character, word, sentence, paragraph and line at, before and after an
// offset), at every offset of a table of texts, on the title box, the text
// box, the text pane, the find box and Help's text: each is answered, and
// well formed. A watchdog thread ends the test when one call has not come
// back after 2 s: Qt's own answer for a one-line box loops for good on some.
#include "dialogs/help_window.h"
#include "store/record_store.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QPlainTextEdit>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace zembrel;

namespace {

// Ends the process when a call it watches has run longer than its limit: a
// call that never returns cannot fail a test any other way.
class Watchdog {
public:
    static constexpr std::chrono::seconds kLimit{2};

    Watchdog() : thread_([this] { watch(); }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    template <typename Call> auto run(const QByteArray& what, Call&& call) {
        {
            const std::lock_guard lock(mutex_);
            what_ = what;
            since_ = std::chrono::steady_clock::now();
            busy_ = true;
        }
        auto result = call();
        const std::lock_guard lock(mutex_);
        busy_ = false;
        return result;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wake_.wait_for(lock, std::chrono::milliseconds(100));
            if (busy_ && std::chrono::steady_clock::now() - since_ > kLimit) {
                std::fprintf(stderr, "FAIL! no answer within %lld s to %s\n",
                             static_cast<long long>(kLimit.count()), what_.constData());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    QByteArray what_;
    std::chrono::steady_clock::time_point since_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

struct Answer {
    QString text;
    int start = -2;
    int end = -2;
};

const char* typeName(QAccessible::TextBoundaryType type) {
    switch (type) {
    case QAccessible::CharBoundary:
        return "character";
    case QAccessible::WordBoundary:
        return "word";
    case QAccessible::SentenceBoundary:
        return "sentence";
    case QAccessible::ParagraphBoundary:
        return "paragraph";
    case QAccessible::LineBoundary:
        return "line";
    case QAccessible::NoBoundary:
        break;
    }
    return "no boundary";
}

// A title of 100 characters, Chinese and Latin.
QString hundredCharacters() {
    QString title;
    while (title.size() < 100)
        title += QStringLiteral("长标题。Title, 一二三 ");
    return title.left(100);
}

// Qt's plain text boxes warn for every question about the piece before the
// first one; the answer (nothing) is right.
QtMessageHandler passOn = nullptr;
void dropCursorWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.startsWith(QLatin1String("QTextCursor::setPosition:")))
        return;
    passOn(type, context, text);
}

} // namespace

class TestTextQueries : public QObject, protected testing::WindowFixture {
    Q_OBJECT

private:
    Watchdog watchdog_;

    // Asks `control` every question at every offset of what it holds.
    void askEverything(QWidget* control, const QString& row) {
        QAccessibleInterface* object = QAccessible::queryAccessibleInterface(control);
        QVERIFY(object);
        QAccessibleTextInterface* text = object->textInterface();
        QVERIFY2(text, qPrintable(control->objectName()));
        const int length = text->characterCount();
        const QString all = text->text(0, length);
        for (const auto type :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            for (int offset = 0; offset <= length; ++offset) {
                for (const char* kind : {"at", "before", "after"}) {
                    const QByteArray what =
                        QStringLiteral("the %1 %2 offset %3 of %4 (%5)")
                            .arg(QLatin1String(typeName(type)), QLatin1String(kind))
                            .arg(offset)
                            .arg(control->objectName(), row)
                            .toUtf8();
                    const Answer answer = watchdog_.run(what, [&] {
                        Answer a;
                        if (kind[0] == 'a' && kind[1] == 't')
                            a.text = text->textAtOffset(offset, type, &a.start, &a.end);
                        else if (kind[0] == 'b')
                            a.text = text->textBeforeOffset(offset, type, &a.start, &a.end);
                        else
                            a.text = text->textAfterOffset(offset, type, &a.start, &a.end);
                        return a;
                    });
                    // Nothing, or a stretch of the text that reads as given.
                    if (answer.start < 0) {
                        QVERIFY2(answer.text.isEmpty(), what.constData());
                        continue;
                    }
                    QVERIFY2(answer.start <= answer.end && answer.end <= length, what.constData());
                    QVERIFY2(answer.text == all.mid(answer.start, answer.end - answer.start),
                             what.constData());
                }
            }
        }
    }

private slots:
    void initTestCase() { passOn = qInstallMessageHandler(dropCursorWarnings); }
    void cleanupTestCase() { qInstallMessageHandler(passOn); }
    void init() {
        setUpWindowFixture();
        store::CreateRecordFile(path_);
        QVERIFY(openWindow());
    }
    void cleanup() { tearDownWindowFixture(); }

    void everyQueryAnswers_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Chinese") << "新增的测试记录二";
        QTest::newRow("Latin") << "hello world. Next one!";
        QTest::newRow("mixed") << "咏鹅 abc 鹅鹅鹅。曲项向天歌！Don't stop? 3.14";
        QTest::newRow("empty") << "";
        QTest::newRow("one character") << "咏";
        QTest::newRow("a title of 100 characters") << hundredCharacters();
        QTest::newRow("lines, beyond the BMP") << "第一行𠀀\n第二行。\n\nthird 😀 line";
    }
    void everyQueryAnswers() {
        QFETCH(QString, text);
        // Browse mode: the text pane and the find box.
        text1()->setPlainText(text);
        askEverything(text1(), QTest::currentDataTag());
        trigger(QStringLiteral("MNUCZ"));
        auto* query = w_->findChild<QPlainTextEdit*>(QStringLiteral("txtFind"));
        QVERIFY(query);
        query->setPlainText(text);
        askEverything(query, QTest::currentDataTag());
        // Edit mode: the title box and the text box.
        trigger(QStringLiteral("MNUZJ"));
        text2()->setText(text);
        askEverything(text2(), QTest::currentDataTag());
        text3()->setPlainText(text);
        askEverything(text3(), QTest::currentDataTag());
        // Help's text.
        dialogs::HelpWindow help;
        auto* helpText = help.findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
        QVERIFY(helpText);
        helpText->setPlainText(text);
        askEverything(helpText, QTest::currentDataTag());
    }

    // The title box's words are single ideographs and runs of letters; its
    // characters lie where the box shows them; an edit by a screen reader is
    // one the user can take back; a hidden text gives no pieces.
    void titleBoxPieces() {
        trigger(QStringLiteral("MNUZJ"));
        text2()->setText(QStringLiteral("咏鹅 abc"));
        QAccessibleInterface* box = QAccessible::queryAccessibleInterface(text2());
        QAccessibleTextInterface* text = box->textInterface();
        int start = -1;
        int end = -1;
        const QRect first = text->characterRect(0);
        const QRect second = text->characterRect(1);
        QVERIFY(first.isValid() && second.left() >= first.right());
        QVERIFY(QRect(text2()->mapToGlobal(QPoint(0, 0)), text2()->size()).contains(first));
        QCOMPARE(text->offsetAtPoint(first.center() - QPoint(first.width() / 4, 0)), 0);
        box->editableTextInterface()->insertText(2, QStringLiteral("诗"));
        QCOMPARE(text2()->text(), QStringLiteral("咏鹅诗 abc"));
        text2()->undo();
        QCOMPARE(text2()->text(), QStringLiteral("咏鹅 abc"));
        QCOMPARE(text->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("咏"));
        QCOMPARE(text->textAfterOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("鹅 "));
        QCOMPARE(text->textAtOffset(6, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("abc"));
        QCOMPARE(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end),
                 QStringLiteral("咏鹅 abc"));
        text2()->setEchoMode(QLineEdit::Password);
        QCOMPARE(text->textAtOffset(0, QAccessible::WordBoundary, &start, &end), QString());
        QCOMPARE(start, -1);
        QVERIFY(!text->text(0, text->characterCount()).contains(u'咏'));
    }
};

QTEST_MAIN(TestTextQueries)
#include "test_text_queries.moc"
