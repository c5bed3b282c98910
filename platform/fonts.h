#pragma once

#include <QFont>
#include <QString>

namespace zembrel::platform {

// Maps the Chinese face names the windows ask for ("宋体", "楷体_GB2312", "隶书")
// to installed CJK fonts, so that every text renders, and gives the
// application's font the face the platform draws Chinese in as its next family
// (see chinese_face.h). Call once after the application object exists.
void installFontSubstitutions();

// A font of the face a window names ("宋体", "楷体_GB2312", "隶书", or any other),
// `points` large: that face where one bears its name, else the installed faces
// that stand in for it. A name that no face bears is not looked up by the
// toolkit at all: a failed lookup makes it ask the font configuration for the
// name's fallbacks, some milliseconds each, before it takes the stand-ins.
QFont FaceFont(const QString& face, qreal points);

} // namespace zembrel::platform
