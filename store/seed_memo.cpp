/*
 * Joins the announcement from its pieces and hands out one shared copy of it. The appends add no
 * separator, so a sentence may run on from one piece to the next, and the line breaks are the CR
 * LF pairs near the end.
 */
#include "store/seed_memo.h"

#include "settings/display_settings.h"

namespace zembrel::store {
namespace {

// The other product the author works on, split where the announcement breaks
// its line, and the author's programming language.
constexpr const char* kOtherProductHead = "星河图文";
constexpr const char* kOtherProductTail = "档案馆";
constexpr const char* kLanguage = "Visual Basic";

std::string buildSeedMemo() {
    using namespace zembrel::settings;
    const std::string crlf = "\r\n";
    std::string memo;
    memo += "     您是否为了找寻一篇下";
    memo += "载的文章或程序不知放在那里而着急，是否对太多有价值的文章";
    memo += "无法管理而头疼，作者在这方面有太多感触，由此，“Zembrel”";
    memo += "诞生了。这是作者编写的第一个真正意义上的自由软件，其余编写";
    // The std::string around one operand is needed: + cannot join two char pointers.
    memo += std::string("的大多为专业软件，现正主要参与开发“") + kOtherProductHead;
    memo +=
        std::string(kOtherProductTail) + "”，此为忙里偷闲之作品，希望您能够喜欢。使用方法见帮助。";
    memo +=
        std::string("如果您想要作者收集的") + kLanguage + "程序，请到作者的主页：" + AuthorHomepage;
    memo += "下载；如果您想要该软件的源代码，也请来访问。希望您能够留言，";
    memo += "提出宝贵意见，以便我改进该作品，也希望您能在此基础上写出更";
    memo += std::string("好的软件。您如是") + kLanguage + "爱好者，请来信交流，我必尽己所能。作者";
    memo += std::string("自学") + kLanguage + "一年有余，有时为某一功能的实现要花费许多时间，深知";
    memo += "编程之苦、之乐。此为抛砖引玉，目的是希望更多的程序员公布";
    memo += "自己的源代码，促进中";
    memo += std::string("国软件事业的发展。若您有疑问，可E-mail:") + AuthorEmail;
    memo += crlf + "     " + crlf;
    memo += std::string(14, ' ') + AuthorName + "最后修改于99年11月" + crlf;
    return memo;
}

} // namespace

const std::string& SeedMemo() {
    // Built at the first call, which C++ makes thread-safe, and kept afterwards, so callers may
    // hold the reference.
    static const std::string memo = buildSeedMemo();
    return memo;
}

} // namespace zembrel::store
