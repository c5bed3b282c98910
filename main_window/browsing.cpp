#include "browsing.h"

#include "caption.h"
#include "form_builder.h"
#include "record_store.h"
#include "schema.h"
#include "seed_memo.h"
#include "text_rules.h"
#include "title_list.h"

#include <QPlainTextEdit>
#include <QWidget>

namespace zembrel::main_window {

Browsing::Browsing(const std::string& databaseFile, FormControls& controls, QWidget* window)
    : databaseFile_(databaseFile), c_(controls), window_(window) {
    c_.List1->setClickHandler([this] { List1_Click(); });
}

void Browsing::loadTitles() {
    recordCount_ = c_.List1->setEntries(store::LoadTitles(databaseFile_, store::kTableName));
}

void Browsing::reloadTitles() {
    c_.List1->clear();
    loadTitles();
    window_->setWindowTitle(CountCaption(recordCount_));
}

void Browsing::Form_Load() {
    const std::string seedTitle = store::kSeedTitle;
    const std::string& seedMemo = store::SeedMemo();

    loadTitles();
    window_->setWindowTitle(CountCaption(recordCount_));
    if (recordCount_ == 0) {
        store::AddRecord(databaseFile_, store::kTableName, seedTitle, seedMemo);
        loadTitles();
        window_->setWindowTitle(CountCaption(recordCount_));
        return;
    }
    if (!store::SeedExists(databaseFile_, store::kTableName)) {
        store::AddRecord(databaseFile_, store::kTableName, seedTitle, seedMemo);
        reloadTitles();
    }
    ViewGY();
}

void Browsing::List1_Click() {
    window_->setWindowTitle(BrowsingCaption(recordCount_, c_.List1->listIndex()));
    ViewMemo();
}

void Browsing::ViewMemo() {
    const std::optional<std::int64_t> rowid = c_.List1->selectedRowid();
    if (!rowid)
        return;
    const std::optional<std::string> text =
        store::ViewMemo(databaseFile_, store::kTableName, *rowid);
    if (text)
        c_.Text1->setPlainText(ToShownText(*text));
}

void Browsing::ViewGY() {
    const std::optional<std::int64_t> rowid = store::ViewGY(databaseFile_, store::kTableName);
    if (!rowid)
        return;
    const int row = c_.List1->model().rowOf(*rowid);
    if (row >= 0)
        c_.List1->setListIndex(row);
}

void Browsing::previousStep() {
    if (c_.List1->listCount() == 0)
        return;
    const int index = c_.List1->listIndex();
    // With nothing selected the step selects the first title, as the next step does.
    c_.List1->setListIndex(index <= 0 ? 0 : index - 1);
}

void Browsing::nextStep() {
    const int index = c_.List1->listIndex();
    if (index + 1 < recordCount_)
        c_.List1->setListIndex(index + 1);
}

} // namespace zembrel::main_window
