#include "platform/chinese_face.h"

#include <fontconfig/fontconfig.h>

#include <QByteArray>

#include <map>
#include <mutex>

namespace zembrel::platform {
namespace {

// Two characters every Chinese face holds: 中文.
constexpr FcChar32 kHanProbe[] = {0x4E2D, 0x6587};

const FcChar8* fc(const char* text) {
    return reinterpret_cast<const FcChar8*>(text);
}

// The face the configuration chooses for Chinese text in the sans-serif
// family: coverage outranks the family in its order of preference, so the
// match is the face the family's fallbacks lead to. Empty when there is none.
QString matchChineseSansFace() {
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* han = FcCharSetCreate();
    if (!pattern || !han) {
        if (pattern)
            FcPatternDestroy(pattern);
        if (han)
            FcCharSetDestroy(han);
        return {};
    }
    FcPatternAddString(pattern, FC_FAMILY, fc("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, fc("zh-cn"));
    for (const FcChar32 c : kHanProbe)
        FcCharSetAddChar(han, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, han);
    FcCharSetDestroy(han);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return {};
    QString face;
    FcChar8* family = nullptr;
    FcCharSet* covered = nullptr;
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch) {
        bool all = true;
        for (const FcChar32 c : kHanProbe)
            all = all && FcCharSetHasChar(covered, c);
        if (all)
            face = QString::fromUtf8(reinterpret_cast<const char*>(family));
    }
    FcPatternDestroy(match);
    return face;
}

} // namespace

bool FaceInstalled(const QString& face) {
    // Asked for a few names, each once.
    static std::mutex mutex;
    static std::map<QString, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto found = known.find(face); found != known.end())
        return found->second;
    FcInit();
    bool installed = false;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (pattern && objects) {
        const QByteArray name = face.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, fc(name.constData()));
        // Lists the faces one of whose names is `face` (compared as fontconfig
        // compares family names, without regard to case or spaces).
        if (FcFontSet* faces = FcFontList(nullptr, pattern, objects)) {
            installed = faces->nfont > 0;
            FcFontSetDestroy(faces);
        }
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    known.emplace(face, installed);
    return installed;
}

QString ChineseUiFace() {
    // Reads the font configuration, which the toolkit's first text would
    // read anyway.
    FcInit();
    return matchChineseSansFace();
}

} // namespace zembrel::platform
