#pragma once

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace zembrel::transfer {
struct Control;
struct Library;
struct ImportPlan;
} // namespace zembrel::transfer

namespace zembrel::store {
struct LastImportInfo;
}

namespace zembrel::main_window {

class Browsing;
struct FormControls;

// "导出…" (MNUDC), "导入…" (MNUDR) and "撤销导入" (MNUCXDR) in 数据库操作,
// after 取消保存 and before 退出, enabled only in browse mode (when addAction is).
//
// Export asks for a target (the type list picks JSON, or a folder of .txt or
// .md files) and writes the library there. Import asks for a source (a JSON
// export, a record file, or a folder of .txt/.md files), checks every entry,
// shows what it would do (added, changed, refused and why) and asks whether to
// go on; then it appends every entry in one transaction and lists the titles
// again. Either runs on the library worker; beyond a moment a progress window
// with a cancel button shows. Cancel leaves the library as it was and removes
// a half-written export. Bad input and failures of the record file are shown
// in a message; the library then holds what it held before.
//
// Undoing the import asks first, then moves every record of the last import
// still in the library into the trash in one transaction (each can be brought
// back from the trash); it is enabled while there is such an import, also one
// made before a restart or from the command line. In a record file without a
// trash (made by another tool) an import cannot be undone: the question
// before the import says so.
//
// On a library on a server all three work the same way, on connections of the
// session's own (store::Session::recordSource and recordSink): the import is
// one transaction, which other copies hear of as any change.
class TransferCommands final : public QObject {
    Q_OBJECT

public:
    TransferCommands(const std::string& databaseFile, FormControls& controls, Browsing& browsing,
                     QWidget* window);

    QAction* exportAction() const { return exportAction_; }
    QAction* importAction() const { return importAction_; }
    QAction* undoImportAction() const { return undoImportAction_; }

    // For a library that is not a record file (one on a server): export and
    // import go through the session's own whole-library reads and writes.
    void withoutRecordFile();
    // For a member who may only read the library: export stays on in browse
    // mode (import and its undoing are hidden by the window).
    void readOnly();

    // MNUDC_Click and MNUDR_Click.
    void exportLibrary();
    void importRecords();
    // MNUCXDR_Click.
    void undoImport();
    // After anything that may have changed the last import or the mode;
    // `then` runs once the item's state is known.
    void updateActions(std::function<void()> then = {});

    // How long a run goes on before its progress window shows.
    static int& progressDelayMs();

signals:
    // An undone import moved its records into the trash.
    void importUndone();

private:
    // Runs `work` on the library worker in its turn, with a progress window
    // once it takes a while, then `done` with what it threw on the window's
    // thread. The progress window's cancel button, and Esc, cancel it.
    using Work = std::function<void(const transfer::Library&, const transfer::Control&)>;
    void runWithProgress(const QString& label, Work work,
                         std::function<void(const std::exception_ptr&)> done);
    void confirmImport(const std::shared_ptr<transfer::ImportPlan>& plan);
    void imported(std::int64_t added);
    void confirmUndoImport(const store::LastImportInfo& last);
    // Where the file dialogs open: where the last export or import of this
    // session was, else the user's documents folder.
    QString startFolder() const;
    void remember(const QString& chosen);

    const std::string& databaseFile_;
    FormControls& c_;
    Browsing& browsing_;
    QWidget* window_;
    QAction* exportAction_;
    QAction* importAction_;
    QAction* undoImportAction_;
    bool recordFile_ = true;
    bool readOnly_ = false;
    QString lastFolder_;
};

} // namespace zembrel::main_window
