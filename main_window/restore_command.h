#pragma once

#include "store/backup.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace zembrel::main_window {

template <typename Result> class Answer;
class AutomaticBackups;
class Browsing;
struct FormControls;

// One backup as the restore window lists it.
struct BackupListing {
    std::string path;
    QString time;                        // "2026-12-22 08:40:12"
    std::optional<std::int64_t> records; // nothing when the backup cannot be read
    bool beforeRestore = false;          // what the record file held before a restore
};

// The record file's backups, newest first.
std::vector<BackupListing> ListBackupsForRestore(const std::string& recordFile);

// A listing's line: its time and record count.
QString BackupLine(const BackupListing& listing);

// A backup's time as a listing shows it.
QString BackupTimeText(store::LocalTime time);

// The window that lists the backups; the chosen one's path, or nothing.
std::optional<std::string> ChooseBackup(const std::vector<BackupListing>& backups, QWidget* parent);

// "从备份恢复…" in the database menu, after the record commands; enabled in
// browse mode, hidden for a member who may only read. Lists the backups, and after a confirmation
// that names the chosen backup and the copy to be kept of the record file puts the chosen one in
// the record file's place (store/backup.h: what the file held is kept first, under that name), then
// lists the titles again. A restore that fails changes nothing and says why; the program goes on.
class RestoreCommand final : public QObject {
    Q_OBJECT

public:
    using Chooser = std::function<std::optional<std::string>(const std::vector<BackupListing>&,
                                                             QWidget* parent)>;

    RestoreCommand(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                   AutomaticBackups& backups, QWidget* window);

    QAction* action() const { return restoreAction_; }
    // For a library on a server: its backups are the exports in the user's
    // data folder (server_backups.h), and one put back replaces its records
    // in one transaction, which the other copies hear of.
    void onServer() { onServer_ = true; }
    // Replaces the window that lists the backups (tests).
    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    // MNUHF_Click.
    void run();

signals:
    // A backup was put in place and the list shows it.
    void done();

private:
    void choose(const std::vector<BackupListing>& backups);
    void restoreOnServer(const std::string& backup);
    void restored(Answer<store::RestoreResult>& answer);
    void tellFailure(const std::exception_ptr& failure);

    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    AutomaticBackups& backups_;
    QWidget* window_;
    QAction* restoreAction_;
    Chooser chooser_ = ChooseBackup;
    bool onServer_ = false;
};

// How a restore without a window went: the exit code (0 when restored) and
// what to tell the user.
struct RestoreReport {
    int code = 0;
    QString text;
};

// `--restore BACKUP`: puts the backup in the record file's place without a
// window (for a file that no longer opens).
RestoreReport RestoreFromCommandLine(const std::string& recordFile, const std::string& backupFile);

} // namespace zembrel::main_window
