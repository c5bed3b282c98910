#include "main_window/record_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/library_session.h"
#include "store/record_store.h"
#include "store/schema.h"

#include <QAction>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>

namespace zembrel::main_window {

namespace {

const QString kEmptyField = QStringLiteral("字段名称不能为空值，请重输！");
const QString kTitleTooLong = QStringLiteral("字段名称不能超过100个字符，请重输！");
const QString kCannotDelete = QStringLiteral("对不起，该记录您不能够删除！");
const QString kConfirmDelete = QStringLiteral("确定要删除这条记录吗？");
const QString kConfirmDeleteTitle = QStringLiteral("删除记录");

} // namespace

RecordCommands::RecordCommands(const std::string& databaseFile, FormControls& controls,
                               Browsing& browsing, std::function<void()> formResize)
    : databaseFile_(databaseFile), c_(controls), browsing_(browsing),
      formResize_(std::move(formResize)) {}

// Save and Cancel: the two buttons, then the two menu items.
void RecordCommands::switchEditCommands(bool on) {
    c_.command2[3]->setEnabled(on);
    c_.command2[9]->setEnabled(on);
    c_.MNUBC->setEnabled(on);
    c_.MNUQX->setEnabled(on);
}

// Previous, add, delete and next: the buttons, then the menu items.
void RecordCommands::switchBrowseCommands(bool on) {
    c_.command2[0]->setEnabled(on);
    c_.command2[1]->setEnabled(on);
    c_.command2[2]->setEnabled(on);
    c_.Command1[0]->setEnabled(on);
    c_.MNUSYT->setEnabled(on);
    c_.MNUXYT->setEnabled(on);
    c_.MNUZJ->setEnabled(on);
    c_.MNUSC->setEnabled(on);
}

void RecordCommands::showBrowsePanes() {
    c_.List1->view()->show();
    c_.Text1->show();
}

void RecordCommands::enterEditMode() {
    c_.List1->view()->hide();
    c_.Text1->hide();
    switchBrowseCommands(false);
    c_.Text2->show();
    c_.Text3->show();
    c_.Text2->clear();
    c_.Text3->clear();
    formResize_();
    switchEditCommands(true);
    c_.Text2->setFocus();
}

std::optional<QString> RecordCommands::checkedTitle() {
    const QString title = TrimSpaces(c_.Text2->text());
    if (title.isEmpty() || TrimSpaces(c_.Text3->toPlainText()).isEmpty()) {
        platform::services().messages->MsgBox(kEmptyField, platform::vbExclamation);
        return std::nullopt;
    }
    if (CodePointLength(title) > store::kMaxTitleLength) {
        platform::services().messages->MsgBox(kTitleTooLong, platform::vbExclamation);
        return std::nullopt;
    }
    return title;
}

void RecordCommands::leaveEditMode() {
    switchEditCommands(false);
    showBrowsePanes();
    switchBrowseCommands(true);
    c_.Text2->hide();
    c_.Text3->hide();
}

void RecordCommands::save() {
    const std::optional<QString> title = checkedTitle();
    if (!title)
        return;
    // A write waits for the reading thread to let go of the file.
    c_.List1->model().finishLoading();
    const std::string stored = title->toStdString();
    const store::LibrarySession::Added added =
        browsing_.session().add(stored, ToStoredText(c_.Text3->toPlainText()));
    NoteRecordChange();
    leaveEditMode();
    browsing_.recordAdded(added.rowid, stored, added.onlyChange);
    c_.List1->setListIndex(0);
}

void RecordCommands::cancel() {
    switchEditCommands(false);
    showBrowsePanes();
    c_.Text2->hide();
    c_.Text3->hide();
    switchBrowseCommands(true);
}

void RecordCommands::deleteRecord() {
    const std::optional<std::int64_t> rowid = c_.List1->selectedRowid();
    if (!rowid)
        return;
    const QString title = c_.List1->text();
    if (title == QString::fromUtf8(store::kSeedTitle)) {
        platform::services().messages->MsgBox(kCannotDelete, platform::vbExclamation);
        return;
    }
    const int position = c_.List1->listIndex();
    deleteAnswer_ = platform::services().messages->MsgBox(kConfirmDelete, platform::vbYesNoQuestion,
                                                          kConfirmDeleteTitle);
    if (deleteAnswer_ != platform::vbYes)
        return;
    c_.List1->model().finishLoading();
    const store::LibrarySession::Deleted deleted =
        browsing_.session().remove(*rowid, title.toStdString());
    const store::DeleteResult& result = deleted.result;
    if (!result.deleted) {
        // The file changed since the list was filled: show what it holds now,
        // leaving the text pane and selecting nothing.
        browsing_.reloadTitles();
        return;
    }
    NoteRecordChange();
    if (result.currentText)
        c_.Text1->setPlainText(ToShownText(*result.currentText));
    browsing_.recordDeleted(*rowid, deleted.onlyChange);
    c_.List1->setListIndex(position + 1 > browsing_.recordCount() ? position - 1 : position);
}

} // namespace zembrel::main_window
