#pragma once

#include "main_window/recovery.h"
#include "platform/services.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zembrel::store {
class Session;
}

namespace zembrel::main_window {

class AutomaticBackups;
class Browsing;
class EditMode;
class FindCommand;
class HistoryCommands;
class LibraryWorker;
class RecordCommands;
class RecoveryKeeper;
class RestoreCommand;
class CompactCommand;
class ShortcutKeeper;
class TrashCommands;
class TransferCommands;
class WindowLayout;
struct FormControls;

// The main window: the title list, the text pane, the toolbar and the menus
// (form_builder.h), and the commands that act on them. Its controls keep the
// object names of the first design ("List1", "Text1", "command2_3",
// "MNUZJ", ...), which README.md pairs with the members that hold them.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds every control in its initial state (browse mode, Save and Cancel
    // off) at the restored placement. Reads nothing from the record file: that
    // is load's work.
    explicit MainWindow(std::string databaseFile, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The load handler: runs to its end before the window is first shown. Fills
    // the title list, writes the caption, re-adds a missing seed record and
    // selects it. Store failures propagate as store::StoreError.
    void load();
    // The window works on this library instead of the record file (a library
    // on a server); before load.
    void useSession(std::unique_ptr<store::Session> session);

    // What the program does once the window is up, and tests leave out: offers
    // to store the text a previous run could not save (recovery.h), keeps
    // what is typed from then on, then switches the automatic backups on
    // (automatic_backups.h).
    void startRecoveryAndBackups();
    AutomaticBackups& backups() const { return *backups_; }
    RestoreCommand& restoreCommand() const { return *restore_; }
    CompactCommand& compactCommand() const { return *compact_; }

    // The commands of the toolbar, which the menu items of the same name run
    // too.
    void previous();
    void next();
    void addRecord();
    void deleteRecord();
    void save();
    void cancel();
    // Shows the selected record's text, as a click on the list does.
    void showSelected();
    // Places the controls for the window's size, and with the splitter at
    // `splitterLeft` (twips from the left).
    void layOut();
    void placeControls(double splitterLeft);

    // The window's state fields.
    int recordCount() const;
    platform::MessageAnswer deleteAnswer() const;
    bool splitterMoving() const;

    // A seam for the start-up benchmark: runs `painted` after every paint of
    // the title list that shows the browsing state whole (every visible row
    // listed, a record selected, its caption written). The program installs
    // none.
    void setAfterCompletePaint(std::function<void()> painted);

    // The edit mode, for what must see the boxes (the recovery of unsaved text).
    EditMode& editMode() const { return *editMode_; }
    // The worker that does the window's library work.
    LibraryWorker& libraryWorker() const;
    // True when no request of the window's is outstanding, every title is
    // listed and the find index is not being kept (it writes the file beside
    // the window): what a test waits for after a command.
    bool libraryIdle() const;

    // The commands of the menus beyond the first design's, in menu order: what
    // Help's topic of added commands lists.
    QList<const QAction*> addedCommands() const;

protected:
    // Form_Unload: closing the window by any means ends the whole process.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectCommands();
    void handOverUnsavedText();
    void startServerBackups();
    void offerRecovered(const RecoveryOffer& offer);
    void readOnly();
    void keepTypedText(RecoveryKeeper* keeper);
    // What the edit mode's boxes hold typed and not saved, in stored form.
    std::optional<UnsavedText> unsavedText() const;

    std::string databaseFile_;
    std::unique_ptr<FormControls> controls_;
    std::unique_ptr<Browsing> browsing_;
    std::unique_ptr<WindowLayout> layout_;
    std::unique_ptr<RecordCommands> records_;
    EditMode* editMode_ = nullptr;
    FindCommand* find_ = nullptr;
    ShortcutKeeper* shortcuts_ = nullptr;
    AutomaticBackups* backups_ = nullptr;
    RestoreCommand* restore_ = nullptr;
    CompactCommand* compact_ = nullptr;
    TrashCommands* trash_ = nullptr;
    HistoryCommands* history_ = nullptr;
    TransferCommands* transfer_ = nullptr;
    // On a library on a server: the unsaved text kept as it is typed.
    RecoveryKeeper* keeper_ = nullptr;
};

} // namespace zembrel::main_window
