#pragma once

#include "main_window/restore_command.h"
#include "store/backup.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace zembrel::store {
class Session;
}

// Backups of a library on a server, kept by each user in the data folder:
// JSON exports (transfer/export.h) in <data folder>/backups/, named after the
// library as its recovery file is ("server.<hash>-2027-01-04-084012.json"),
// made once a day and rotated as the record file's backups are
// (store/backup.h). Putting one back replaces the library's records in one
// transaction, after what it held is exported beside it
// ("…-before-restore.json"); the other copies on the library hear of it as of
// any change. The whole database, with every library and right, is the
// server's to back up (pg_dump).
namespace zembrel::main_window {

struct ServerBackupPlace {
    std::string folder;
    std::string stem;
};

// Where the backups of the library named `library` (as the command line gave
// it) go.
ServerBackupPlace ServerBackupPlaceOf(const std::string& library);

// Today's backup, unless one was made today (`onlyIfDue`): nothing then.
// Makes the folder (0700); the file is 0600. Cancelled leaves no file.
std::optional<store::BackupResult> MakeServerBackup(store::Session& session,
                                                    const ServerBackupPlace& place,
                                                    const store::BackupSeams& seams, bool onlyIfDue,
                                                    const std::atomic<bool>* cancel);

// The backups, newest first, each with the record count its header gives.
std::vector<BackupListing> ListServerBackups(const ServerBackupPlace& place);

// Exports what the library holds to `keptAs` (ServerBeforeRestoreName), then
// puts the backup's records in place of the library's, all or nothing.
store::RestoreResult RestoreServerBackup(store::Session& session, const ServerBackupPlace& place,
                                         const std::string& backup, const std::string& keptAs);

// The name the copy kept before a restore takes now.
std::string ServerBeforeRestoreName(const ServerBackupPlace& place,
                                    const store::BackupSeams& seams);

} // namespace zembrel::main_window
