/*
 * Builds the Chinese text of a help topic and works out how many tiles cover a window.
 * HelpTopicText picks a builder by topic number: five return fixed wording, partly filled in from
 * the settings constants, while the sixth walks the commands the caller passes and looks up each
 * description by caption. Nothing is kept between calls. The tile arithmetic is independent of the
 * texts.
 */
#include "dialogs/help_logic.h"

#include "settings/display_settings.h"

#include <QStringList>

#include <cmath>

namespace zembrel::dialogs {

namespace {

// A function, not the literal prefix: the parenthesis leaves the literal a plain char string,
// decoded here as UTF-8. Narrow literals must therefore be compiled as UTF-8, or the Chinese comes
// out garbled.
QString u8(const char* text) {
    return QString::fromUtf8(text);
}

QString topicUse() {
    return u8("    Zembrel 1.0能用于各种程序、文章的收集、整理。让您不再为找寻不到资料而着急。");
}

QString topicUsage() {
    const QStringList lines = {
        u8("Zembrel 1.0的用法如下："),
        u8("-----------------------"),
        u8("1.进入程序主界面后，你如想增加记录，点击菜单下“增加记录”或图形菜单上“增加”按钮，"
           "然后输入文章主题、文章内容；"),
        u8("2.你如想删除记录，点击菜单下“删除记录”或图形菜单上“删除”按钮；"),
        u8("3.点击左边“程序名称”下的文章主题，则右边文本框显示相关内容。"),
    };
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

QString topicAuthor() {
    return u8("    ") + u8(settings::AuthorName) +
           u8("，大学读的是机械专业，毕业后在一家研究所做技术工作，业余时间自学编程。") +
           u8("本程序是我编写的第一个真正的免费软件，我的其他程序大多是专业软件。") +
           u8("本程序是我利用业余时间编写的，希望您喜欢。") + u8("我的主页地址为:") +
           u8(settings::AuthorHomepage) + u8("；E-mail地址:") + u8(settings::AuthorEmail) +
           u8("。") +
           u8("欢迎到我的主页参观或给我写信。主页里有我编写的大部分软件及源代码，相信您阅后定有收获"
              "。");
}

QString topicStatement() {
    return QStringLiteral("    ");
}

QString topicNotes() {
    const QString homepage = u8(settings::AuthorHomepage);
    const QStringList lines = {
        QString(),
        u8("2.作者的主页：") + homepage + u8("。"),
        u8("3.作者的伊妹儿：") + u8(settings::AuthorEmail) + u8("。"),
        u8("4.作者收集的程序及本程序的源代码都可以到作者的主页") + homepage + u8("下载。"),
        u8("5.软件运行环境:Windows 98或Windows 95，并需装有本程序窗体框架的运行库。"),
        u8("6.我的地址: ") + u8(settings::AuthorAddress),
        QString(16, QLatin1Char(' ')) + u8(settings::AuthorName),
        u8("邮编：") + u8(settings::AuthorPostcode),
        QString(),
        u8("                1999年11月22日于北京"),
        QString(25, QLatin1Char(' ')) + u8(settings::AuthorStudio),
    };
    // join puts CR LF between entries only, so the empty first entry opens the text with a blank
    // line and nothing follows the last, unlike topicUsage.
    return lines.join(QStringLiteral("\r\n"));
}

// What each command topic 6 may list does, by its menu caption. A command the
// menus gain is one line here; the menus decide which of them are listed.
struct KnownCommand {
    const char* caption;
    const char* does;
};
// Captions are compared whole, so an entry must repeat the menu's caption exactly, “…” included;
// otherwise the command is listed without a description.
constexpr KnownCommand kKnownCommands[] = {
    {"修改记录", "在原处修改所选记录的程序名称和附注，保存后记录仍在原来的位置。"},
    {"查找记录", "打开查找窗口，在程序名称、附注或两者中查找一段文字。"},
    {"查找下一个", "从所选记录之后，再找上次查找的文字。"},
    {"查找上一个", "从所选记录之前往回，再找上次查找的文字。"},
    {"撤销删除", "找回刚刚删除的记录。"},
    {"回收站…", "查看删除的记录，把它们找回或彻底清除。"},
    {"历史版本…", "查看所选记录以前保存过的各个版本，与现在的内容比较，需要时恢复其中一个。"
                  "每次保存都留下修改前的版本：最近30天的全部保留，30天到一年之间每天只留最后"
                  "一个，一年以前每月只留最后一个；与现在内容相同的保存不留版本。"},
    {"从备份恢复…", "用以前的一份备份代替现在的记录。"},
    {"压缩记录文件…", "先备份，再把记录文件重写得更小，记录不变。"},
    {"导出…", "把记录写到另一个文件中。"},
    {"导入…", "把另一个文件中的记录加进来。"},
    {"撤销导入", "把最近一次导入的记录一起移入回收站，需要时可以从回收站找回。"},
};

// A first command 修改记录 with shortcut Ctrl+R gives "1.修改记录（Ctrl+R）：" and its description. Without a
// shortcut the brackets go; without a description, the colon. An empty list still leaves the
// heading and the key help.
QString topicAdded(const QList<AddedCommand>& added) {
    QStringList lines = {
        u8("Zembrel 1.0后来增加的命令："),
        u8("-----------------------"),
    };
    int number = 0;
    for (const AddedCommand& command : added) {
        QString line = QString::number(++number) + u8(".") + command.caption;
        if (!command.shortcut.isEmpty())
            line += u8("（") + command.shortcut + u8("）");
        const QString does = AddedCommandDescription(command.caption);
        lines.append(does.isEmpty() ? line : line + u8("：") + does);
    }
    lines.append(QString());
    lines.append(u8("键盘："));
    lines.append(u8("在输入附注的文本框中，按Ctrl+Tab输入制表符，按Tab移到下一个控件。"));
    lines.append(u8(
        "在本窗口中，用方向键选择帮助主题，按回车或空格显示，按Tab移到帮助内容；按Esc关闭窗口。"));
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

// nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2, 3.5 gives
// 4.
int roundToEven(double value) {
    return static_cast<int>(std::nearbyint(value));
}

} // namespace

QString AddedCommandDescription(const QString& caption) {
    for (const KnownCommand& command : kKnownCommands)
        if (caption == u8(command.caption))
            return u8(command.does);
    return QString();
}

// Only topic 6 reads `added`; a number outside 1 to 6 yields an empty string.
QString HelpTopicText(int topic, const QList<AddedCommand>& added) {
    switch (topic) {
    case 1:
        return topicUse();
    case 2:
        return topicUsage();
    case 3:
        return topicAuthor();
    case 4:
        return topicStatement();
    case 5:
        return topicNotes();
    case 6:
        return topicAdded(added);
    default:
        return QString();
    }
}

TileCounts TileBackgroundCounts(double scaleWidth, double scaleHeight, double tileWidth,
                                double tileHeight) {
    // Integer division: 6528 by 1500 gives 4, and TileBackground, counting from 0 to 4, draws five
    // columns. The tile size must still be nonzero after rounding.
    return {roundToEven(scaleWidth) / roundToEven(tileWidth),
            roundToEven(scaleHeight) / roundToEven(tileHeight)};
}

} // namespace zembrel::dialogs
