#include "platform/folders.h"

#include <QDir>
#include <QFileInfo>

namespace zembrel::platform {

// The user's own folders on Windows are private by their inherited access
// rights; a folder made here takes them.
bool FolderWritable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

bool MakePrivateFolder(const QString& folder, QString* error) {
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir())
        return true;
    if (error)
        *error = QStringLiteral("cannot make the folder");
    return false;
}

bool IsPrivateFolder(const QString& folder) {
    return QFileInfo(folder).isDir();
}

} // namespace zembrel::platform
