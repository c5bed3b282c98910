// The About and Help windows' pure pieces: embossed text, the scroll, the
// texts, the addresses and the tiling.
#include "dialogs/about_logic.h"
#include "dialogs/emboss.h"
#include "dialogs/help_logic.h"
#include "platform/fonts.h"
#include "settings/display_settings.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace zembrel::dialogs;
namespace settings = zembrel::settings;

// Lets ScrollMeasures be a column type in scrollCycle_data and be read back with QFETCH. The macro
// has to stand outside any namespace, hence the full name.
Q_DECLARE_METATYPE(zembrel::dialogs::ScrollMeasures)

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Splitting gives one more element than there are CR LF pairs, so a text that ends in CR LF yields
// an empty last element. The size checks below count on this. A lone LF does not split.
QStringList crlfLines(const QString& text) {
    return text.split(QStringLiteral("\r\n"));
}

// The centre of the pixels that satisfy `test`; counts them in `count`.
template <typename Test> QPointF centroid(const QImage& image, Test test, int& count) {
    double sx = 0, sy = 0;
    // Reset here, so a caller's old count does not matter.
    count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(QColor(image.pixel(x, y)))) {
                sx += x;
                sy += y;
                ++count;
            }
    // With no matching pixel the result is the origin, which says nothing about position, so
    // callers check `count` before they use the point.
    return count ? QPointF(sx / count, sy / count) : QPointF();
}

// The fourth member is the bottom of the scroll area, 2220 of 3744 in the window's scale, about
// 0.86. It is the same for all the scroll tests; the heights are what vary.
ScrollMeasures measures(int scaleHeight, int label3Height, int label4Height) {
    return {scaleHeight, label3Height, label4Height, AboutUserScaleY(96 + 2124, 3744)};
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row.
class TestDialogsLogic : public QObject {
    Q_OBJECT

private slots:
    // Upper and lower case must give the same offset, and a style without an offset gives 0, 0.
    // The signs match embossRim: "D" moves the coloured copy left and up, so its rim lies at the
    // lower right.
    void embossOffsets_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::newRow("D") << "D" << -18 << -20;
        QTest::newRow("d") << "d" << -18 << -20;
        QTest::newRow("F") << "F" << 10 << 20;
        QTest::newRow("f") << "f" << 10 << 20;
        QTest::newRow("Y") << "Y" << 50 << -20;
        QTest::newRow("y") << "y" << 50 << -20;
        QTest::newRow("Dx counts by its first letter") << "Dx" << -18 << -20;
        // An empty style has no first letter to look at and must be handled like an unknown one.
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("other letter") << "Q" << 0 << 0;
    }
    void embossOffsets() {
        QFETCH(QString, style);
        QFETCH(int, dx);
        QFETCH(int, dy);
        // The extra parentheses keep the comma inside the braces from being taken as a separator
        // between macro arguments. The other comparisons with braced values need them for the same
        // reason.
        QCOMPARE(EmbossStyleOffset(style), (EmbossOffset{dx, dy}));
    }

    // Entries 4 and 12 are the same hue, dark at 128 and bright at 255. Entry 7 is lighter than
    // entry 8, 192 against 128. Entry 4 is also the colour embossRim draws with.
    void textModePalette() {
        QCOMPARE(TextModeColor(3), QColor(0, 128, 128));
        QCOMPARE(TextModeColor(4), QColor(128, 0, 0));
        QCOMPARE(TextModeColor(7), QColor(192, 192, 192));
        QCOMPARE(TextModeColor(8), QColor(128, 128, 128));
        QCOMPARE(TextModeColor(12), QColor(255, 0, 0));
        QCOMPARE(TextModeColor(15), QColor(255, 255, 255));
    }

    // The white copy shows only where the coloured one leaves it: on the side
    // away from the style's offset.
    void embossRim_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("rimRight"); // +1 right of the strokes, -1 left, 0 no rim
        QTest::addColumn<int>("rimDown");
        QTest::newRow("D: lower and right") << "D" << 1 << 1;
        QTest::newRow("F: upper and left") << "F" << -1 << -1;
        QTest::newRow("Y: lower and left") << "Y" << -1 << 1;
        QTest::newRow("other: none") << "Q" << 0 << 0;
    }
    // Finds the rim by measurement: the centre of the white pixels is compared with the centre of
    // the red ones, and the difference must point to the side the row names.
    void embossRim() {
        QFETCH(QString, style);
        QFETCH(int, rimRight);
        QFETCH(int, rimDown);
        // A point-symmetric glyph, magnified so that the one-pixel offsets
        // stay clear of glyph rounding.
        QImage image(200, 160, QImage::Format_RGB32);
        // This grey falls under neither pixel test below: it is not above 240 for white, and its
        // green and blue are not below 40 for red. So the pixels counted come from the text alone.
        image.fill(QColor(192, 192, 192));
        QPainter painter(&image);
        painter.scale(4, 4);
        QFont font;
        font.setPixelSize(24);
        font.setBold(true);
        painter.setFont(font);
        PrintEmbossedText(painter, QStringLiteral("O"), style, 150, 30, 4);
        // The call leaves the text colour in the pen. This is read before painter.end(), because
        // an ended painter no longer gives its pen.
        QCOMPARE(painter.pen().color(), TextModeColor(4));
        painter.end();

        int whites = 0, reds = 0;
        const QPointF white = centroid(
            image, [](QColor c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; },
            whites);
        const QPointF red = centroid(
            image, [](QColor c) { return c.red() > 100 && c.green() < 40 && c.blue() < 40; }, reds);
        // Proves that something was drawn. Without it, the row with no rim would pass on an empty
        // image, which has no white pixels either.
        QVERIFY(reds > 100);
        // With a zero offset the coloured copy lies exactly on the white one and covers it.
        if (rimRight == 0) {
            QCOMPARE(whites, 0);
            return;
        }
        // Also makes sure that the white centre below rests on real pixels and is not the origin
        // that centroid returns for none.
        QVERIFY2(whites > 20, qPrintable(QString::number(whites)));
        // The glyph is point-symmetric, so two copies in the same place would share one centre,
        // and a difference comes from the part of the white copy left uncovered.
        const QPointF shift = white - red;
        // Multiplying by the expected sign lets one check serve both directions: for "F" a shift
        // of -0.5 times -1 gives 0.5, which passes, while a shift to the right turns negative and
        // fails.
        QVERIFY2(shift.x() * rimRight > 0.3, qPrintable(QString::number(shift.x())));
        QVERIFY2(shift.y() * rimDown > 0.3, qPrintable(QString::number(shift.y())));
    }

    void userScale() {
        // The bottom of the scroll area, 2220 of 3744 twips, in the window's scale.
        QVERIFY(qAbs(AboutUserScaleY(96 + 2124, 3744) - 0.86125) < 1e-4);
        // The full height must map exactly to the scale's height, so no tolerance is given here.
        QCOMPARE(AboutUserScaleY(3744, 3744), kAboutScaleHeight);
    }

    void scrollStart() {
        // The first label starts at the bottom of the area, at 2070. The second starts 30 below
        // the end of the first: 2070 + 1470 + 30 = 3570. The last height, 3900, plays no part in
        // the start.
        const ScrollMeasures m = measures(2070, 1470, 3900);
        QCOMPARE(ScrollStart(m), (ScrollPlace{2070, 1470 + 2070 + 30}));
    }

    // Counting ticks from a start to the next restart gives the cycle length.
    void scrollCycle_data() {
        QTest::addColumn<ScrollMeasures>("m");
        QTest::addColumn<int>("ticks");
        // The second label starts at 3570 and is 4000 high, so its bottom edge starts at 7570.
        // After 378 ticks of 20 it is at 10, and tick 379 restarts.
        QTest::newRow("travel 7570") << measures(2070, 1470, 4000) << 379;
        // Here the bottom edge starts at 7560, which is 378 times 20. After 377 ticks it is at 20,
        // and the tick that would bring it to 0 already restarts, so no extra tick is added.
        QTest::newRow("travel a multiple of 20") << measures(2070, 1470, 3990) << 378;
        // 2070 + 1464 + 30 + 15 = 3579. After 178 ticks the bottom edge is at 19, and tick 179
        // restarts.
        QTest::newRow("short announcement") << measures(2070, 1464, 15) << 179;
    }
    // Checks ScrollCycleTicks against a run of ScrollTick, so a change to the step, the gap or the
    // restart rule has to be made in both.
    void scrollCycle() {
        QFETCH(ScrollMeasures, m);
        QFETCH(int, ticks);
        QCOMPARE(ScrollCycleTicks(m), ticks);
        const ScrollPlace start = ScrollStart(m);
        ScrollPlace place = start;
        int counted = 0;
        // The tick comes before the test because the place equals the start at the outset; a plain
        // while loop would end at once.
        do {
            place = ScrollTick(place, m);
            ++counted;
            // The tick that restarts is left out, since the place is then back at the start. On
            // the others both labels must have moved by the same amount, with the second one's
            // bottom edge still above 0.
            if (place != start) {
                QCOMPARE(place.label3Top, start.label3Top - 20 * counted);
                QCOMPARE(place.label4Top, start.label4Top - 20 * counted);
                QVERIFY(place.label4Top + m.label4Height > 0);
            }
        } while (place != start && counted < 10000);
        // The limit of 10000 in the loop makes a scroll that never restarts fail here instead of
        // hanging the test.
        QCOMPARE(counted, ticks);
    }

    void scrollRestartTick() {
        const ScrollMeasures m = measures(2070, 1470, 4000);
        // The bottom edge at 40 moves to 20 and stays for one more tick.
        ScrollPlace place{-5000, 40 - 4000};
        place = ScrollTick(place, m);
        // Both labels move together. The first is far above the area at -5000, which does not
        // cause a restart; the bottom edge of the second decides that.
        QCOMPARE(place, (ScrollPlace{-5020, 20 - 4000}));
        place = ScrollTick(place, m);
        QCOMPARE(place, ScrollStart(m));
        // A bottom edge that reaches 1 stays; the next tick (at -19) restarts.
        place = ScrollTick(ScrollPlace{0, 21 - 4000}, m);
        QCOMPARE(place.label4Top + m.label4Height, 1);
        QCOMPARE(ScrollTick(place, m), ScrollStart(m));
    }

    void credits() {
        const QString author = u8(settings::AuthorName);
        // The expected text is built from the settings, so a change of the author's name does not
        // break the test, while a change of wording or line breaks does.
        QCOMPARE(CreditsText(), QStringLiteral("Zembrel1.0\r\n\r\n") + u8("程序编制：") + author +
                                    QStringLiteral("\r\n\r\n") + u8("界面设计：") + author +
                                    QStringLiteral("\r\n"));
    }

    void announcement() {
        const QString author = u8(settings::AuthorName);
        const QStringList lines = crlfLines(AnnouncementText());
        QCOMPARE(lines.size(), 19); // eighteen lines, each ending in CR LF
        QCOMPARE(lines.last(), QString());
        QCOMPARE(lines[0], u8("         Zembrel1.0公告"));
        QCOMPARE(lines[1], QString());
        // Exactly five spaces of indent: the sixth character must not be another one.
        QVERIFY(lines[2].startsWith(QStringLiteral("     ")) && lines[2][5] != u' ');
        // Compares just the beginning, so further text may follow the homepage on this line.
        QVERIFY(lines[8].startsWith(u8("主页：") + u8(settings::AuthorHomepage)));
        QCOMPARE(lines[11], u8("可写信至："));
        QCOMPARE(lines[12], u8(settings::AuthorAddress));
        QCOMPARE(lines[13], QStringLiteral("       ") + author + u8(" 收"));
        QCOMPARE(lines[14], u8("邮编：") + u8(settings::AuthorPostcode));
        QCOMPARE(lines[15], QStringLiteral("E-mail:") + u8(settings::AuthorEmail));
        // This line is five spaces, not empty; trimming the text would break it.
        QCOMPARE(lines[16], QStringLiteral("     "));
        QCOMPARE(lines[17], QString(14, u' ') + author + u8("最后修改于99年11月"));
    }

    void addresses() {
        QCOMPARE(MailAddress(), QStringLiteral("MailTo:") + u8(settings::AuthorEmail));
        // H t t p : \ \ and then the homepage.
        QCOMPARE(HomepageAddress(), QString::fromLatin1("Http:") + QChar(u'\\') + QChar(u'\\') +
                                        u8(settings::AuthorHomepage));
    }

    void tileCounts_data() {
        QTest::addColumn<double>("scaleWidth");
        QTest::addColumn<double>("scaleHeight");
        QTest::addColumn<double>("tileWidth");
        QTest::addColumn<double>("tileHeight");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // 6525 / 840 is about 7.8 and 4770 / 705 about 6.8; the fractions are dropped, which gives
        // 7 and 6.
        QTest::newRow("opening size") << 6525.0 << 4770.0 << 840.0 << 705.0 << 7 << 6;
        QTest::newRow("exact multiple still gets one more")
            << 5880.0 << 4230.0 << 840.0 << 705.0 << 7 << 6;
        // 600 / 705 is below 1, so the row count is 0 while the columns are still counted.
        QTest::newRow("shorter than one tile") << 5000.0 << 600.0 << 840.0 << 705.0 << 5 << 0;
        // Rounded first, 1680 / 840 and 1410 / 705 are both exactly 2. Dividing the raw values
        // would give about 1.998 and 1.999, and so 1 and 1 once the fraction is dropped.
        QTest::newRow("operands rounded before dividing")
            << 1679.5 << 1410.4 << 840.4 << 705.4 << 2 << 2;
    }
    void tileCounts() {
        QFETCH(double, scaleWidth);
        QFETCH(double, scaleHeight);
        QFETCH(double, tileWidth);
        QFETCH(double, tileHeight);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QCOMPARE(TileBackgroundCounts(scaleWidth, scaleHeight, tileWidth, tileHeight),
                 (TileCounts{columns, rows}));
    }

    void helpTopics() {
        QCOMPARE(
            HelpTopicText(1),
            u8("    Zembrel 1.0能用于各种程序、文章的收集、整理。让您不再为找寻不到资料而着急。"));
        QCOMPARE(
            HelpTopicText(2),
            u8("Zembrel 1.0的用法如下：\r\n"
               "-----------------------\r\n"
               "1.进入程序主界面后，你如想增加记录，点击菜单下“增加记录”或图形菜单上“增加”按钮，"
               "然后输入文章主题、文章内容；\r\n"
               "2.你如想删除记录，点击菜单下“删除记录”或图形菜单上“删除”按钮；\r\n"
               "3.点击左边“程序名称”下的文章主题，则右边文本框显示相关内容。\r\n"));

        const QString topic3 = HelpTopicText(3);
        QVERIFY(topic3.startsWith(QStringLiteral("    ") + u8(settings::AuthorName)));
        // Topic 3 is a single paragraph; breaking it into lines is left to whatever shows it.
        QVERIFY(!topic3.contains(u'\r') && !topic3.contains(u'\n'));
        QVERIFY(topic3.contains(u8("我的主页地址为:") + u8(settings::AuthorHomepage) +
                                u8("；E-mail地址:") + u8(settings::AuthorEmail) + u8("。")));
        QVERIFY(topic3.endsWith(u8("欢迎到我的主页参观或给我写信。主页里有我编写的大部分软件及源代"
                                   "码，相信您阅后定有收获。")));

        // Topic 4 consists of the indent alone.
        QCOMPARE(HelpTopicText(4), QStringLiteral("    "));

        const QString topic5 = HelpTopicText(5);
        // With no CR LF at the end, the split below has no empty last element: eleven lines mean
        // ten breaks.
        QVERIFY(!topic5.endsWith(QStringLiteral("\r\n")));
        const QStringList lines = crlfLines(topic5);
        QCOMPARE(lines.size(), 11);
        // The text opens with a line break, and its numbering begins at 2.
        QCOMPARE(lines[0], QString());
        QCOMPARE(lines[1], u8("2.作者的主页：") + u8(settings::AuthorHomepage) + u8("。"));
        QCOMPARE(lines[2], u8("3.作者的伊妹儿：") + u8(settings::AuthorEmail) + u8("。"));
        QVERIFY(lines[3].startsWith(u8("4.")) && lines[3].contains(u8(settings::AuthorHomepage)));
        QVERIFY(lines[4].startsWith(u8("5.软件运行环境:")));
        QCOMPARE(lines[5], u8("6.我的地址: ") + u8(settings::AuthorAddress));
        QCOMPARE(lines[6], QString(16, u' ') + u8(settings::AuthorName));
        QCOMPARE(lines[7], u8("邮编：") + u8(settings::AuthorPostcode));
        QCOMPARE(lines[8], QString());
        QCOMPARE(lines[9], u8("                1999年11月22日于北京"));
        QCOMPARE(lines[10], QString(25, u' ') + u8(settings::AuthorStudio));

        // Topic 6: the commands it is given, in that order, each with its
        // shortcut when it has one and what it does when that is known.
        const QStringList added =
            crlfLines(HelpTopicText(6, {{u8("修改记录"), QStringLiteral("Ctrl+R")},
                                        {u8("回收站…"), QString()},
                                        {u8("查找下一个"), QStringLiteral("F3")},
                                        {u8("新的命令"), QStringLiteral("Ctrl+J")}}));
        QCOMPARE(added.last(), QString());
        // Two lines come before the list, so mid(2, 5) takes the four commands and the blank line
        // that closes the list.
        QCOMPARE(
            added.mid(2, 5),
            (QStringList{u8("1.修改记录（Ctrl+R）：") + AddedCommandDescription(u8("修改记录")),
                         u8("2.回收站…：") + AddedCommandDescription(u8("回收站…")),
                         u8("3.查找下一个（F3）：") + AddedCommandDescription(u8("查找下一个")),
                         u8("4.新的命令（Ctrl+J）"), QString()}));
        // A description longer than three characters shows that the command is known. The command
        // is passed as the message, so a failure names it.
        for (const char* command : {"修改记录", "查找记录", "查找下一个", "撤销删除", "回收站…",
                                    "从备份恢复…", "导出…", "导入…"})
            QVERIFY2(AddedCommandDescription(u8(command)).length() > 3, command);
        // This empty result is why the fourth entry above ends after its shortcut, with no colon.
        QVERIFY(AddedCommandDescription(u8("新的命令")).isEmpty());
        // Without commands it lists none, and says the keys either way.
        for (const QString& topic6 : {HelpTopicText(6), HelpTopicText(6, {{u8("导出…"), {}}})}) {
            QVERIFY(topic6.contains(u8("Ctrl+Tab输入制表符")));
            QVERIFY(topic6.contains(u8("按Esc关闭窗口")));
        }
        // MultilineOption makes ^ match at the start of every line. Without it the check would
        // look at the start of the text alone and miss a list further down.
        QVERIFY(!HelpTopicText(6).contains(
            QRegularExpression(QStringLiteral("^1\\."), QRegularExpression::MultilineOption)));
        // A number past the last topic gives an empty text, not an error.
        QVERIFY(HelpTopicText(7).isEmpty());
    }
};

// Written out instead of using QTEST_MAIN, to make room for the font substitutions. They are
// installed once the application exists and before embossRim draws its text.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zembrel::platform::installFontSubstitutions();
    TestDialogsLogic test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_dialogs_logic.moc"
