#include "main_window/frm_select.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/busy_indicator.h"
#include "main_window/caption.h"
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

namespace zembrel::main_window {

namespace {

const QString kReadOnly = QStringLiteral("您在“%1”上只有读取的权限：可以浏览和查找记录，"
                                         "但不能增加、修改或删除记录。");

} // namespace

// Browsing gets the session first, because handOverUnsavedText, reached through keepTypedText at
// the end, asks it whether the window is on a record file. The keeper set here also stops
// startRecoveryAndBackups from making a second one.
void FrmSelect::useSession(std::unique_ptr<store::Session> session) {
    browsing_->useSession(std::move(session));
    // Export and import go through the session.
    transfer_->withoutRecordFile();
    // Backups and restoring one are of a record file; a server keeps its own.
    restore_->action()->setVisible(false);
    // The library's name keys the recovery file; the program's is the
    // session's, which names the server without a password.
    keepTypedText(RecoveryKeeper::OnServer(
        databaseFile_, [this] { return unsavedText(); }, this));
}

// A server can go away, and the program be killed, in the middle of an edit:
// the text is kept as it is typed.
void FrmSelect::keepTypedText(RecoveryKeeper* keeper) {
    keeper_ = keeper;
    const auto changed = [this] { keeper_->changed(); };
    connect(controls_->Text2, &QLineEdit::textChanged, keeper_, changed);
    connect(controls_->Text3, &QPlainTextEdit::textChanged, keeper_, changed);
    connect(editMode_, &EditMode::saving, keeper_, [this] { keeper_->keepNow(); });
    connect(editMode_, &EditMode::left, keeper_, [this] { keeper_->keepNow(); });
    // The boxes may hold text typed before the keeper started.
    if (unsavedText())
        keeper_->changed();
    handOverUnsavedText();
}

FrmSelect::FrmSelect(std::string databaseFile, QWidget* parent)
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
            controls_->Picture2->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        std::sort(row.begin(), row.end(),
                  [](const QToolButton* a, const QToolButton* b) { return a->x() < b->x(); });
        new ToolbarOverflow(controls_->Picture2, row, controls_->client);
    }
    records_ = std::make_unique<RecordCommands>(*controls_, *browsing_,
                                                [this] { trash_->updateActions(); });
    editMode_ = new EditMode(
        *controls_, *browsing_, [this] { Form_Resize(); }, this);
    find_ = new FindCommand(*controls_, *browsing_, this);
    backups_ = new AutomaticBackups(databaseFile_, this);
    restore_ = new RestoreCommand(databaseFile_, *controls_, *browsing_, *backups_, this);
    transfer_ = new TransferCommands(databaseFile_, *controls_, *browsing_, this);
    handOverUnsavedText();
    trash_ = new TrashCommands(*controls_, *browsing_, this);
    history_ = new HistoryCommands(*controls_, *browsing_, this);
    connectCommands();
    PlaceRestored(this);
}

LibraryWorker& FrmSelect::libraryWorker() const {
    return browsing_->worker();
}

bool FrmSelect::libraryIdle() const {
    return browsing_->worker().outstanding() == 0 && !controls_->List1->model().loading() &&
           !find_->searching() && !find_->indexKeeper()->running();
}

void FrmSelect::setAfterCompletePaint(std::function<void()> painted) {
    TitleList& list = *controls_->List1;
    // A paint counts only when a row is selected, the visible rows are available and the window
    // title equals the browsing caption for that count and row; a paint that comes before the
    // caption is written is passed over.
    list.view()->afterPaint = [this, &list, painted = std::move(painted)] {
        const int index = list.listIndex();
        if (index < 0 || !list.visibleRowsAvailable() ||
            windowTitle() != BrowsingCaption(RecordCount(), index))
            return;
        painted();
    };
}

// The unique_ptr members, browsing_ among them, are destroyed after this body but before the base
// class deletes the window's children. A child that needs the session while it is being destroyed
// must therefore be deleted here by hand.
FrmSelect::~FrmSelect() {
    // The find command keeps the index beside the window through the session:
    // it stops before the session goes.
    delete find_;
    // The registered source calls back into this window, so it must not outlast it.
    ClearUnsavedTextSource(this);
}

// Gives nothing when the edit mode has no unsaved boxes or when both are blank. One filled box is
// enough: a title of two spaces with the text "abc" is still returned.
std::optional<UnsavedText> FrmSelect::unsavedText() const {
    const std::optional<EditMode::Boxes> boxes = editMode_->unsavedBoxes();
    if (!boxes || (TrimSpaces(boxes->title).isEmpty() && TrimSpaces(boxes->text).isEmpty()))
        return std::nullopt;
    // Trimming serves only the blank test above; the boxes' own spaces are kept.
    return UnsavedText{boxes->title.toStdString(), ToStoredText(boxes->text)};
}

// The edit mode's boxes, for the recovery file: what is typed and not saved.
void FrmSelect::handOverUnsavedText() {
    // Keyed by this window, the same key the destructor clears. The lambda reads the boxes when it
    // is called, not now.
    SetUnsavedTextSource(
        this, databaseFile_, browsing_->onRecordFile(), [this] { return unsavedText(); },
        keeper_ ? keeper_->path() : std::string());
}

void FrmSelect::startRecoveryAndBackups() {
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
        });
}

void FrmSelect::offerRecovered(const RecoveryOffer& offer) {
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
                    controls_->List1->setListIndex(controls_->List1->model().rowOf(rowid));
                });
        });
}

void FrmSelect::connectCommands() {
    FormControls& c = *controls_;
    for (int index = 0; index < static_cast<int>(c.command2.size()); ++index)
        connect(c.command2[static_cast<size_t>(index)], &QToolButton::clicked, this,
                [this, index] { command2_Click(index); });
    connect(c.Command1[0], &QToolButton::clicked, this, [this] { Command1_Click(0); });

    // MNUSYT_Click, MNUXYT_Click, ...: a menu item that repeats a toolbar
    // command runs the button's handler with its index.
    const auto on = [this](QAction* action, auto handler) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(c.MNUSYT, [this] { browsing_->previousStep(); });
    on(c.MNUXYT, [this] { browsing_->nextStep(); });
    on(c.MNUZJ, [this] { command2_Click(1); });
    on(c.MNUSC, [this] { command2_Click(2); });
    on(c.MNUBC, [this] { command2_Click(3); });
    on(c.MNUQX, [this] { command2_Click(9); });
    on(c.MNUEXIT, [] { EndProgram(); });
    on(c.MNUABOUT, [] { ShowAboutWindow(); });
    on(c.MNUXIE, [] { OpenEmail(); });
    on(c.MNUFW, [] { OpenHomepage(); });
    on(c.MNUBZHU, [this] { ShowHelpWindow(addedCommands()); });
    // A restored backup brings the trash it held.
    connect(restore_, &RestoreCommand::done, trash_, &TrashCommands::updateActions);
    // An undone import fills the trash; a restored backup brings its own import.
    connect(transfer_, &TransferCommands::importUndone, trash_, &TrashCommands::updateActions);
    connect(restore_, &RestoreCommand::done, transfer_, [this] { transfer_->updateActions(); });

    shortcuts_ = new ShortcutKeeper(
        {c.MNUSYT, c.MNUXYT, c.MNUZJ, c.MNUSC, c.MNUBC, c.MNUQX, c.MNUEXIT, c.MNUABOUT, c.MNUXIE,
         c.MNUFW, c.MNUBZHU, editMode_->editAction(), find_->findAction(), find_->findNextAction(),
         find_->findPreviousAction(), trash_->undoAction(), trash_->trashAction(),
         history_->action(), restore_->action()},
        this);
    for (QWidget* widget : c.client->findChildren<QWidget*>())
        shortcuts_->watch(widget);
}

// Worked out from the menu bar on each call, so it follows the entries' present state. A new entry
// counts as added unless it is put in the design list here.
QList<const QAction*> FrmSelect::addedCommands() const {
    const FormControls& c = *controls_;
    const QList<const QAction*> design = {c.MNUSYT, c.MNUXYT, c.MNUZJ,   c.MNUSC,
                                          c.MNUBC,  c.MNUQX,  c.MNUEXIT, c.MNUABOUT,
                                          c.MNUXIE, c.MNUFW,  c.MNUBZHU};
    QList<const QAction*> added;
    for (const QAction* top : menuBar()->actions()) {
        if (!top->menu())
            continue;
        // Goes one level deep: submenus are skipped with their contents, and so are separators and
        // hidden entries. An entry hidden as useSession hides the restore action is not listed.
        for (const QAction* item : top->menu()->actions())
            if (item->isVisible() && !item->isSeparator() && !item->menu() &&
                !design.contains(item))
                added.append(item);
    }
    return added;
}

void FrmSelect::Form_Load() {
    browsing_->Form_Load();
    browsing_->followOthers([this] { return editMode_->shown(); });
    if (!browsing_->facts().mayWrite)
        readOnly();
    trash_->updateActions();
    history_->updateActions();
    transfer_->updateActions();
}

// A member who may only read a library on a server: told once, at start,
// and every command that writes is off for good.
void FrmSelect::readOnly() {
    FormControls& c = *controls_;
    for (QAction* action :
         {c.MNUZJ, c.MNUSC, editMode_->editAction(), trash_->undoAction(), trash_->trashAction(),
          transfer_->importAction(), transfer_->undoImportAction()})
        action->setVisible(false);
    // The edit mode, which alone turns them on again, cannot be entered now.
    c.command2[1]->setEnabled(false);
    c.command2[2]->setEnabled(false);
    // A hidden action is a disabled one: what follows MNUZJ's state and only
    // reads is on again.
    find_->findAction()->setEnabled(true);
    find_->findNextAction()->setEnabled(true);
    find_->findPreviousAction()->setEnabled(true);
    transfer_->readOnly();
    platform::services().messages->MsgBox(
        kReadOnly.arg(QString::fromStdString(browsing_->facts().name)), platform::vbOKOnly);
}

void FrmSelect::List1_Click() {
    browsing_->List1_Click();
}

// Index is the button's place in command2, and the menu entries rely on the same numbers: MNUBC
// passes 3 to save and MNUQX passes 9 to cancel. Renumbering the buttons means changing
// connectCommands too. Stepping forward is not here but in Command1_Click.
void FrmSelect::command2_Click(int Index) {
    switch (Index) {
    case 0:
        browsing_->previousStep();
        break;
    case 1:
        editMode_->enterNew();
        break;
    case 2:
        records_->deleteRecord();
        break;
    case 3:
        editMode_->save();
        break;
    case 4:
        ShowAboutWindow();
        break;
    case 5:
        OpenEmail();
        break;
    case 6:
        OpenHomepage();
        break;
    case 7:
        ShowHelpWindow(addedCommands());
        break;
    case 8:
        EndProgram();
        break;
    case 9:
        editMode_->cancel();
        break;
    default:
        break;
    }
}

void FrmSelect::Command1_Click(int Index) {
    if (Index == 0)
        browsing_->nextStep();
}

// Run by resize events and by the edit mode's callback, so a change of mode can lay the panes out
// again at an unchanged window size.
void FrmSelect::Form_Resize() {
    layout_->Form_Resize();
}

void FrmSelect::SizeControls(double X) {
    layout_->SizeControls(X);
}

int FrmSelect::RecordCount() const {
    return browsing_->recordCount();
}

int FrmSelect::DeleteAnswer() const {
    return records_->deleteAnswer();
}

bool FrmSelect::SplitterMoving() const {
    return layout_->splitterMoving();
}

// The exit button and MNUEXIT call EndProgram directly and do not pass through here, so work
// needed at every exit does not belong in this handler.
void FrmSelect::closeEvent(QCloseEvent* event) {
    event->accept();
    EndProgram();
}

void FrmSelect::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

} // namespace zembrel::main_window
