/*
 * Takes the selected record from the list into the edit boxes and writes it back to the file.
 * begin() reads the record afresh and keeps its rowid, title and text; save() hands those former
 * values to UpdateRecord along with the new ones. A refusal in save() leaves the edit mode open,
 * while success leaves it, reloads the list and selects the record again.
 */
#include "main_window/edit_in_place.h"

#include "main_window/automatic_backups.h"
#include "main_window/browsing.h"
#include "main_window/form_builder.h"
#include "main_window/record_commands.h"
#include "main_window/text_rules.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/record_update.h"
#include "store/schema.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace zembrel::main_window {

namespace {

const QString kCannotEdit = QStringLiteral("对不起，该记录您不能够修改！");
const QString kChangedMeanwhile = QStringLiteral("该记录已被其他程序修改或删除，未能保存！");
const QString kChangedBeforeEdit = QStringLiteral("该记录已被其他程序修改或删除！");

} // namespace

EditInPlace::EditInPlace(const std::string& databaseFile, FormControls& controls,
                         Browsing& browsing, RecordCommands& records, QObject* parent)
    : QObject(parent), databaseFile_(databaseFile), c_(controls), browsing_(browsing),
      records_(records) {
    MNUXG_ = new QAction(QStringLiteral("修改记录"), c_.SJKCZ);
    MNUXG_->setObjectName(QStringLiteral("MNUXG"));
    MNUXG_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    MNUXG_->setShortcutContext(Qt::WindowShortcut);
    MNUXG_->setEnabled(c_.MNUZJ->isEnabled());
    c_.SJKCZ->insertAction(c_.MNUSC, MNUXG_);
    // The signal reports later changes only, which is why the starting state is copied above.
    connect(c_.MNUZJ, &QAction::enabledChanged, MNUXG_, &QAction::setEnabled);
    connect(MNUXG_, &QAction::triggered, this, [this] { begin(); });
}

void EditInPlace::begin() {
    const std::optional<std::int64_t> rowid = c_.List1->selectedRowid();
    if (!rowid)
        return;
    const QString title = c_.List1->text();
    if (title == QString::fromUtf8(store::kSeedTitle)) {
        platform::services().messages->MsgBox(kCannotEdit, platform::vbExclamation);
        return;
    }
    // What the boxes start from is what the file holds now; it must still be
    // the record the list shows.
    const std::optional<store::StoredRecord> stored =
        store::ReadRecord(databaseFile_, store::kTableName, *rowid);
    // A rowid alone does not show that the record is unchanged: if the list shows A and the file
    // now holds B, editing is refused before any box is touched.
    if (!stored || stored->title != title.toStdString()) {
        platform::services().messages->MsgBox(kChangedBeforeEdit, platform::vbExclamation);
        return;
    }
    records_.enterEditMode();
    c_.Text2->setText(title);
    c_.Text3->setPlainText(ToShownText(stored->text));
    c_.Text2->setFocus();
    rowid_ = *rowid;
    // Kept as read, not as converted for the box, because save() passes them on as the record's
    // former fields.
    readTitle_ = stored->title;
    readText_ = stored->text;
    active_ = true;
}

void EditInPlace::save() {
    const std::optional<QString> title = records_.checkedTitle();
    if (!title)
        return;
    // A write waits for the reading thread to let go of the file.
    c_.List1->model().finishLoading();
    const bool stored =
        store::UpdateRecord(databaseFile_, store::kTableName, rowid_, readTitle_, readText_,
                            title->toStdString(), ToStoredText(c_.Text3->toPlainText()));
    if (!stored) {
        // Nothing was written; the boxes keep what the user typed.
        platform::services().messages->MsgBox(kChangedMeanwhile, platform::vbExclamation);
        // active_, rowid_ and the former fields stay as they were, so another save compares
        // against the same reading.
        return;
    }
    NoteRecordChange();
    active_ = false;
    records_.leaveEditMode();
    browsing_.reloadTitles();
    // The reload clears the selection and may shift rows, so the position is looked up by rowid.
    c_.List1->setListIndex(c_.List1->model().rowOf(rowid_));
}

} // namespace zembrel::main_window
