#pragma once

namespace zembrel::platform {

// Maps the Chinese face names the windows ask for ("宋体", "楷体_GB2312", "隶书")
// to installed CJK fonts, so that every text renders. Call once after the
// application object exists.
void installFontSubstitutions();

} // namespace zembrel::platform
