#include "platform/chinese_face.h"

namespace zembrel::platform {

// Windows links the Chinese face to the user-interface font by itself.
QString ChineseUiFace() {
    return {};
}

// Windows finds its faces by any of their names at once.
bool FaceInstalled(const QString&) {
    return true;
}

} // namespace zembrel::platform
