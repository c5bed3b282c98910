#include "platform/fonts.h"

#include "platform/chinese_face.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QStringList>

namespace zembrel::platform {

namespace {

// The user-interface font keeps its face for everything it has, and draws
// Chinese in the face the platform would have fallen back to anyway.
void nameChineseFace() {
    QFont font = QApplication::font();
    QStringList families = font.families();
    // The face the font resolves to, not an alias such as "Sans Serif": a list
    // passes over a name that is no face.
    const QString own = QFontInfo(font).family();
    if (families.isEmpty())
        families.append(own);
    else
        families.first() = own;
    const QString face = ChineseUiFace();
    if (face.isEmpty() || families.contains(face))
        return;
    families.append(face);
    font.setFamilies(families);
    QApplication::setFont(font);
}

} // namespace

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
    nameChineseFace();
}

QFont FaceFont(const QString& face, qreal points) {
    QStringList families = QFont::substitutes(face);
    // A face installed under the name itself comes first, as it would for a
    // font of that name.
    if (families.isEmpty() || FaceInstalled(face))
        families.prepend(face);
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(points);
    return font;
}

} // namespace zembrel::platform
