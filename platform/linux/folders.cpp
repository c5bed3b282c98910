/*
 * Tells how a folder stands for this user and makes private ones. MakeDataFolder first has
 * MakePrivateFolder create what is missing, then closes a folder that already stood open to
 * others. Paths turn from QString into the file system's bytes through QFile::encodeName before a
 * system call sees them. The two functions that make folders put the system's message in `error`
 * when the caller gave one.
 */
#include "platform/folders.h"

#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrel::platform {

bool FolderWritable(const QString& folder) {
    return !folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool MakePrivateFolder(const QString& folder, QString* error) {
    auto fail = [&](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return fail(ENOENT);
    // Each missing folder from the top down; an existing one is taken as it is.
    const QString clean = QDir::cleanPath(folder);
    // Starts past the root's slash: for "/a/b" the parts made are "/a" and then "/a/b", where no
    // further slash ends the loop.
    qsizetype next = 1;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), next);
        const QString part = slash < 0 ? clean : clean.left(slash);
        const QByteArray name = QFile::encodeName(part);
        if (::mkdir(name.constData(), 0700) == 0) {
            // The umask may have taken more than the group's and others' rights.
            if (::chmod(name.constData(), 0700) != 0)
                return fail(errno);
        } else if (errno != EEXIST) {
            return fail(errno);
        }
        if (slash < 0)
            break;
        next = slash + 1;
    }
    struct stat info {};
    // EEXIST also comes for a plain file or a link, so the end result is looked at, through links:
    // a link to a folder passes, a file gives ENOTDIR.
    if (::stat(QFile::encodeName(clean).constData(), &info) != 0)
        return fail(errno);
    if (!S_ISDIR(info.st_mode))
        return fail(ENOTDIR);
    return true;
}

bool MakeDataFolder(const QString& folder, QString* error) {
    if (!MakePrivateFolder(folder, error))
        return false;
    const std::string name = QFile::encodeName(QDir::cleanPath(folder)).toStdString();
    // Any right of the group or others counts: 0755 & 077 is 055, so the folder is closed to 0700.
    // A link is not OwnFolder and is passed over.
    if (LookAt(name) == Standing::OwnFolder && (PermissionsOf(name) & 077) != 0) {
        if (const std::error_code ec = KeepPrivateFolder(name)) {
            if (error)
                *error = QString::fromLocal8Bit(ec.message());
            return false;
        }
    }
    return true;
}

QString UserDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString PerUserInstallFolder() {
    return {};
}

bool IsPrivateFolder(const QString& folder) {
    struct stat info {};
    // lstat shows a link as itself, so a link to a private folder gives false.
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace zembrel::platform
