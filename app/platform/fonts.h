#pragma once

namespace zembrel::platform {

// Maps the Chinese face names the windows ask for ("宋体", "楷体_GB2312", "隶书")
// to installed CJK fonts, so that every text renders, and gives the
// application's font the face the platform draws Chinese in as its next family
// (see chinese_face.h). Call once after the application object exists.
void installFontSubstitutions();

} // namespace zembrel::platform
