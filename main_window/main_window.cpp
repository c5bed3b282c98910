#include "main_window/main_window.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/busy_indicator.h"
#include "main_window/caption.h"
#include "main_window/compact_command.h"
#include "main_window/edit_mode.h"
#include "main_window/find_command.h"
#include "main_window/find_index_keeper.h"
#include "main_window/form_builder.h"
#include "main_window/history_commands.h"
#include "main_window/library_worker.h"
#include "main_window/record_commands.h"
#include "main_window/recovery.h"
#include "main_window/recovery_keeper.h"
#include "main_window/restore_command.h"
#include "main_window/server_backups.h"
#include "main_window/shortcut_keeper.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"
#include "main_window/toolbar_overflow.h"
#include "main_window/transfer_commands.h"
#include "main_window/trash_commands.h"
#include "main_window/window_commands.h"
#include "main_window/window_layout.h"
#include "platform/screen_reader.h"
#include "platform/services.h"
#include "settings/display_settings.h"

#include <QAccessible>
#include <QAction>
#include <QCloseEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace zembrel::main_window {

namespace {

const QString kReadOnly = QStringLiteral("您在“%1”上只有读取的权限：可以浏览和查找记录，"
                                         "但不能增加、修改或删除记录。");

} // namespace

void MainWindow::useSession(std::unique_ptr<store::Session> session) {
    browsing_->useSession(std::move(session));
    // Export and import go through the session.
    transfer_->withoutRecordFile();
    // The backups of a library on a server are exports of it in the user's
    // data folder.
    restore_->onServer();
    // Compacting is of a record file.
    compact_->action()->setVisible(false);
    // The library's name keys the recovery file; the program's is the
    // session's, which names the server without a password.
    keepTypedText(RecoveryKeeper::OnServer(
        databaseFile_, [this] { return unsavedText(); }, this));
}

// A server can go away, and the program be killed, in the middle of an edit:
// the text is kept as it is typed.
void MainWindow::keepTypedText(RecoveryKeeper* keeper) {
    keeper_ = keeper;
    const auto changed = [this] { keeper_->changed(); };
    connect(controls_->titleBox, &QLineEdit::textChanged, keeper_, changed);
    connect(controls_->textBox, &QPlainTextEdit::textChanged, keeper_, changed);
    connect(editMode_, &EditMode::saving, keeper_, [this] { keeper_->keepNow(); });
    connect(editMode_, &EditMode::left, keeper_, [this] { keeper_->keepNow(); });
    // The boxes may hold text typed before the keeper started.
    if (unsavedText())
        keeper_->changed();
    handOverUnsavedText();
}

MainWindow::MainWindow(std::string databaseFile, QWidget* parent)
    : QMainWindow(parent), databaseFile_(std::move(databaseFile)),
      controls_(std::make_unique<FormControls>(BuildForm(this))) {
    setObjectName(QStringLiteral("frmSelect"));
    setWindowTitle(QString::fromUtf8(settings::ProgramVersionTitle));
    // The caption tells the count and the position: screen readers hear it change.
    connect(this, &QWidget::windowTitleChanged, this, [this] {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        platform::TellNewName(this);
    });
    browsing_ = std::make_unique<Browsing>(databaseFile_, *controls_, this);
    new BusyIndicator(browsing_->worker(), this);
    layout_ = std::make_unique<WindowLayout>(this, *controls_);
    {
        // The toolbar's buttons as it shows them, left to right.
        QList<QToolButton*> row =
            controls_->toolbar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        std::sort(row.begin(), row.end(),
                  [](const QToolButton* a, const QToolButton* b) { return a->x() < b->x(); });
        new ToolbarOverflow(controls_->toolbar, row, controls_->client);
    }
    records_ = std::make_unique<RecordCommands>(*controls_, *browsing_,
                                                [this] { trash_->updateActions(); });
    editMode_ = new EditMode(
        *controls_, *browsing_, [this] { layOut(); }, this);
    find_ = new FindCommand(*controls_, *browsing_, this);
    backups_ = new AutomaticBackups(databaseFile_, this);
    restore_ = new RestoreCommand(databaseFile_, *controls_, *browsing_, *backups_, this);
    compact_ = new CompactCommand(databaseFile_, *controls_, *browsing_, *backups_, this);
    transfer_ = new TransferCommands(databaseFile_, *controls_, *browsing_, this);
    handOverUnsavedText();
    trash_ = new TrashCommands(*controls_, *browsing_, this);
    history_ = new HistoryCommands(*controls_, *browsing_, this);
    connectCommands();
    PlaceRestored(this);
}

LibraryWorker& MainWindow::libraryWorker() const {
    return browsing_->worker();
}

bool MainWindow::libraryIdle() const {
    return browsing_->worker().outstanding() == 0 && !controls_->titleList->model().loading() &&
           !find_->searching() && !find_->indexKeeper()->running();
}

void MainWindow::setAfterCompletePaint(std::function<void()> painted) {
    TitleList& list = *controls_->titleList;
    list.view()->afterPaint = [this, &list, painted = std::move(painted)] {
        const int index = list.listIndex();
        if (index < 0 || !list.visibleRowsAvailable() ||
            windowTitle() != BrowsingCaption(recordCount(), index))
            return;
        painted();
    };
}

MainWindow::~MainWindow() {
    // The find command keeps the index beside the window through the session:
    // it stops before the session goes.
    delete find_;
    ClearUnsavedTextSource(this);
}

std::optional<UnsavedText> MainWindow::unsavedText() const {
    const std::optional<EditMode::Boxes> boxes = editMode_->unsavedBoxes();
    if (!boxes || (TrimSpaces(boxes->title).isEmpty() && TrimSpaces(boxes->text).isEmpty()))
        return std::nullopt;
    return UnsavedText{boxes->title.toStdString(), ToStoredText(boxes->text)};
}

// The edit mode's boxes, for the recovery file: what is typed and not saved.
void MainWindow::handOverUnsavedText() {
    SetUnsavedTextSource(
        this, databaseFile_, browsing_->onRecordFile(), [this] { return unsavedText(); },
        keeper_ ? keeper_->path() : std::string());
}

void MainWindow::startRecoveryAndBackups() {
    const bool onRecordFile = browsing_->onRecordFile();
    // The recovery file is looked for and read on the worker; the question is
    // asked here; the record is stored on the worker, and only after its
    // commit is the file deleted.
    browsing_->worker().run(
        this,
        [library = databaseFile_, onRecordFile] {
            return FindRecoveryOffer(library, onRecordFile);
        },
        [this, onRecordFile](Answer<RecoverySearch>& answer) {
            SayRecoveryFilesNotOwn(databaseFile_, onRecordFile);
            if (!answer.failed()) {
                TellSetAside(answer.value());
                if (answer.value().offer)
                    offerRecovered(*answer.value().offer);
            }
            // After the offer: a file it leaves holds text not stored yet.
            if (onRecordFile && !keeper_)
                keepTypedText(RecoveryKeeper::OnRecordFile(
                    databaseFile_, [this] { return unsavedText(); }, this));
            if (onRecordFile)
                backups_->start();
            else
                startServerBackups();
        });
}

// The daily export, on the backup's thread, through the session, which may
// read beside the window's calls.
void MainWindow::startServerBackups() {
    browsing_->worker().share(this, [this](Answer<std::shared_ptr<store::Session>>& answer) {
        if (answer.failed() || !answer.value())
            return;
        backups_->makeWith(
            [session = answer.value(), place = ServerBackupPlaceOf(databaseFile_),
             seams = backups_->seams()](bool onlyIfDue, const std::atomic<bool>* cancel) {
                return MakeServerBackup(*session, place, seams, onlyIfDue, cancel);
            });
        backups_->start();
    });
}

void MainWindow::offerRecovered(const RecoveryOffer& offer) {
    if (!AskToStoreRecovered(offer)) {
        DropRecoveryFile(offer);
        return;
    }
    browsing_->write(
        [offer](store::Session& s) { return s.add(offer.unsaved.title, offer.unsaved.text); },
        [this, offer](Answer<store::Session::Added>& answer) {
            // A store that fails keeps the file for the next start.
            if (answer.failed())
                return browsing_->reportFailure(answer.failure());
            DropRecoveryFile(offer);
            NoteRecordChange();
            // As after any add: a write that was the only change counts as
            // listed, so the list takes the record itself.
            const store::Session::Added added = answer.value();
            browsing_->recordAdded(
                added.rowid, offer.unsaved.title, added.onlyChange, [this, rowid = added.rowid] {
                    controls_->titleList->setListIndex(controls_->titleList->model().rowOf(rowid));
                });
        });
}

void MainWindow::connectCommands() {
    FormControls& c = *controls_;
    // A toolbar button and the menu item of the same name run one command.
    struct Command {
        QToolButton* button;
        QAction* action;
        std::function<void()> run;
    };
    for (const Command& command : {
             Command{c.previousButton, c.previousAction, [this] { previous(); }},
             Command{c.nextButton, c.nextAction, [this] { next(); }},
             Command{c.addButton, c.addAction, [this] { addRecord(); }},
             Command{c.deleteButton, c.deleteAction, [this] { deleteRecord(); }},
             Command{c.saveButton, c.saveAction, [this] { save(); }},
             Command{c.cancelButton, c.cancelAction, [this] { cancel(); }},
             Command{c.aboutButton, c.aboutAction, ShowAboutWindow},
             Command{c.emailButton, c.emailAction, OpenEmail},
             Command{c.homepageButton, c.homepageAction, OpenHomepage},
             Command{c.helpButton, c.helpAction, [this] { ShowHelpWindow(addedCommands()); }},
             Command{c.exitButton, c.exitAction, EndProgram},
         }) {
        connect(command.button, &QToolButton::clicked, this, command.run);
        connect(command.action, &QAction::triggered, this, command.run);
    }
    // A restored backup brings the trash it held.
    connect(restore_, &RestoreCommand::done, trash_, &TrashCommands::updateActions);
    // An undone import fills the trash; a restored backup brings its own import.
    connect(transfer_, &TransferCommands::importUndone, trash_, &TrashCommands::updateActions);
    connect(restore_, &RestoreCommand::done, transfer_, [this] { transfer_->updateActions(); });

    shortcuts_ = new ShortcutKeeper({c.previousAction,
                                     c.nextAction,
                                     c.addAction,
                                     c.deleteAction,
                                     c.saveAction,
                                     c.cancelAction,
                                     c.exitAction,
                                     c.aboutAction,
                                     c.emailAction,
                                     c.homepageAction,
                                     c.helpAction,
                                     editMode_->editAction(),
                                     find_->findAction(),
                                     find_->findNextAction(),
                                     find_->findPreviousAction(),
                                     trash_->undoAction(),
                                     trash_->trashAction(),
                                     history_->action(),
                                     restore_->action(),
                                     compact_->action()},
                                    this);
    for (QWidget* widget : c.client->findChildren<QWidget*>())
        shortcuts_->watch(widget);
}

QList<const QAction*> MainWindow::addedCommands() const {
    const FormControls& c = *controls_;
    const QList<const QAction*> design = {c.previousAction, c.nextAction,  c.addAction,
                                          c.deleteAction,   c.saveAction,  c.cancelAction,
                                          c.exitAction,     c.aboutAction, c.emailAction,
                                          c.homepageAction, c.helpAction};
    QList<const QAction*> added;
    for (const QAction* top : menuBar()->actions()) {
        if (!top->menu())
            continue;
        for (const QAction* item : top->menu()->actions())
            if (item->isVisible() && !item->isSeparator() && !item->menu() &&
                !design.contains(item))
                added.append(item);
    }
    return added;
}

void MainWindow::load() {
    browsing_->load();
    browsing_->followOthers([this] { return editMode_->shown(); });
    if (!browsing_->facts().mayWrite)
        readOnly();
    trash_->updateActions();
    history_->updateActions();
    transfer_->updateActions();
}

// A member who may only read a library on a server: told once, at start,
// and every command that writes is off for good.
void MainWindow::readOnly() {
    FormControls& c = *controls_;
    for (QAction* action : {c.addAction, c.deleteAction, editMode_->editAction(),
                            trash_->undoAction(), trash_->trashAction(), transfer_->importAction(),
                            transfer_->undoImportAction(), restore_->action()})
        action->setVisible(false);
    // The edit mode, which alone turns them on again, cannot be entered now.
    c.addButton->setEnabled(false);
    c.deleteButton->setEnabled(false);
    // A hidden action is a disabled one: what follows addAction's state and only
    // reads is on again.
    find_->findAction()->setEnabled(true);
    find_->findNextAction()->setEnabled(true);
    find_->findPreviousAction()->setEnabled(true);
    transfer_->readOnly();
    platform::services().messages->show(
        kReadOnly.arg(QString::fromStdString(browsing_->facts().name)), platform::MessageStyle::Ok);
}

void MainWindow::showSelected() {
    browsing_->showSelected();
}

void MainWindow::previous() {
    browsing_->previousStep();
}

void MainWindow::next() {
    browsing_->nextStep();
}

void MainWindow::addRecord() {
    editMode_->enterNew();
}

void MainWindow::deleteRecord() {
    records_->deleteRecord();
}

void MainWindow::save() {
    editMode_->save();
}

void MainWindow::cancel() {
    editMode_->cancel();
}

void MainWindow::layOut() {
    layout_->layOut();
}

void MainWindow::placeControls(double splitterLeft) {
    layout_->placeControls(splitterLeft);
}

int MainWindow::recordCount() const {
    return browsing_->recordCount();
}

platform::MessageAnswer MainWindow::deleteAnswer() const {
    return records_->deleteAnswer();
}

bool MainWindow::splitterMoving() const {
    return layout_->splitterMoving();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    EndProgram();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOut();
}

} // namespace zembrel::main_window
