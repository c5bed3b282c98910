// The main window's pure rules: captions, text conversions, the title list's
// lookup and the layout arithmetic, without a window.
#include "main_window/caption.h"
#include "main_window/layout.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"

#include <QTest>

#include <cmath>

using namespace zembrel::main_window;
namespace L = zembrel::main_window::layout;

// Compares the results of free functions and of one list model with values worked out by hand. The
// layout tests share one path: designState builds a starting state, placeControls returns a new
// state for a requested split, and the test compares its rectangles, measured in twips. Some tests
// feed a returned state in again, because a step that is skipped leaves the old value standing and
// later steps read it. A slot whose name ends in _data supplies the rows for the slot it is named
// after, which Qt Test runs once per row.
Q_DECLARE_METATYPE(L::Rect)

namespace {

// The design sizes, as the window has them before its first layout.
L::LayoutState designState(double outerWidth, double scaleHeight, bool browseMode) {
    L::LayoutState s;
    s.outerWidth = outerWidth;
    s.scaleHeight = scaleHeight;
    s.picture2Top = 0;
    s.picture2Height = 775;
    s.browseMode = browseMode;
    // A Rect lists left, top, width and height, so the list starts 3255 wide and 3108 high. The
    // tests of skipped steps expect exactly these leftovers, so a number changed here changes
    // their results too.
    s.list1 = {0, 1140, 3255, 3108};
    s.text1 = {2340, 1140, 4452, 3552};
    s.text2 = {120, 4560, 1812, 372};
    s.text3 = {2700, 4680, 2172, 372};
    s.label1 = {0, 780, 2112, 324};
    s.label2 = {2400, 780, 4032, 324};
    s.splitterHandle = {0, 0, 150, 4785};
    return s;
}

} // namespace

class TestMainWindowRules : public QObject {
    Q_OBJECT

private slots:
    void captions_data();
    void captions();
    void trimSpaces_data();
    void trimSpaces();
    void lineBreaks();
    void codePointLength();
    void rowOfIdentity();
    void browseLayout_data();
    void browseLayout();
    void editLayout();
    void shortClientKeepsHeights();
    void failingWidthStepSkipped();
    void adjustedValuesFeedLaterSteps();
    void dragBar_data();
    void dragBar();
    void dragBarAtPress();
};

// The index counts from zero and the caption from one: index 2 of 12 reads as record 3. The last
// row uses numbers that a 16-bit integer could not hold.
void TestMainWindowRules::captions_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("count_caption");
    QTest::addColumn<QString>("browsing_caption");
    QTest::newRow("twelve, third") << 12 << 2 << "Zembrel1.0--共有12条记录"
                                   << "Zembrel1.0--共有12条记录-这是第3条记录";
    QTest::newRow("one, first") << 1 << 0 << "Zembrel1.0--共有1条记录"
                                << "Zembrel1.0--共有1条记录-这是第1条记录";
    QTest::newRow("beyond 16 bits") << 1000000 << 999999 << "Zembrel1.0--共有1000000条记录"
                                    << "Zembrel1.0--共有1000000条记录-这是第1000000条记录";
}

void TestMainWindowRules::captions() {
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(QString, count_caption);
    QFETCH(QString, browsing_caption);
    QCOMPARE(CountCaption(count), count_caption);
    QCOMPARE(BrowsingCaption(count, index), browsing_caption);
}

// Just two characters are taken off, the ASCII space and the ideographic space U+3000, and only at
// the ends.
void TestMainWindowRules::trimSpaces_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("ascii") << "  标题 a  "
                           << "标题 a";
    QTest::newRow("ideographic") << QString::fromUtf8("\u3000 标题\u3000") << "标题";
    QTest::newRow("only spaces") << QString::fromUtf8(" \u3000 ") << "";
    // Trimming stops at the first character that is neither kind of space. The outermost spaces
    // go, the tabs stay, and the spaces next to x are then no longer at an end, so they stay too.
    QTest::newRow("tabs and breaks stay") << " \t\n x \n\t "
                                          << "\t\n x \n\t";
    QTest::newRow("inner spaces stay") << "a  \u3000b" << QString::fromUtf8("a  \u3000b");
}

void TestMainWindowRules::trimSpaces() {
    QFETCH(QString, typed);
    QFETCH(QString, trimmed);
    QCOMPARE(TrimSpaces(typed), trimmed);
}

// Storing turns a line feed into CR LF and showing turns CR LF into a line feed. The two are not
// exact inverses: a lone line feed in stored text is shown as it is, and would be stored as CR LF
// afterwards.
void TestMainWindowRules::lineBreaks() {
    QCOMPARE(ToStoredText(QStringLiteral(" a\nb \n")), std::string(" a\r\nb \r\n"));
    QCOMPARE(ToStoredText(QStringLiteral("\n\n")), std::string("\r\n\r\n"));
    // A break that is CR LF already must not gain a second carriage return.
    QCOMPARE(ToStoredText(QStringLiteral("a\r\nb")), std::string("a\r\nb"));
    QCOMPARE(ToShownText("a\r\nb\nc"), QStringLiteral("a\nb\nc"));
    QCOMPARE(ToShownText("中文\r\n"), QStringLiteral("中文\n"));
}

// Counts code points, not QString's 16-bit units. U+20000 is held as a surrogate pair, so together
// with the letter after it size() is 3 while the length is 2.
void TestMainWindowRules::codePointLength() {
    QCOMPARE(CodePointLength(QString(100, QChar(0x4E2D))), 100);
    // A character outside the basic plane counts once.
    QCOMPARE(CodePointLength(QString::fromUtf8("\U00020000a")), 2);
}

void TestMainWindowRules::rowOfIdentity() {
    TitleListModel model;
    model.setEntries({{3, "a"}, {7, "b"}, {8, "c"}, {20, "d"}});
    QCOMPARE(model.rowOf(3), 0);
    QCOMPARE(model.rowOf(8), 2);
    QCOMPARE(model.rowOf(20), 3);
    // 5 falls into the gap between 3 and 7, and 21 lies past the last entry. Both must give -1,
    // not a neighbouring row.
    QCOMPARE(model.rowOf(5), -1);
    QCOMPARE(model.rowOf(21), -1);
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("b"));
    QCOMPARE(model.data(model.index(1), Qt::AccessibleTextRole).toString(), QStringLiteral("b"));
}

// A request below 2000 becomes 3000, not 2000; after that, a split above the outer width less 3000
// is cut to that value. At width 7440 the upper limit is 4440, so 6000 becomes 4440.
void TestMainWindowRules::browseLayout_data() {
    QTest::addColumn<double>("outer_width");
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("split");
    QTest::newRow("first show") << 12000.0 << 0.0 << 3000.0;
    QTest::newRow("1999 becomes 3000") << 12000.0 << 1999.0 << 3000.0;
    QTest::newRow("2000 stays") << 12000.0 << 2000.0 << 2000.0;
    QTest::newRow("inside") << 12000.0 << 5000.5 << 5000.5;
    QTest::newRow("at width - 3000") << 12000.0 << 9000.0 << 9000.0;
    QTest::newRow("beyond width - 3000") << 12000.0 << 9500.0 << 9000.0;
    QTest::newRow("least width, far right") << 7440.0 << 6000.0 << 4440.0;
    QTest::newRow("least width, 2000") << 7440.0 << 2000.0 << 2000.0;
}

void TestMainWindowRules::browseLayout() {
    QFETCH(double, outer_width);
    QFETCH(double, requested);
    QFETCH(double, split);
    // The height of 5000 expected below is the scale height 6000 less the toolbar's top, 0, and
    // 1000.
    const L::LayoutState before = designState(outer_width, 6000, true);
    const L::LayoutState s = L::placeControls(before, requested);

    QCOMPARE(s.list1, (L::Rect{0, 1099, split, 5000}));
    // With a split of 3000 the text starts at 3040 and is 12000 - 3140 = 8860 wide. Its label is
    // 40 narrower, 8820.
    QCOMPARE(s.text1, (L::Rect{split + 40, 1099, outer_width - (split + 140), 5000}));
    QCOMPARE(s.label1, (L::Rect{0, 780, split, 324}));
    QCOMPARE(s.label2, (L::Rect{split + 40, 780, outer_width - (split + 140) - 40, 324}));
    QCOMPARE(s.splitterHandle, (L::Rect{split, 1099, 150, 5000}));
    // The edit boxes stay where they were.
    QCOMPARE(s.text2, before.text2);
    QCOMPARE(s.text3, before.text3);
    // Laying out twice gives the same result.
    const L::LayoutState again = L::placeControls(s, s.splitterHandle.left);
    QCOMPARE(again.list1, s.list1);
    QCOMPARE(again.text1, s.text1);
}

// With browseMode false the same arithmetic goes to text2 and text3, and list1 and text1 come back
// as they went in.
void TestMainWindowRules::editLayout() {
    const L::LayoutState before = designState(12000, 6000, false);
    const L::LayoutState s = L::placeControls(before, 4000);
    QCOMPARE(s.text2, (L::Rect{0, 1099, 4000, 5000}));
    QCOMPARE(s.text3, (L::Rect{4040, 1099, 12000 - 4140, 5000}));
    QCOMPARE(s.label1.width, 4000.0);
    QCOMPARE(s.label2, (L::Rect{4040, 780, 12000 - 4180, 324}));
    QCOMPARE(s.splitterHandle, (L::Rect{4000, 1099, 150, 5000}));
    QCOMPARE(s.list1, before.list1);
    QCOMPARE(s.text1, before.text1);
}

void TestMainWindowRules::shortClientKeepsHeights() {
    L::LayoutState before = designState(12000, 6000, true);
    before = L::placeControls(before, 3000);
    // 900 - 1000 would be a negative height, so that step is skipped and the 5000 of the layout
    // before it stays.
    before.scaleHeight = 900; // shorter than toolbar top + 1000
    const L::LayoutState s = L::placeControls(before, 4000);
    QCOMPARE(s.list1.height, 5000.0);
    QCOMPARE(s.text1.height, 5000.0);
    QCOMPARE(s.splitterHandle.height, 5000.0);
    // The other steps still ran.
    QCOMPARE(s.list1.width, 4000.0);
    QCOMPARE(s.text1.left, 4040.0);

    // A fresh window keeps its design heights, and copies the list's.
    const L::LayoutState fresh = L::placeControls(designState(12000, 500, true), 0);
    QCOMPARE(fresh.list1.height, 3108.0);
    // The text and the handle start at 3552 and 4785 and still end at 3108: they take the list's
    // height even when the list's own step was skipped.
    QCOMPARE(fresh.text1.height, 3108.0);
    QCOMPARE(fresh.splitterHandle.height, 3108.0);
}

void TestMainWindowRules::failingWidthStepSkipped() {
    // An outer width under 3000 asks for a negative split: the widths that
    // would be negative are skipped, the handle still moves.
    const L::LayoutState s = L::placeControls(designState(2500, 6000, true), 0);
    QCOMPARE(s.splitterHandle.left, -500.0);
    QCOMPARE(s.list1.width, 3255.0);
    QCOMPARE(s.text1.left, -460.0);
    // The list refused its width of -500 and kept 3255, and the later steps count from that: 2500
    // - (3255 + 140) = -895 is refused as well, so 4452 stays and label2 gets 4452 - 40 = 4412.
    // The left edge follows the split instead: -500 + 40 = -460.
    QCOMPARE(s.text1.width, 4452.0);
    QCOMPARE(s.label1.width, 3255.0);
    QCOMPARE(s.label2.width, 4412.0);
}

void TestMainWindowRules::adjustedValuesFeedLaterSteps() {
    // The toolkit keeps whole pixels: 2000 twips become 1995 (133 pixels).
    const L::Adjust pixels = [](L::Control, L::Measure, double v) {
        return 15.0 * static_cast<double>(std::lround(v / 15));
    };
    const L::LayoutState s = L::placeControls(designState(12000, 6000, true), 2000, pixels);
    QCOMPARE(s.list1.width, 1995.0);
    QCOMPARE(s.text1.left, 2040.0);
    // 12000 - (1995 + 140) = 9865 twips, kept as 658 pixels.
    QCOMPARE(s.text1.width, 9870.0);
    QCOMPARE(s.label1.width, 1995.0);
    // Positions pass through the adjustment too: 1099 / 15 is 73.27, kept as 73 pixels or 1095
    // twips.
    QCOMPARE(s.list1.top, 1095.0);
}

// The bar stands at the handle's left plus x, held between 500 and the width less 500. 3000 - 2800
// = 200 is raised to 500, and 3000 + 9000 = 12000 is lowered to 11500.
void TestMainWindowRules::dragBar_data() {
    QTest::addColumn<double>("handle_left");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("bar_left");
    QTest::newRow("follows") << 3000.0 << 1500.0 << 4500.0;
    QTest::newRow("left limit") << 3000.0 << -2800.0 << 500.0;
    QTest::newRow("far left") << 3000.0 << -90000.0 << 500.0;
    QTest::newRow("at 500") << 3000.0 << -2500.0 << 500.0;
    QTest::newRow("right limit") << 3000.0 << 9000.0 << 11500.0;
    QTest::newRow("at width - 500") << 3000.0 << 8500.0 << 11500.0;
}

void TestMainWindowRules::dragBar() {
    QFETCH(double, handle_left);
    QFETCH(double, x);
    QFETCH(double, bar_left);
    QCOMPARE(L::DragBarLeft(handle_left, x, 12000), bar_left);
}

// The bar is half as wide as the handle with the fraction dropped, so 151 gives 75, and its height
// is 20 less. A handle 10 high would give -10, which becomes 0.
void TestMainWindowRules::dragBarAtPress() {
    QCOMPARE(L::DragBarAtPress({3000, 1099, 150, 5000}), (L::Rect{3000, 1099, 75, 4980}));
    QCOMPARE(L::DragBarAtPress({3000, 1099, 151, 10}), (L::Rect{3000, 1099, 75, 0}));
}

// Sets up a QCoreApplication only, so a test that creates a widget cannot run under this main.
QTEST_GUILESS_MAIN(TestMainWindowRules)
#include "test_main_window_rules.moc"
