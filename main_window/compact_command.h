#pragma once

#include "store/compaction.h"

#include <QObject>
#include <QString>

#include <exception>
#include <string>

class QAction;
class QWidget;

namespace zembrel::main_window {

template <typename Result> class Answer;
class AutomaticBackups;
class Browsing;
struct FormControls;

// "压缩记录文件…" in the database menu, after 从备份恢复…; enabled in browse
// mode. After a confirmation that says what it does, rewrites the record file
// into the layout of the files made now (store/compaction.h: a backup first,
// the new file checked, then put in place in one step) on the library worker,
// with a progress window, then lists the titles again and says how much it
// saved. A compaction that fails changes nothing and says why.
class CompactCommand final : public QObject {
    Q_OBJECT

public:
    CompactCommand(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                   AutomaticBackups& backups, QWidget* window);

    QAction* action() const { return action_; }

    void run();

signals:
    // The compacted file is in place and the list shows it.
    void done();

private:
    void compacted(Answer<store::CompactionResult>& answer);

    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    AutomaticBackups& backups_;
    QWidget* window_;
    QAction* action_;
};

// What to tell the user of a compaction: how much it saved.
QString CompactionText(const store::CompactionResult& result);

// Why a compaction failed, and that the file did not change.
QString CompactionFailure(const std::exception_ptr& failure);

struct CompactReport {
    int code = 0; // 0 when compacted, 1 when refused or failed
    QString text;
};

// `FILE --compact`: the compaction without a window.
CompactReport CompactFromCommandLine(const std::string& recordFile);

} // namespace zembrel::main_window
