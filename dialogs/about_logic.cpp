/*
 * Supplies the about window with its texts, its two addresses and the arithmetic of its scrolling
 * announcement. The texts and addresses are put together from constants in the settings on each
 * call. Opening an address goes through the desktop service, with a message that offers the
 * address for copying as the fallback. The scrolling keeps no state here: the caller holds a
 * ScrollPlace, gets the first from ScrollStart() and passes it to ScrollTick() for each step.
 */
#include "dialogs/about_logic.h"

#include "platform/services.h"

#include "settings/display_settings.h"

#include <QStringList>

namespace zembrel::dialogs {

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

// Joins lines, each followed by CR LF.
QString linesText(const QStringList& lines) {
    // The last line gets its CR LF too, and an empty string in the list becomes a blank line.
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

} // namespace

QString CreditsText() {
    const QString author = u8(settings::AuthorName);
    return linesText({
        u8(settings::ProgramVersionTitle),
        QString(),
        u8("程序编制：") + author,
        QString(),
        u8("界面设计：") + author,
    });
}

QString AnnouncementText() {
    const QString author = u8(settings::AuthorName);
    const QString program = u8(settings::ProgramVersionTitle);
    // The lines are broken by hand and sentences run on from one entry to the next, so a changed
    // wording may need the following lines broken anew.
    return linesText({
        u8("         ") + program + u8("公告"),
        QString(),
        u8("     ") + program + u8("是一个免费软件。"),
        u8("本人自学编程一年有余，深知其中的苦与"),
        u8("乐，常常为了一个功能无人可问而花费很"),
        u8("长的时间。为了让后来者少走这样的弯路，"),
        u8("我编写了这个程序并公开源代码，任何人"),
        u8("都可以免费传播和使用。欢迎访问我的"),
        u8("主页：") + u8(settings::AuthorHomepage) + u8(" 下载。"),
        u8("希望更多的程序员公开自己的源代码，推"),
        u8("动中国软件业的发展。有问题者可来信。"),
        u8("可写信至："),
        u8(settings::AuthorAddress),
        u8("       ") + author + u8(" 收"),
        u8("邮编：") + u8(settings::AuthorPostcode),
        u8("E-mail:") + u8(settings::AuthorEmail),
        u8("     "),
        u8("              ") + author + u8("最后修改于99年11月"),
    });
}

QString DisclaimerText() {
    return u8("版权所有 1998-1999 ") + u8(settings::AuthorName);
}

QString MailAddress() {
    return QStringLiteral("MailTo:") + u8(settings::AuthorEmail);
}

QString HomepageAddress() {
    return QStringLiteral("Http:\\\\") + u8(settings::AuthorHomepage);
}

namespace {

void openOrTell(const QString& address, const QString& why, const QString& toCopy) {
    // The callback holds copies of both strings, so it does not depend on the caller's strings if
    // it runs after this function has returned.
    platform::services().desktop->openAddress(address, [why, toCopy] {
        platform::services().messages->showAbout(why, toCopy, platform::MessageStyle::Exclamation,
                                                 u8(settings::ProgramTitle));
    });
}

} // namespace

void OpenMailAddress() {
    // The address opened carries the MailTo: prefix, the one offered for copying does not, since
    // it is to be pasted into a mail program.
    openOrTell(MailAddress(),
               QStringLiteral("这台电脑上没有可以写电子邮件的程序，无法给作者写信。"
                              "请把下面的地址复制到您使用的电子邮件程序中："),
               u8(settings::AuthorEmail));
}

void OpenHomepageAddress() {
    openOrTell(HomepageAddress(),
               QStringLiteral("这台电脑上没有可以打开网页的程序（浏览器），无法访问作者的主页。"
                              "请把下面的地址复制到您使用的浏览器中："),
               QStringLiteral("http://") + u8(settings::AuthorHomepage));
}

// A plain proportion: a length equal to clientHeight gives kAboutScaleHeight, half of it gives
// half. Both arguments must be in the same unit, and clientHeight must not be 0.
double AboutUserScaleY(double twips, double clientHeight) {
    return twips * kAboutScaleHeight / clientHeight;
}

// Label 3 begins just below the visible area and label 4 follows it after the gap. With a
// scaleHeight of 3000 and a label3Height of 1000 the tops are 3000 and 4000 + kAnnouncementGap.
ScrollPlace ScrollStart(const ScrollMeasures& measures) {
    ScrollPlace place;
    place.label3Top = measures.scaleHeight;
    place.label4Top = measures.label3Height + measures.scaleHeight + kAnnouncementGap;
    return place;
}

ScrollPlace ScrollTick(const ScrollPlace& place, const ScrollMeasures& measures) {
    // Both tops move by the same step, which keeps the distance set by ScrollStart() for the whole
    // cycle.
    ScrollPlace moved{place.label3Top - kScrollStep, place.label4Top - kScrollStep};
    // The bottom edge is in twips, the limit in the window's scale (under one
    // unit): the test passes once the announcement has left the top.
    if (moved.label4Top + measures.label4Height < measures.restartLimit)
        return ScrollStart(measures);
    return moved;
}

int ScrollCycleTicks(const ScrollMeasures& measures) {
    // The way label 4's bottom edge travels from its start to the top, so it must be kept in step
    // with the sum in ScrollStart().
    const int travel =
        measures.scaleHeight + measures.label3Height + kAnnouncementGap + measures.label4Height;
    // Rounds up, as a started step takes a whole tick: a travel of 100 with a step of 15 gives 114
    // / 15 = 7. After six ticks 10 would still be left.
    return (travel + kScrollStep - 1) / kScrollStep;
}

} // namespace zembrel::dialogs
