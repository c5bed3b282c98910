#include "fonts.h"

#include <QFont>
#include <QStringList>

namespace zembrel::platform {

void installFontSubstitutions() {
    const QStringList song = {"AR PL UMing CN", "Noto Serif CJK SC", "Noto Sans CJK SC",
                              "AR PL UKai CN"};
    const QStringList kai = {"AR PL UKai CN", "AR PL UMing CN", "Noto Serif CJK SC",
                             "Noto Sans CJK SC"};
    QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    QFont::insertSubstitutions(QStringLiteral("楷体_GB2312"), kai);
    QFont::insertSubstitutions(QStringLiteral("楷体"), kai);
    // No brush face ships with the system: the Kai face is the closest.
    QFont::insertSubstitutions(QStringLiteral("隶书"), kai);
}

} // namespace zembrel::platform
