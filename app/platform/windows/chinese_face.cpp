#include "chinese_face.h"

namespace zembrel::platform {

// Windows links the Chinese face to the user-interface font by itself.
QString ChineseUiFace() {
    return {};
}

} // namespace zembrel::platform
