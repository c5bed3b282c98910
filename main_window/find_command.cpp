#include "main_window/find_command.h"

#include "main_window/browsing.h"
#include "main_window/find_index_keeper.h"
#include "main_window/find_window.h"
#include "main_window/form_builder.h"
#include "main_window/library_worker.h"
#include "main_window/text_pane.h"
#include "main_window/text_search.h"
#include "main_window/title_finder.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

namespace zembrel::main_window {

namespace {

// What screen readers are told after a search.
const QString kWrappedToStart = QStringLiteral("已从第一条记录开始查找。");
const QString kWrappedToEnd = QStringLiteral("已从最后一条记录开始查找。");
const QString kFoundIn = QStringLiteral("%1，%2");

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
    QAction* next = after(c_.recordsMenu, c_.deleteAction);
    findAction_ = menuItem(c_.recordsMenu, "MNUCZ", QStringLiteral("查找记录"),
                           QKeySequence(Qt::CTRL | Qt::Key_K), next);
    findNextAction_ = menuItem(c_.recordsMenu, "MNUCZXYG", QStringLiteral("查找下一个"),
                               QKeySequence(Qt::Key_F3), next);
    findPreviousAction_ = menuItem(c_.recordsMenu, "MNUCZSYG", QStringLiteral("查找上一个"),
                                   QKeySequence(Qt::SHIFT | Qt::Key_F3), next);
    for (QAction* action : {findAction_, findNextAction_, findPreviousAction_}) {
        action->setEnabled(c_.addAction->isEnabled());
        connect(c_.addAction, &QAction::enabledChanged, action, &QAction::setEnabled);
    }
    titleFinder_ = new TitleFinder(c_.titleList->model(), this);
    connect(findAction_, &QAction::triggered, this, [this] { showFindWindow(); });
    connect(findNextAction_, &QAction::triggered, this, [this] { findAgain(Direction::Next); });
    connect(findPreviousAction_, &QAction::triggered, this,
            [this] { findAgain(Direction::Previous); });
    keeper_ = new FindIndexKeeper(browsing_, window, this);
}

void FindCommand::showFindWindow() {
    if (!window_) {
        window_ = new FindWindow(owner_);
        window_->restore(typed_, typedFields_);
        QPushButton* button = window_->findNextButton();
        button->setEnabled(findNextAction_->isEnabled());
        connect(findNextAction_, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        connect(window_, &FindWindow::findNextRequested, this,
                [this] { findNext(window_->query(), window_->fields()); });
        connect(window_, &FindWindow::movedByUser, this,
                [this](QPoint to) { findWindowMovedTo_ = to; });
        connect(window_, &FindWindow::hidden, this, [this] { keepWhatWasTyped(); });
        window_->place(c_.textPane, findWindowMovedTo_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void FindCommand::keepWhatWasTyped() {
    typed_ = window_->typed();
    typedFields_ = window_->fields();
}

void FindCommand::findAgain(Direction direction) {
    if (window_ && QApplication::activeWindow() == window_) {
        findNext(window_->query(), window_->fields(), direction);
        return;
    }
    if (!last_) {
        showFindWindow();
        return;
    }
    findNext(last_->query, last_->fields, direction);
}

void FindCommand::findNext(const QString& query, find::SearchFields fields, Direction direction) {
    // Only in browse mode, like every record command.
    if (c_.titleList->view()->isHidden() || query.isEmpty())
        return;
    const Search search{query, fields, direction,
                        window_ && QApplication::activeWindow() == window_};
    if (searching_) {
        // One search at a time: this one starts from where that one ends.
        queued_ = search;
        return;
    }
    last_ = search;
    searching_ = true;
    browsing_.whenListed([this, search] {
        if (search.fields == find::SearchFields::Titles) {
            const int selected = c_.titleList->listIndex();
            const find::TextMatcher matcher(search.query.toStdString());
            found(search, selected,
                  search.direction == Direction::Next
                      ? titleFinder_->findRow(selected, matcher)
                      : titleFinder_->findRowBefore(selected, matcher));
            return;
        }
        searchTexts(search);
    });
}

namespace {

// The match before `before` (every record when nothing is selected), or
// wrapping round the start the last one: each match is heard and none taken,
// so that the search goes through all of them.
std::optional<std::int64_t> findBefore(store::Session& s, const std::string& folded,
                                       find::SearchFields fields, std::int64_t before,
                                       const std::function<bool(std::int64_t)>& isListed,
                                       const std::atomic<bool>* cancelled) {
    std::optional<std::int64_t> previous;
    std::optional<std::int64_t> last;
    s.find(
        folded, fields, std::numeric_limits<std::int64_t>::max(),
        [&](std::int64_t rowid) {
            if (!isListed(rowid))
                return false;
            if (rowid < before && (!previous || rowid > *previous))
                previous = rowid;
            if (!last || rowid > *last)
                last = rowid;
            return false;
        },
        cancelled);
    if (cancelled && cancelled->load())
        return std::nullopt;
    return previous ? previous : last;
}

} // namespace

void FindCommand::searchTexts(const Search& search) {
    TitleListModel& titles = c_.titleList->model();
    const int selected = c_.titleList->listIndex();
    // From the record after the selected one (before it, backwards); with
    // none selected, from the first (the last).
    const std::int64_t from =
        selected >= 0 ? titles.rowid(selected) : std::numeric_limits<std::int64_t>::max();
    // Only records the list shows can be selected; the search asks a copy of
    // the list's identities.
    const std::shared_ptr<const std::vector<std::int64_t>> listed = titles.rowidSnapshot();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    browsing_.read(
        [folded = search.query.toStdString(), fields = search.fields,
         backward = search.direction == Direction::Previous, from, listed,
         cancelled](store::Session& s) {
            const auto isListed = [&listed](std::int64_t id) {
                return std::binary_search(listed->begin(), listed->end(), id);
            };
            if (backward)
                return findBefore(s, folded, fields, from, isListed, cancelled.get());
            return s.find(folded, fields, from, isListed, cancelled.get());
        },
        [this, search, selected, cancelled](Answer<std::optional<std::int64_t>>& answer) {
            if (answer.failed()) {
                searching_ = false;
                queued_.reset();
                return browsing_.reportFailure(answer.failure());
            }
            if (cancelled->load()) {
                searching_ = false;
                queued_.reset();
                return;
            }
            const std::optional<std::int64_t> rowid = answer.value();
            found(search, selected, rowid ? c_.titleList->model().rowOf(*rowid) : -1);
        },
        {nullptr, cancelled});
}

void FindCommand::found(const Search& search, int selected, int row) {
    searching_ = false;
    if (row < 0) {
        queued_.reset();
        tell(search, QStringLiteral("找不到“%1”").arg(search.query));
        return;
    }
    if (row == selected) {
        // The search went once around and came back: nothing else matches.
        tell(search, QStringLiteral("只有当前这条记录包含“%1”。").arg(search.query));
    }
    const bool wrapped = selected >= 0 && row != selected &&
                         (search.direction == Direction::Next ? row < selected : row > selected);
    c_.titleList->setListIndex(row);
    // The match's text comes with the answer to the selection's read; an
    // answer to a request posted after it comes after it.
    const std::int64_t rowid = c_.titleList->model().rowid(row);
    browsing_.read([](store::Session&) {},
                   [this, search, rowid, wrapped](Answer<void>&) {
                       if (c_.titleList->selectedRowid() != rowid)
                           return;
                       if (search.fields != find::SearchFields::Titles)
                           markOccurrence(search.query);
                       tellFound(search, wrapped);
                   });
    if (std::optional<Search> next = std::exchange(queued_, std::nullopt))
        findNext(next->query, next->fields, next->direction);
}

// The box hands the activation back to the main window when it closes: a
// search of the find window gives it back to the query box, where the user
// goes on typing (Ctrl+A there selects the query, it adds no record).
void FindCommand::tell(const Search& search, const QString& message) {
    platform::services().messages->show(message, platform::MessageStyle::Exclamation);
    if (search.fromFindWindow && window_ && window_->isVisible()) {
        window_->raise();
        window_->activateWindow();
        window_->focusQuery();
    }
}

void FindCommand::markOccurrence(const QString& query) {
    const Occurrence found = FindOccurrence(c_.textPane->shownText(), query);
    if (found.start >= 0)
        c_.textPane->selectShown(found.start, found.length);
}

// The list tells its new row and the window its caption while the list has
// the focus; from anywhere else (the find window) both are said here.
void FindCommand::tellFound(const Search& search, bool wrapped) {
    QString message;
    if (wrapped)
        message = search.direction == Direction::Next ? kWrappedToStart : kWrappedToEnd;
    if (!c_.titleList->view()->hasFocus())
        message += kFoundIn.arg(c_.titleList->text(), owner_->windowTitle());
    if (!message.isEmpty())
        platform::services().screenReader->announce(message);
}

} // namespace zembrel::main_window
