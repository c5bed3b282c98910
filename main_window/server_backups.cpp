/*
 * Makes, lists and restores JSON backups of the library behind a session. ServerBackupPlaceOf
 * turns the library's name into a folder and a file stem, and the other functions work on that
 * place, so the same name has to be given each time to reach the same files. A backup goes through
 * the day check, a free name, the export and then the rotation; a restore exports the present
 * records before it replaces them. Transfer errors from either leave as store::StoreError with
 * code 0.
 */
#include "main_window/server_backups.h"

#include "platform/folders.h"
#include "store/session.h"
#include "store/store_error.h"
#include "transfer/export.h"
#include "transfer/library.h"
#include "transfer/restore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <fstream>

namespace zembrel::main_window {
namespace {

namespace fs = std::filesystem;

constexpr const char* kExtension = ".json";

// The record count in an export's header, which comes before the records.
std::optional<std::int64_t> countInHeader(const std::string& path) {
    // The path is UTF-8; passing it as u8string keeps fs::path on Windows from reading it in the
    // system's code page.
    std::ifstream file(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read. A file that did not open leaves an empty head, so the search
    // below fails and the listing goes without a count instead of raising an error.
    head.resize(static_cast<std::size_t>(file.gcount()));
    if (head.find("\"zembrel-library\"") == std::string::npos)
        return std::nullopt;
    const std::size_t at = head.find("\"count\"");
    if (at == std::string::npos)
        return std::nullopt;
    // The number starts at the first digit after the key, past the colon and spaces: `"count":
    // 1250,` builds 1, 12, 125, 1250 and stops at the comma.
    std::size_t digit = head.find_first_of("0123456789", at);
    if (digit == std::string::npos)
        return std::nullopt;
    std::int64_t count = 0;
    for (; digit < head.size() && head[digit] >= '0' && head[digit] <= '9'; ++digit)
        count = count * 10 + (head[digit] - '0');
    return count;
}

// Makes the parent first, then the private folder inside it; the second call is skipped when the
// first fails, so `why` tells of the step that failed.
std::string makeFolder(const ServerBackupPlace& place) {
    QString why;
    const QString folder = QString::fromStdString(place.folder);
    if (!platform::MakeDataFolder(QFileInfo(folder).absolutePath(), &why) ||
        !platform::MakePrivateFolder(folder, &why))
        throw store::StoreError(0,
                                "无法建立备份文件夹“" + place.folder + "”：" + why.toStdString());
    return place.folder;
}

// The export at `path`, closed to everybody else.
std::int64_t exportTo(store::Session& session, const std::string& path,
                      const std::atomic<bool>* cancel) {
    transfer::Control control;
    control.cancel = cancel;
    const std::int64_t records = transfer::ExportLibrary(transfer::SessionLibrary(session), path,
                                                         transfer::Format::Json, control);
    QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
    return records;
}

} // namespace

ServerBackupPlace ServerBackupPlaceOf(const std::string& library) {
    // Sixteen hex digits, 64 bits of the hash, give a stem fit for a file name whatever characters
    // the library's name has. Another spelling of the same library gives another stem, and so a
    // separate set of backups.
    const QByteArray hash = QCryptographicHash::hash(QString::fromStdString(library).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return {QDir(data).filePath(QStringLiteral("backups")).toStdString(),
            "server." + hash.toStdString()};
}

std::optional<store::BackupResult> MakeServerBackup(store::Session& session,
                                                    const ServerBackupPlace& place,
                                                    const store::BackupSeams& seams, bool onlyIfDue,
                                                    const std::atomic<bool>* cancel) {
    // Read once, so that the day check, the file name and the rotation all go by the same moment.
    const store::LocalTime now = seams.now();
    const std::string folder = makeFolder(place);
    std::vector<store::BackupEntry> backups =
        store::ListBackupsNamed(folder, place.stem, kExtension);
    if (onlyIfDue) {
        // Calendar days are compared, not 24 hours: a backup from 23:50 yesterday does not hold
        // back one at 00:10. Copies kept before a restore do not count as the day's backup.
        const auto today = std::chrono::floor<std::chrono::days>(now);
        for (const store::BackupEntry& entry : backups) {
            if (!entry.beforeRestore && std::chrono::floor<std::chrono::days>(entry.time) == today)
                return std::nullopt;
        }
    }
    store::BackupResult result;
    result.path = store::FreeBackupName(folder, place.stem, kExtension, now, false);
    try {
        result.records = exportTo(session, result.path, cancel);
    } catch (const store::OperationCancelled&) {
        result.outcome = store::BackupOutcome::Cancelled;
        // A cancelled run is a result, not an error; its path is emptied so that the caller is not
        // handed the name of a backup that was not made.
        result.path.clear();
        return result;
    } catch (const transfer::TransferError& e) {
        throw store::StoreError(0, e.what());
    }
    result.outcome = store::BackupOutcome::Made;
    // The list was read before the export, so the new backup is added by hand for the rotation to
    // count it.
    backups.push_back({result.path, now, 1, false});
    for (const store::BackupEntry& old : store::BackupsToRemove(backups, now)) {
        std::error_code ignored;
        // The backup just made is kept even if the rotation picks it. An old file that cannot be
        // deleted is left out of `removed` and does not fail the backup.
        if (old.path != result.path && fs::remove(fs::path(old.path), ignored))
            result.removed.push_back(old.path);
    }
    return result;
}

std::vector<BackupListing> ListServerBackups(const ServerBackupPlace& place) {
    std::vector<BackupListing> listings;
    std::error_code ec;
    // Listing does not make the folder: where there is none yet, the list is empty.
    if (!fs::is_directory(fs::path(place.folder), ec))
        return listings;
    const std::vector<store::BackupEntry> backups =
        store::ListBackupsNamed(place.folder, place.stem, kExtension);
    for (auto it = backups.rbegin(); it != backups.rend(); ++it)
        listings.push_back(
            {it->path, BackupTimeText(it->time), countInHeader(it->path), it->beforeRestore});
    return listings;
}

std::string ServerBeforeRestoreName(const ServerBackupPlace& place,
                                    const store::BackupSeams& seams) {
    return store::FreeBackupName(place.folder, place.stem, kExtension, seams.now(), true);
}

store::RestoreResult RestoreServerBackup(store::Session& session, const ServerBackupPlace& place,
                                         const std::string& backup, const std::string& keptAs) {
    makeFolder(place);
    store::RestoreResult result;
    result.previous = keptAs;
    try {
        // This has to come before the replacement: if the export throws, the library's records
        // have not been touched. The null flag means that nobody can cancel it.
        exportTo(session, result.previous, nullptr);
        result.records = transfer::ReplaceWithExport(transfer::SessionLibrary(session), backup);
    } catch (const transfer::TransferError& e) {
        throw store::StoreError(0, e.what());
    }
    return result;
}

} // namespace zembrel::main_window
