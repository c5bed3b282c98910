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

// The menu entry that follows `item`, nothing when it is last.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

} // namespace

FindCommand::FindCommand(FormControls& controls, Browsing& browsing, QWidget* window)
    : QObject(window), c_(controls), browsing_(browsing), owner_(window) {
    QAction* next = after(c_.SJKCZ, c_.MNUSC);
    MNUCZ_ = menuItem(c_.SJKCZ, "MNUCZ", QStringLiteral("查找记录"),
                      QKeySequence(Qt::CTRL | Qt::Key_K), next);
    MNUCZXYG_ = menuItem(c_.SJKCZ, "MNUCZXYG", QStringLiteral("查找下一个"),
                         QKeySequence(Qt::Key_F3), next);
    for (QAction* action : {MNUCZ_, MNUCZXYG_}) {
        action->setEnabled(c_.MNUZJ->isEnabled());
        connect(c_.MNUZJ, &QAction::enabledChanged, action, &QAction::setEnabled);
    }
    titleFinder_ = new TitleFinder(c_.List1->model(), this);
    connect(MNUCZ_, &QAction::triggered, this, [this] { showFindWindow(); });
    connect(MNUCZXYG_, &QAction::triggered, this, [this] { findAgain(); });
    keeper_ = new FindIndexKeeper(browsing_, window, this);
}

void FindCommand::showFindWindow() {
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

void FindCommand::findNext(const QString& query, store::SearchFields fields) {
    // Only in browse mode, like every record command.
    if (c_.List1->view()->isHidden() || query.isEmpty())
        return;
    if (searching_) {
        // One search at a time: this one starts from where that one ends.
        queued_ = Search{query, fields};
        return;
    }
    last_ = Search{query, fields};
    searching_ = true;
    browsing_.whenListed([this, query, fields] {
        if (fields == store::SearchFields::Titles) {
            const int selected = c_.List1->listIndex();
            found(query, fields, selected,
                  titleFinder_->findRow(selected, store::TextMatcher(query.toStdString())));
            return;
        }
        searchTexts(query, fields);
    });
}

void FindCommand::searchTexts(const QString& query, store::SearchFields fields) {
    TitleListModel& titles = c_.List1->model();
    const int selected = c_.List1->listIndex();
    // From the record after the selected one; with none selected, from the first.
    const std::int64_t after =
        selected >= 0 ? titles.rowid(selected) : std::numeric_limits<std::int64_t>::max();
    // Only records the list shows can be selected; the search asks a copy of
    // the list's identities.
    const std::shared_ptr<const std::vector<std::int64_t>> listed = titles.rowidSnapshot();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    browsing_.read(
        [folded = query.toStdString(), fields, after, listed, cancelled](store::Session& s) {
            const auto isListed = [&listed](std::int64_t id) {
                return std::binary_search(listed->begin(), listed->end(), id);
            };
            return s.find(folded, fields, after, isListed, cancelled.get());
        },
        [this, query, fields, selected, cancelled](Answer<std::optional<std::int64_t>>& answer) {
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
            found(query, fields, selected, rowid ? c_.List1->model().rowOf(*rowid) : -1);
        },
        {nullptr, cancelled});
}

void FindCommand::found(const QString& query, store::SearchFields fields, int selected, int row) {
    searching_ = false;
    if (row < 0) {
        queued_.reset();
        platform::services().messages->MsgBox(QStringLiteral("找不到“%1”").arg(query),
                                              platform::vbExclamation);
        return;
    }
    if (row == selected) {
        // The search went once around and came back: nothing else matches.
        platform::services().messages->MsgBox(
            QStringLiteral("只有当前这条记录包含“%1”。").arg(query), platform::vbExclamation);
    }
    c_.List1->setListIndex(row);
    if (fields != store::SearchFields::Titles) {
        // The match's text comes with the answer to the selection's read; an
        // answer to a request posted after it comes after it.
        const std::int64_t rowid = c_.List1->model().rowid(row);
        browsing_.read([](store::Session&) {},
                       [this, query, rowid](Answer<void>&) {
                           if (c_.List1->selectedRowid() == rowid)
                               markOccurrence(query);
                       });
    }
    if (std::optional<Search> next = std::exchange(queued_, std::nullopt))
        findNext(next->query, next->fields);
}

void FindCommand::markOccurrence(const QString& query) {
    const Occurrence found = FindOccurrence(c_.Text1->shownText(), query);
    if (found.start >= 0)
        c_.Text1->selectShown(found.start, found.length);
}

} // namespace zembrel::main_window
