/*
 * Adds the two find entries to the menu and carries a search from the query to the selected row.
 * The menu's repeat entry and the find window's request both lead to findNext, which stores the
 * search, asks findRow for a row, selects it and has the text marked. Title searches go to
 * titleFinder_, the others to the store session through RunBesideWindow. A row of -1 means no
 * match and brings up a message; an empty optional means the user cancelled and stays silent.
 */
#include "main_window/find_command.h"

#include "main_window/background.h"
#include "main_window/browsing.h"
#include "main_window/find_index_keeper.h"
#include "main_window/find_window.h"
#include "main_window/form_builder.h"
#include "main_window/text_pane.h"
#include "main_window/text_search.h"
#include "main_window/title_finder.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/schema.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <limits>

namespace zembrel::main_window {

namespace {

// The menu entry that follows `item`, nothing when it is last.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    // An item that is not in the menu gives null too, since indexOf then returns -1.
    // QMenu::insertAction takes null as "append at the end".
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

} // namespace

FindCommand::FindCommand(FormControls& controls, Browsing& browsing, QWidget* window)
    : QObject(window), c_(controls), browsing_(browsing), owner_(window) {
    // Looked up once, before either entry goes in: both are inserted before this same action,
    // which leaves MNUCZ first. Looked up again after the first insertion it would be MNUCZ
    // itself, and the order would turn round.
    QAction* next = after(c_.SJKCZ, c_.MNUSC);
    MNUCZ_ = menuItem(c_.SJKCZ, "MNUCZ", QStringLiteral("查找记录"),
                      QKeySequence(Qt::CTRL | Qt::Key_K), next);
    MNUCZXYG_ = menuItem(c_.SJKCZ, "MNUCZXYG", QStringLiteral("查找下一个"),
                         QKeySequence(Qt::Key_F3), next);
    for (QAction* action : {MNUCZ_, MNUCZXYG_}) {
        // enabledChanged reports changes alone, so the present state is copied first.
        action->setEnabled(c_.MNUZJ->isEnabled());
        connect(c_.MNUZJ, &QAction::enabledChanged, action, &QAction::setEnabled);
    }
    titleFinder_ = new TitleFinder(c_.List1->model(), this);
    connect(MNUCZ_, &QAction::triggered, this, [this] { showFindWindow(); });
    connect(MNUCZXYG_, &QAction::triggered, this, [this] { findAgain(); });
    keeper_ = new FindIndexKeeper(browsing_, window, this);
}

void FindCommand::showFindWindow() {
    // The window deletes itself on close and the QPointer then turns null, so a new window needs
    // its connections made again.
    if (!window_) {
        window_ = new FindWindow(owner_);
        QPushButton* button = window_->findNextButton();
        button->setEnabled(MNUCZXYG_->isEnabled());
        connect(MNUCZXYG_, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        connect(window_, &FindWindow::findNextRequested, this,
                [this] { findNext(window_->query(), window_->fields()); });
        connect(window_, &FindWindow::movedByUser, this,
                [this](QPoint to) { findWindowMovedTo_ = to; });
        window_->place(c_.Text1, findWindowMovedTo_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void FindCommand::findAgain() {
    if (!last_) {
        showFindWindow();
        return;
    }
    findNext(last_->query, last_->fields);
}

bool FindCommand::findNext(const QString& query, store::SearchFields fields) {
    // Only in browse mode, like every record command.
    if (c_.List1->view()->isHidden() || query.isEmpty())
        return false;
    // Stored before the search runs, so a cancelled or fruitless one can be repeated too. From
    // findAgain, `query` refers to last_->query itself: the temporary copies it first, and the
    // assignment reuses the stored object, so the reference stays valid. Resetting last_
    // beforehand would break that.
    last_ = Search{query, fields};
    const int selected = c_.List1->listIndex();
    const std::optional<int> row = findRow(query, fields);
    if (!row)
        return false; // cancelled
    if (*row < 0) {
        platform::services().messages->MsgBox(QStringLiteral("找不到“%1”").arg(query),
                                              platform::vbExclamation);
        return false;
    }
    if (*row == selected) {
        // The search went once around and came back: nothing else matches.
        platform::services().messages->MsgBox(
            QStringLiteral("只有当前这条记录包含“%1”。").arg(query), platform::vbExclamation);
    }
    c_.List1->setListIndex(*row);
    // A search of both fields may match in the title alone; markOccurrence then finds no start and
    // marks nothing.
    if (fields != store::SearchFields::Titles)
        markOccurrence(query);
    return true;
}

std::optional<int> FindCommand::findRow(const QString& query, store::SearchFields fields) {
    TitleListModel& titles = c_.List1->model();
    // Comes before the selected index, the row ids and the snapshot are read, so that they
    // describe the list after loading.
    browsing_.finishLoading();
    const int selected = c_.List1->listIndex();
    if (fields == store::SearchFields::Titles) {
        return titleFinder_->findRow(selected, store::TextMatcher(query.toStdString()));
    }
    // From the record after the selected one; with none selected, from the first.
    const std::int64_t after =
        selected >= 0 ? titles.rowid(selected) : std::numeric_limits<std::int64_t>::max();
    // Only records the list shows can be selected; the search thread asks a
    // copy of the list's identities.
    const std::shared_ptr<const std::vector<std::int64_t>> listed = titles.rowidSnapshot();
    // binary_search needs the snapshot in ascending order. The captured shared_ptr keeps the
    // vector alive while the search uses it.
    const auto isListed = [listed](std::int64_t id) {
        return std::binary_search(listed->begin(), listed->end(), id);
    };
    const std::string folded = query.toStdString();
    store::Session& session = browsing_.session();
    std::atomic<bool> cancelled{false};
    const std::optional<std::int64_t> rowid = RunBesideWindow(
        [&] { return session.find(folded, fields, after, isListed, &cancelled); }, &cancelled);
    // Checked before the result, so that a cancelled search is not reported as one without a
    // match.
    if (cancelled.load())
        return std::nullopt;
    return rowid ? titles.rowOf(*rowid) : -1;
}

void FindCommand::markOccurrence(const QString& query) {
    const Occurrence found = FindOccurrence(c_.Text1->shownText(), query);
    if (found.start >= 0)
        c_.Text1->selectShown(found.start, found.length);
}

} // namespace zembrel::main_window
