#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <string>

class QAction;
class QWidget;

namespace zembrel::transfer {
struct Control;
}

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// "导出…" (MNUDC) and "导入…" (MNUDR) in 数据库操作, after 取消保存 and
// before 退出, enabled exactly when MNUZJ is, so only in browse mode.
//
// Export asks for a target (the type list picks JSON, or a folder of .txt or
// .md files) and writes the library there. Import asks for a source (a JSON
// export, a record file, or a folder of .txt/.md files), checks every entry,
// shows what it would do (added, changed, refused and why) and asks whether to
// go on; then it appends every entry in one transaction and lists the titles
// again. Either runs on a worker thread; beyond a moment a progress window
// with a cancel button shows. Cancel leaves the library as it was and removes
// a half-written export. Bad input and failures of the record file are shown
// in a message; the library then holds what it held before.
class TransferCommands final : public QObject {
    Q_OBJECT

public:
    TransferCommands(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                     QWidget* window);

    QAction* exportAction() const { return MNUDC_; }
    QAction* importAction() const { return MNUDR_; }

    // For a library that is not a record file (one on a server): both items
    // stay disabled from now on.
    void withoutRecordFile();

    // MNUDC_Click and MNUDR_Click.
    void exportLibrary();
    void importRecords();

    // How long a run goes on before its progress window shows.
    static int& progressDelayMs();

private:
    // Runs `work` on a worker thread while events go on; returns what it threw.
    std::exception_ptr runWithProgress(const QString& label,
                                       const std::function<void(const transfer::Control&)>& work);

    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    QWidget* window_;
    QAction* MNUDC_;
    QAction* MNUDR_;
    bool recordFile_ = true;
};

} // namespace zembrel::main_window
