/*
 * Deletes the record selected in the title list, in two halves around a request to the library.
 * The first half checks the selection, refuses the seed record and asks the user; only a Yes
 * passes the removal to Browsing::write. The answer handler then brings the text pane, the title
 * list and the selection in line with what the store reports, and ends with the deleted_ callback.
 */
#include "main_window/record_commands.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/text_pane.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/schema.h"

namespace zembrel::main_window {

namespace {

const QString kCannotDelete = QStringLiteral("对不起，该记录您不能够删除！");
const QString kConfirmDelete = QStringLiteral("确定要删除这条记录吗？");
const QString kConfirmDeleteTitle = QStringLiteral("删除记录");
const QString kDeleteSubject = QStringLiteral("要删除的记录：“%1”");
const QString kDeleteIsFinal =
    QStringLiteral("这个文件不是本程序建立的，没有回收站：删除以后不能恢复。");

} // namespace

RecordCommands::RecordCommands(FormControls& controls, Browsing& browsing,
                               std::function<void()> deleted)
    : c_(controls), browsing_(browsing), deleted_(std::move(deleted)) {}

void RecordCommands::deleteRecord() {
    const int position = c_.titleList->listIndex();
    if (position < 0)
        return;
    if (!c_.titleList->model().isAvailable(position)) {
        // Its title has not arrived: asked once the list is whole.
        browsing_.whenListed([this] { deleteRecord(); });
        return;
    }
    const std::optional<store::TitleEntry> selected = c_.titleList->selectedEntry();
    if (!selected)
        return;
    // The seed record is recognised by its title alone and refused before any question, so
    // deleteAnswer_ keeps its earlier value.
    if (selected->title == store::kSeedTitle) {
        platform::services().messages->show(kCannotDelete, platform::MessageStyle::Exclamation);
        return;
    }
    const QString question =
        browsing_.facts().keepsTrash ? kConfirmDelete : kConfirmDelete + u'\n' + kDeleteIsFinal;
    // The question names the record, for whoever does not see the list.
    deleteAnswer_ = platform::services().messages->showAbout(
        question, kDeleteSubject.arg(ShownTitle(selected->title)),
        platform::MessageStyle::YesNoQuestion, kConfirmDeleteTitle);
    if (deleteAnswer_ != platform::MessageAnswer::Yes)
        return;
    const store::TitleEntry& entry = *selected;
    // Both lambdas copy the entry, since the local one may be gone when they run. The title goes
    // with the rowid, and the store can answer that nothing was deleted.
    browsing_.write(
        [entry](store::Session& session) { return session.remove(entry.rowid, entry.title); },
        [this, entry, position](Answer<store::Session::Deleted>& answer) {
            if (answer.failed())
                return browsing_.reportFailure(answer.failure());
            const store::Session::Deleted& deleted = answer.value();
            const store::DeleteResult& result = deleted.result;
            if (!result.deleted) {
                // The library changed since the list was filled: show what it
                // holds now, leaving the text pane and selecting nothing.
                browsing_.reloadTitles();
                return;
            }
            // Reached only when a record was really removed, so a failed or refused deletion is
            // not noted as a change.
            NoteRecordChange();
            if (result.currentText)
                c_.textPane->showStoredText(*result.currentText);
            browsing_.recordDeleted(entry.rowid, deleted.onlyChange, [this, position] {
                // The record that followed moves up into this position and is selected. With 4
                // records left, position 2 stays 2, while position 4 gives 5 > 4 and selects 3.
                // With none left, position 0 becomes -1, no selection.
                c_.titleList->setListIndex(position + 1 > browsing_.recordCount() ? position - 1
                                                                                  : position);
                if (deleted_)
                    deleted_();
            });
        });
}

} // namespace zembrel::main_window
