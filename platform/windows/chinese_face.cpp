#include "platform/chinese_face.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace zembrel::platform {
namespace {

int CALLBACK found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM seen) {
    *reinterpret_cast<bool*>(seen) = true;
    return 0; // one is enough
}

// True when GDI knows a face of the name (its English or its Chinese one)
// holding the given character set.
bool gdiHasFace(const QString& face, BYTE charset) {
    if (face.isEmpty() || face.size() >= LF_FACESIZE)
        return false;
    LOGFONTW wanted{};
    wanted.lfCharSet = charset;
    const std::wstring name = face.toStdWString();
    name.copy(wanted.lfFaceName, LF_FACESIZE - 1);
    bool seen = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &wanted, found, reinterpret_cast<LPARAM>(&seen), 0);
    ReleaseDC(nullptr, screen);
    return seen;
}

} // namespace

bool FaceInstalled(const QString& face) {
    static std::mutex mutex;
    static std::map<QString, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto seen = known.find(face); seen != known.end())
        return seen->second;
    const bool installed = gdiHasFace(face, DEFAULT_CHARSET);
    known.emplace(face, installed);
    return installed;
}

QString ChineseUiFace() {
    // The face Windows draws its Simplified Chinese interface in since Vista,
    // then the one before it; on a machine with neither, the toolkit's own
    // fallback decides.
    for (const char* face : {"Microsoft YaHei UI", "Microsoft YaHei", "SimHei"}) {
        const QString name = QString::fromLatin1(face);
        if (gdiHasFace(name, GB2312_CHARSET))
            return name;
    }
    return {};
}

} // namespace zembrel::platform
