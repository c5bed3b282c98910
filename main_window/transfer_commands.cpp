/*
 * Adds export, import and undo of the last import to the records menu and runs them without
 * blocking the window. Export and import go through runWithProgress(), which hands the work to the
 * worker and brings its outcome back to a callback on the window's thread, where settle() sorts
 * success from failure. An import is two such runs, a check that fills a plan and, after a
 * question, the run that applies it; reloading the titles, the undo item's state and the closing
 * message follow in that order. Undo reads the last import, asks, writes, then reloads in the same
 * way.
 */
#include "main_window/transfer_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/store_messages.h"
#include "main_window/title_list.h"
#include "platform/file_dialogs.h"
#include "platform/services.h"
#include "store/bulk_records.h"
#include "store/store_error.h"
#include "transfer/export.h"
#include "transfer/import.h"
#include "transfer/library.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <memory>

namespace zembrel::main_window {

namespace {

// How often a progress window reads how far its run is.
constexpr int kProgressPollMs = 30;

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, QAction* before) {
    // The menu is the parent and so owns the action. Items inserted one after another before the
    // same `before` stand in the order of the calls; a null `before` appends at the end of the
    // menu.
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->insertAction(before, action);
    return action;
}

// The separator before 退出, or nothing.
QAction* exitSeparator(QMenu* menu) {
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("MNUY3"))
            return action;
    }
    return nullptr;
}

const QList<platform::FileFilter>& exportFilters() {
    // The order matters: formatOf() turns the position of the chosen filter into a format, so 1
    // must stay the text folder and 2 the Markdown folder.
    static const QList<platform::FileFilter> filters = {
        {QStringLiteral("JSON 文件"), QStringLiteral("*.json"), false, QStringLiteral(".json")},
        {QStringLiteral("文本文件夹（每条记录一个 .txt 文件）"), QString(), true, {}},
        {QStringLiteral("Markdown 文件夹（每条记录一个 .md 文件）"), QString(), true, {}},
    };
    return filters;
}

const QList<platform::FileFilter>& importFilters() {
    // Unlike the export filters, the position chosen here is not read: the check is given the path
    // alone.
    static const QList<platform::FileFilter> filters = {
        {QStringLiteral("JSON 文件"), QStringLiteral("*.json"), false, {}},
        {QStringLiteral("Zembrel 记录文件"), QStringLiteral("*.mdb"), false, {}},
        {QStringLiteral("文本或 Markdown 文件"), QStringLiteral("*.txt *.md"), false, {}},
        {QStringLiteral("文本或 Markdown 文件夹"), QString(), true, {}},
    };
    return filters;
}

transfer::Format formatOf(int filter) {
    switch (filter) {
    case 1:
        return transfer::Format::TextFolder;
    case 2:
        return transfer::Format::MarkdownFolder;
    default:
        return transfer::Format::Json;
    }
}

// A JSON target gets its extension when the name has none.
QString withExtension(QString path, transfer::Format format) {
    // Any other ending counts as none: "report.txt" becomes "report.txt.json", while "REPORT.JSON"
    // stays as it is. Folder formats keep the path unchanged.
    if (format == transfer::Format::Json &&
        !path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path += QLatin1String(".json");
    return path;
}

void showMessage(const QString& text, platform::MessageStyle style = platform::MessageStyle::Ok) {
    platform::services().messages->show(text, style);
}

// What a failed run shows: bad input and a failure of the record file in a
// message that says nothing was done (`nothingDone`); a cancel nothing. True
// when the run succeeded.
bool settle(const std::exception_ptr& error, const QString& nothingDone) {
    if (!error)
        return true;
    // Rethrown to sort the failure by its type. A cancel is silent but still gives false, so
    // callers that go on only after true start no further step.
    try {
        std::rethrow_exception(error);
    } catch (const store::OperationCancelled&) {
    } catch (const transfer::TransferError& e) {
        showMessage(QString::fromUtf8(e.what()) + u'\n' + nothingDone,
                    platform::MessageStyle::Exclamation);
    } catch (const store::StoreError& e) {
        showMessage(EngineErrorLine(e) + u'\n' + nothingDone, platform::MessageStyle::Exclamation);
    }
    return false;
}

QString undoHint(bool undoable, bool recordFile = true) {
    return QString::fromStdString(transfer::DescribeUndo(undoable, recordFile));
}

const QString kNothingExported = QStringLiteral("未导出任何记录。");
const QString kNothingImported = QStringLiteral("未导入任何记录。");
const QString kNoImportToUndo = QStringLiteral("没有可以撤销的导入。");

} // namespace

// Returns a reference, so a caller can change the delay for the whole program; each run reads it
// when it creates its dialog.
int& TransferCommands::progressDelayMs() {
    static int delay = 400;
    return delay;
}

TransferCommands::TransferCommands(const std::string& databaseFile, FormControls& controls,
                                   Browsing& browsing, QWidget* window)
    : QObject(window), databaseFile_(databaseFile), c_(controls), browsing_(browsing),
      window_(window) {
    // All four insertions below go before this one action, which gives separator, export, import,
    // undo. Without the exit separator it is null and they end up last in the menu.
    QAction* before = exitSeparator(c_.recordsMenu);
    QAction* separator = c_.recordsMenu->insertSeparator(before);
    separator->setObjectName(QStringLiteral("MNUY7"));
    exportAction_ = menuItem(c_.recordsMenu, "MNUDC", QStringLiteral("导出…"), before);
    importAction_ = menuItem(c_.recordsMenu, "MNUDR", QStringLiteral("导入…"), before);
    undoImportAction_ = menuItem(c_.recordsMenu, "MNUCXDR",
                                 QString::fromUtf8(transfer::kUndoImportCommand), before);
    for (QAction* action : {exportAction_, importAction_}) {
        action->setEnabled(c_.addAction->isEnabled());
        // Import follows the add action exactly; export also stays on for a read-only member. The
        // flag is read when the signal comes, so readOnly() may be called after construction.
        connect(c_.addAction, &QAction::enabledChanged, action, [this, action](bool enabled) {
            action->setEnabled(enabled || (readOnly_ && action == exportAction_));
        });
    }
    // Off until a read has told whether there is an import to undo. That is why this item is not
    // in the loop above: the add action's state alone does not decide it.
    undoImportAction_->setEnabled(false);
    connect(c_.addAction, &QAction::enabledChanged, this, [this] { updateActions(); });
    // Records deleted or restored one by one change what is left to undo.
    connect(c_.recordsMenu, &QMenu::aboutToShow, this, [this] { updateActions(); });
    connect(exportAction_, &QAction::triggered, this, [this] { exportLibrary(); });
    connect(importAction_, &QAction::triggered, this, [this] { importRecords(); });
    connect(undoImportAction_, &QAction::triggered, this, [this] { undoImport(); });
}

void TransferCommands::withoutRecordFile() {
    // From here on runWithProgress() takes the session's library instead of opening the file, and
    // the hint after an import is worded for that case.
    recordFile_ = false;
}

void TransferCommands::readOnly() {
    readOnly_ = true;
    // Switched on at once: the add action may already be off, and then no change signal would come
    // to do it.
    exportAction_->setEnabled(true);
}

// `then` runs on every path here: at once when the mode or the rights rule undo out, otherwise
// when the answer is in, even if the read failed. Callers rely on this to show their message after
// the item's state is settled.
void TransferCommands::updateActions(std::function<void()> then) {
    if (!browsing_.facts().mayWrite || !c_.addAction->isEnabled()) {
        undoImportAction_->setEnabled(false);
        if (then)
            then();
        return;
    }
    // Only the item's state: a library that cannot be read now leaves it
    // off, and the next command that needs it reports the failure.
    browsing_.read([](store::Session& s) { return s.lastImport().has_value(); },
                   [this, then = std::move(then)](Answer<bool>& answer) {
                       // The add action is asked again because the mode may have changed between
                       // the request and its answer.
                       undoImportAction_->setEnabled(!answer.failed() && answer.value() &&
                                                     c_.addAction->isEnabled());
                       if (then)
                           then();
                   });
}

void TransferCommands::runWithProgress(const QString& label, Work work,
                                       std::function<void(const std::exception_ptr&)> done) {
    // Shared by the dialog, which sets it, and the job, which is stopped by it. Control holds only
    // a raw pointer to it, so the job's lambda captures the shared pointer as well to keep the
    // flag alive.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // -1 means nothing has been reported yet; the timer then leaves the dialog alone.
    auto shownPermille = std::make_shared<std::atomic<int>>(-1);
    // Shown once the run takes a while; modal over the main window from then.
    auto* dialog = new QProgressDialog(label, QStringLiteral("取消"), 0, 1000, window_);
    dialog->setWindowTitle(QStringLiteral("Zembrel"));
    dialog->setWindowModality(Qt::WindowModal);
    // By default the dialog resets and hides itself on reaching its maximum. The last progress
    // report can come before the work has ended, so the dialog stays until the finishing callback
    // deletes it.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(progressDelayMs());
    // The cancel button, Escape and closing the window all stop the run.
    connect(dialog, &QProgressDialog::canceled, dialog, [cancel] { *cancel = true; });
    connect(dialog, &QDialog::rejected, dialog, [cancel] { *cancel = true; });
    // The dialog is a child of the main window and could be destroyed before the run ends; the
    // pointer is then null and deleting it does nothing.
    const QPointer<QProgressDialog> target(dialog);

    transfer::Control control;
    control.cancel = cancel.get();
    // The worker only stores how far it is; the window's thread reads that
    // on a timer of the dialog's, so nothing of the window crosses threads.
    control.progress = [shownPermille](std::int64_t done, std::int64_t total) {
        // Thousandths, multiplied before dividing so that integers keep the fraction: 1 of 3 gives
        // 333. `done` is capped at `total`, so 12 of 10 gives 1000, and a total of zero gives 0
        // instead of a division by zero.
        shownPermille->store(
            total > 0 ? static_cast<int>(std::min<std::int64_t>(done, total) * 1000 / total) : 0);
    };
    auto* progressTimer = new QTimer(dialog);
    progressTimer->setInterval(kProgressPollMs);
    connect(progressTimer, &QTimer::timeout, dialog, [dialog, shownPermille] {
        const int permille = shownPermille->load();
        // A cancelled dialog has hidden and reset itself; a further value could bring it back up
        // while the run winds down.
        if (permille >= 0 && permille != dialog->value() && !dialog->wasCanceled())
            dialog->setValue(permille);
    });
    progressTimer->start();
    auto finished = [target, done = std::move(done)](Answer<void>& answer) {
        // The dialog goes before `done` runs, because `done` may show a message or start the next
        // run with a dialog of its own.
        delete target.data();
        done(answer.failure());
    };
    // `cancel` lives as long as the run, whoever lets go of it first.
    if (recordFile_) {
        // The path is copied into the job: databaseFile_ is a reference held by this object, and
        // the job runs on another thread.
        browsing_.worker().run(this,
                               [work = std::move(work), control, cancel, file = databaseFile_] {
                                   work(transfer::RecordFileLibrary(file), control);
                               },
                               std::move(finished), {nullptr, cancel});
        return;
    }
    // Without a record file the work runs on the worker's session, wrapped as a library, so `work`
    // is written once for both cases.
    browsing_.worker().post(this,
                            [work = std::move(work), control, cancel](store::Session& session) {
                                work(transfer::SessionLibrary(session), control);
                            },
                            std::move(finished), {nullptr, cancel});
}

QString TransferCommands::startFolder() const {
    // The remembered folder may have been removed since; then the documents folder serves, and the
    // home folder if that does not exist either.
    if (!lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir())
        return lastFolder_;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TransferCommands::remember(const QString& chosen) {
    // absolutePath() drops the last part of the path: for a chosen file that is the folder holding
    // it, for a chosen folder its parent. Both "/home/a/notes.json" and the folder
    // "/home/a/export" leave "/home/a".
    lastFolder_ = QFileInfo(chosen).absolutePath();
}

void TransferCommands::exportLibrary() {
    const platform::FileDialogStart start{
        startFolder(), QStringLiteral("Zembrel-导出-") +
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))};
    const std::optional<platform::FileChoice> choice = platform::fileDialogs().chooseTarget(
        window_, QStringLiteral("导出"), exportFilters(), start);
    if (!choice)
        return;
    // Remembered before the run, so the next dialog opens there even if this export fails or is
    // cancelled.
    remember(choice->path);
    const transfer::Format format = formatOf(choice->filter);
    const std::string target = withExtension(choice->path, format).toStdString();
    // Written on the worker and read in the callback after the work has ended, so the count needs
    // no lock. Shared ownership keeps it alive although this method has returned by then.
    auto written = std::make_shared<std::int64_t>(0);
    runWithProgress(
        QStringLiteral("正在导出…"),
        [target, format, written](const transfer::Library& library,
                                  const transfer::Control& control) {
            *written = transfer::ExportLibrary(library, target, format, control);
        },
        [written](const std::exception_ptr& error) {
            if (settle(error, kNothingExported))
                showMessage(QStringLiteral("已导出 %1 条记录。").arg(*written));
        });
}

void TransferCommands::importRecords() {
    const std::optional<platform::FileChoice> choice = platform::fileDialogs().chooseSource(
        window_, QStringLiteral("导入"), importFilters(), {startFolder(), {}});
    if (!choice)
        return;
    remember(choice->path);
    const std::string source = choice->path.toStdString();
    // The plan outlives this method: the check fills it, confirmImport() describes it, and the
    // second run applies it.
    auto plan = std::make_shared<transfer::ImportPlan>();
    runWithProgress(
        QStringLiteral("正在检查…"),
        [source, plan](const transfer::Library& library, const transfer::Control& control) {
            *plan = transfer::CheckImport(source, library, control);
        },
        [this, plan](const std::exception_ptr& error) {
            if (settle(error, kNothingImported))
                confirmImport(plan);
        });
}

void TransferCommands::confirmImport(const std::shared_ptr<transfer::ImportPlan>& plan) {
    QString summary = QString::fromStdString(transfer::DescribePlan(*plan));
    // Without a trash the import cannot be undone, so this is said before the question, while the
    // user can still decline.
    if (!browsing_.facts().keepsTrash)
        summary += u'\n' + undoHint(false);
    // With nothing to add there is nothing to confirm: the summary is shown with a closing line
    // and no second run starts.
    if (plan->toAdd == 0) {
        showMessage(summary + QStringLiteral("\n\n没有可以导入的记录。"),
                    platform::MessageStyle::Exclamation);
        return;
    }
    if (platform::services().messages->show(summary + QStringLiteral("\n\n是否继续导入？"),
                                            platform::MessageStyle::YesNoQuestion) !=
        platform::MessageAnswer::Yes)
        return;
    // A write waits for the reading thread to let go of the file.
    browsing_.whenListed([this, plan] {
        auto added = std::make_shared<std::int64_t>(0);
        runWithProgress(
            QStringLiteral("正在导入…"),
            [plan, added](const transfer::Library& library, const transfer::Control& control) {
                *added = transfer::ApplyImport(library, *plan, control);
            },
            [this, added](const std::exception_ptr& error) {
                if (settle(error, kNothingImported))
                    imported(*added);
            });
    });
}

void TransferCommands::imported(std::int64_t added) {
    // The record that was selected stays selected.
    const std::optional<std::int64_t> selected = c_.titleList->selectedRowid();
    browsing_.reloadTitles([this, selected, added] {
        if (selected) {
            const int row = c_.titleList->model().rowOf(*selected);
            if (row >= 0)
                c_.titleList->setListIndex(row);
        }
        // The message waits for this update because its hint reads the undo item's enabled state;
        // shown earlier, it could speak of the state before the import.
        updateActions([this, added] {
            showMessage(QStringLiteral("已导入 %1 条记录。").arg(added) + u'\n' +
                        undoHint(undoImportAction_->isEnabled(), recordFile_));
        });
    });
}

void TransferCommands::undoImport() {
    // This method is public and can be called without the menu item, so it checks the mode itself.
    if (!c_.addAction->isEnabled())
        return;
    // Read afresh instead of relying on the item: the last import may have changed since its state
    // was set. With none left, the item is updated first and the message follows.
    browsing_.read([](store::Session& s) { return s.lastImport(); },
                   [this](Answer<std::optional<store::LastImportInfo>>& answer) {
                       if (answer.failed())
                           return browsing_.reportFailure(answer.failure());
                       if (const std::optional<store::LastImportInfo>& last = answer.value())
                           confirmUndoImport(*last);
                       else
                           updateActions([] { showMessage(kNoImportToUndo); });
                   });
}

// `last` refers into the answer of the read that led here, so it is used only to build the
// question and no later callback captures it.
void TransferCommands::confirmUndoImport(const store::LastImportInfo& last) {
    if (platform::services().messages->show(
            QStringLiteral("确定要撤销最近一次导入吗？它的 %1 条记录将一起移入回收站，"
                           "可以从回收站恢复。")
                .arg(last.records),
            platform::MessageStyle::YesNoQuestion,
            QString::fromUtf8(transfer::kUndoImportCommand)) != platform::MessageAnswer::Yes)
        return;
    browsing_.write([](store::Session& s) { return s.undoImport(); },
                    [this](Answer<std::optional<std::int64_t>>& answer) {
                        if (answer.failed())
                            return browsing_.reportFailure(answer.failure());
                        // Empty when there was no import left to undo by the time the write ran;
                        // then the list stays as it is and only the item and the message follow.
                        const std::optional<std::int64_t> moved = answer.value();
                        const auto tell = [this, moved] {
                            updateActions([moved] {
                                showMessage(
                                    moved ? QStringLiteral("已把 %1 条记录移入回收站。").arg(*moved)
                                          : kNoImportToUndo);
                            });
                        };
                        if (!moved)
                            return tell();
                        NoteRecordChange();
                        const std::optional<std::int64_t> selected = c_.titleList->selectedRowid();
                        browsing_.reloadTitles([this, selected, tell] {
                            // The selected record may be one that the undo just moved to the
                            // trash. rowOf() then gives -1 and no row is selected here.
                            if (selected) {
                                const int row = c_.titleList->model().rowOf(*selected);
                                if (row >= 0)
                                    c_.titleList->setListIndex(row);
                            }
                            // Emitted from the reload's callback, so listeners find the title list
                            // already without the moved records.
                            emit importUndone();
                            tell();
                        });
                    });
}

} // namespace zembrel::main_window
