#include "main_window/edit_mode.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/store_messages.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/record_rules.h"
#include "store/schema.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

namespace zembrel::main_window {

namespace {

const QString kEmptyField = QStringLiteral("字段名称不能为空值，请重输！");
const QString kTitleTooLong = QStringLiteral("字段名称不能超过100个字符，请重输！");
const QString kTitleHasControls = QStringLiteral("字段名称不能含有控制字符，请重输！");
const QString kCannotEdit = QStringLiteral("对不起，该记录您不能够修改！");
const QString kSeedTitleTaken = QStringLiteral("“关于本软件”是本软件说明的名称，请另取一个名称！");
const QString kChangedMeanwhile = QStringLiteral("该记录已被其他程序修改或删除，未能保存！");
const QString kChangedBeforeEdit = QStringLiteral("该记录已被其他程序修改或删除！");
const QString kNothingSaved = QStringLiteral("记录没有保存，您输入的内容仍在编辑框中。");
const QString kMaybeSaved =
    QStringLiteral("您输入的内容仍在编辑框中：请在记录列表中查看它是否已经保存，"
                   "再决定是否重新保存。");
const QString kSavedListNotRead = QStringLiteral("记录已经保存，但未能重新读出记录列表。");
// What screen readers are told of the mode and of a save.
const QString kBrowseMode = QStringLiteral("浏览模式");
const QString kEditModeOf = QStringLiteral("编辑模式：%1");
const QString kNewRecord = QStringLiteral("增加记录");
const QString kChangeRecord = QStringLiteral("修改记录");
const QString kSaved = QStringLiteral("已保存");

// A read that fails right after the commit (a server gone) is told as such,
// never as a save that failed; the list keeps what it showed.
void savedListNotRead(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const store::StoreError& error) {
        platform::services().messages->show(EngineErrorLine(error) + u'\n' + kSavedListNotRead,
                                            platform::MessageStyle::Exclamation);
    } catch (const std::exception& error) {
        platform::services().messages->show(QString::fromUtf8(error.what()) + u'\n' +
                                                kSavedListNotRead,
                                            platform::MessageStyle::Exclamation);
    }
}

} // namespace

EditMode::EditMode(FormControls& controls, Browsing& browsing, std::function<void()> formResize,
                   QObject* parent)
    : QObject(parent), c_(controls), browsing_(browsing), formResize_(std::move(formResize)) {
    editAction_ = menuItem(c_.recordsMenu, "MNUXG", QStringLiteral("修改记录"),
                           QKeySequence(Qt::CTRL | Qt::Key_R), c_.deleteAction);
    editAction_->setEnabled(c_.addAction->isEnabled());
    connect(c_.addAction, &QAction::enabledChanged, editAction_, &QAction::setEnabled);
    connect(editAction_, &QAction::triggered, this, [this] { enterRecord(); });
    describe(Mode::Browse);
}

// The window's description names the mode; the boxes' name what they hold,
// so that a screen reader says it with the box that takes the focus.
void EditMode::describe(Mode mode) {
    const QString what = mode == Mode::Record ? kChangeRecord : kNewRecord;
    c_.titleBox->setAccessibleDescription(what);
    c_.textBox->setAccessibleDescription(what);
    c_.client->window()->setAccessibleDescription(mode == Mode::Browse ? kBrowseMode
                                                                       : kEditModeOf.arg(what));
}

// Save and Cancel: the two buttons, then the two menu items.
void EditMode::switchEditCommands(bool on) {
    c_.saveButton->setEnabled(on);
    c_.cancelButton->setEnabled(on);
    c_.saveAction->setEnabled(on);
    c_.cancelAction->setEnabled(on);
}

// Previous, add, delete and next: the buttons, then the menu items.
void EditMode::switchBrowseCommands(bool on) {
    c_.previousButton->setEnabled(on);
    c_.addButton->setEnabled(on);
    c_.deleteButton->setEnabled(on);
    c_.nextButton->setEnabled(on);
    c_.previousAction->setEnabled(on);
    c_.nextAction->setEnabled(on);
    c_.addAction->setEnabled(on);
    c_.deleteAction->setEnabled(on);
}

void EditMode::show() {
    // The focus goes to the title box first, once: hiding the list or turning
    // the commands off while one of them has it would pass it along the
    // toolbar, each stop heard by screen readers.
    c_.titleBox->show();
    c_.textBox->show();
    c_.titleBox->setFocus();
    c_.titleList->view()->hide();
    c_.textPane->hide();
    switchBrowseCommands(false);
    c_.titleBox->clear();
    c_.textBox->clear();
    formResize_();
    switchEditCommands(true);
}

// The focus goes back to the list before the edit controls go: the selection
// that follows is heard there, and the focus passes along nothing else.
void EditMode::leave() {
    mode_ = Mode::Browse;
    describe(mode_);
    c_.titleList->view()->show();
    c_.textPane->show();
    c_.titleList->view()->setFocus();
    switchEditCommands(false);
    switchBrowseCommands(true);
    c_.titleBox->hide();
    c_.textBox->hide();
    emit left();
}

void EditMode::enterNew() {
    describe(Mode::New);
    show();
    mode_ = Mode::New;
    enteredTitle_.clear();
    enteredText_.clear();
}

void EditMode::enterRecord() {
    const int index = c_.titleList->listIndex();
    if (index < 0 || shown())
        return;
    if (!c_.titleList->model().isAvailable(index)) {
        // Its title has not arrived: entered once the list is whole.
        browsing_.whenListed([this] { enterRecord(); });
        return;
    }
    const std::optional<store::TitleEntry> selected = c_.titleList->selectedEntry();
    if (!selected)
        return;
    if (selected->title == store::kSeedTitle) {
        platform::services().messages->show(kCannotEdit, platform::MessageStyle::Exclamation);
        return;
    }
    // What the boxes start from is what the library holds now; it must still
    // be the record the list shows (compared as stored bytes).
    const store::TitleEntry& entry = *selected;
    browsing_.read([rowid = entry.rowid](store::Session& s) { return s.readRecord(rowid); },
                   [this, entry](Answer<std::optional<store::StoredRecord>>& answer) {
                       if (answer.failed())
                           return browsing_.reportFailure(answer.failure());
                       // Another command took the window meanwhile.
                       if (shown() || c_.titleList->selectedRowid() != entry.rowid)
                           return;
                       const std::optional<store::StoredRecord>& stored = answer.value();
                       if (!stored || stored->title != entry.title) {
                           platform::services().messages->show(kChangedBeforeEdit,
                                                               platform::MessageStyle::Exclamation);
                           return;
                       }
                       showRecord(entry.rowid, *stored);
                   });
}

void EditMode::showRecord(std::int64_t rowid, const store::StoredRecord& stored) {
    describe(Mode::Record);
    show();
    c_.titleBox->setText(QString::fromUtf8(stored.title));
    c_.textBox->setPlainText(ToShownText(stored.text));
    c_.titleBox->setFocus();
    mode_ = Mode::Record;
    rowid_ = rowid;
    read_ = stored;
    enteredTitle_ = c_.titleBox->text();
    enteredText_ = c_.textBox->toPlainText();
}

std::optional<QString> EditMode::checkedTitle() {
    // The rule an import follows too; line breaks typed or pasted into the
    // one-line box are spaces by then.
    const QString title =
        QString::fromStdString(store::TrimTitle(OneLineTitle(c_.titleBox->text()).toStdString()));
    const store::TitleFault fault = store::CheckTitle(title.toStdString());
    const auto refuse = [](const QString& message) {
        platform::services().messages->show(message, platform::MessageStyle::Exclamation);
        return std::nullopt;
    };
    if (fault == store::TitleFault::Empty ||
        store::BlankText(c_.textBox->toPlainText().toStdString()))
        return refuse(kEmptyField);
    if (fault == store::TitleFault::TooLong)
        return refuse(kTitleTooLong);
    if (fault != store::TitleFault::None)
        return refuse(kTitleHasControls);
    // The seed record's title belongs to the seed record alone: a record
    // renamed to it could never be edited or deleted again.
    if (mode_ == Mode::Record && title == QString::fromUtf8(store::kSeedTitle)) {
        platform::services().messages->show(kSeedTitleTaken, platform::MessageStyle::Exclamation);
        return std::nullopt;
    }
    return title;
}

std::string EditMode::storedText() const {
    const QString shown = c_.textBox->toPlainText();
    if (mode_ == Mode::Record && shown == enteredText_)
        return read_.text;
    return ToStoredText(shown);
}

void EditMode::save() {
    if (!shown() || saving_)
        return;
    const std::optional<QString> title = checkedTitle();
    if (!title)
        return;
    const std::string stored = title->toStdString();
    emit saving();
    holdBoxes(true);
    if (mode_ == Mode::Record)
        saveRecord(stored, storedText());
    else
        saveNew(stored, storedText());
}

// While a save is on its way the boxes keep what is being stored: nothing
// typed meanwhile could be lost when it succeeds, nor saved twice.
void EditMode::holdBoxes(bool held) {
    saving_ = held;
    c_.titleBox->setReadOnly(held);
    c_.textBox->setReadOnly(held);
    switchEditCommands(!held);
}

void EditMode::refuseFailedSave(const std::exception_ptr& failure) {
    holdBoxes(false);
    try {
        std::rethrow_exception(failure);
    } catch (const store::OutcomeUnknown& error) {
        // It may be stored: the list is read again to show whether it is,
        // and the boxes keep the text for the user to decide.
        browsing_.closeSession();
        platform::services().messages->show(EngineErrorLine(error) + u'\n' + kMaybeSaved,
                                            platform::MessageStyle::Exclamation);
        browsing_.reloadTitles();
    } catch (const store::StoreError& error) {
        // The next try opens the file again: a connection that met a
        // read-only file, or a file replaced meanwhile, would stay so however
        // the user mends it.
        browsing_.closeSession();
        platform::services().messages->show(EngineErrorLine(error) + u'\n' + kNothingSaved,
                                            platform::MessageStyle::Exclamation);
    } catch (const std::exception&) {
        browsing_.reportFailure(failure);
    }
}

void EditMode::saveNew(const std::string& title, const std::string& text) {
    browsing_.write([title, text](store::Session& s) { return s.add(title, text); },
                    [this, title](Answer<store::Session::Added>& answer) {
                        if (answer.failed())
                            return refuseFailedSave(answer.failure());
                        const store::Session::Added added = answer.value();
                        NoteRecordChange();
                        holdBoxes(false);
                        leave();
                        browsing_.recordAdded(
                            added.rowid, title, added.onlyChange,
                            [this] {
                                browsing_.selectRow(0, savedListNotRead);
                                platform::services().screenReader->announce(kSaved);
                            },
                            savedListNotRead);
                    });
}

void EditMode::saveRecord(const std::string& title, const std::string& text) {
    const store::StoredRecord replacement{title, text};
    browsing_.write(
        [rowid = rowid_, expected = read_, replacement](store::Session& s) {
            return s.update(rowid, expected, replacement);
        },
        [this, title, rowid = rowid_](Answer<store::Session::Updated>& answer) {
            if (answer.failed())
                return refuseFailedSave(answer.failure());
            const store::Session::Updated updated = answer.value();
            holdBoxes(false);
            if (!updated.stored) {
                // Nothing was written; the boxes keep what the user typed.
                platform::services().messages->show(kChangedMeanwhile,
                                                    platform::MessageStyle::Exclamation);
                return;
            }
            NoteRecordChange();
            leave();
            browsing_.recordUpdated(
                rowid, title, updated.onlyChange,
                [this, rowid] {
                    browsing_.selectRow(c_.titleList->model().rowOf(rowid), savedListNotRead);
                    platform::services().screenReader->announce(kSaved);
                },
                savedListNotRead);
        });
}

void EditMode::cancel() {
    if (saving_)
        return;
    leave();
}

std::optional<EditMode::Boxes> EditMode::unsavedBoxes() const {
    if (!shown())
        return std::nullopt;
    Boxes boxes{c_.titleBox->text(), c_.textBox->toPlainText()};
    if (boxes.title == enteredTitle_ && boxes.text == enteredText_)
        return std::nullopt;
    return boxes;
}

} // namespace zembrel::main_window
