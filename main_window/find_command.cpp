#include "main_window/find_command.h"

#include "main_window/find_index_keeper.h"
#include "main_window/find_window.h"
#include "main_window/form_builder.h"
#include "main_window/text_search.h"
#include "main_window/title_list.h"
#include "platform/services.h"
#include "store/schema.h"

#include <QAction>
#include <QGuiApplication>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextCursor>

#include <limits>

namespace zembrel::main_window {

namespace {

QAction* menuItem(QMenu* menu, const char* name, const QString& caption, QKeySequence key,
                  QAction* before) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    menu->insertAction(before, action);
    return action;
}

// The menu entry that follows `item`, nothing when it is last.
QAction* after(QMenu* menu, QAction* item) {
    const QList<QAction*> items = menu->actions();
    const qsizetype at = items.indexOf(item);
    return at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
}

} // namespace

FindCommand::FindCommand(const std::string& databaseFile, FormControls& controls, QWidget* window)
    : QObject(window), databaseFile_(databaseFile), c_(controls), owner_(window) {
    QAction* next = after(c_.SJKCZ, c_.MNUSC);
    MNUCZ_ = menuItem(c_.SJKCZ, "MNUCZ", QStringLiteral("查找记录"),
                      QKeySequence(Qt::CTRL | Qt::Key_K), next);
    MNUCZXYG_ = menuItem(c_.SJKCZ, "MNUCZXYG", QStringLiteral("查找下一个"),
                         QKeySequence(Qt::Key_F3), next);
    for (QAction* action : {MNUCZ_, MNUCZXYG_}) {
        action->setEnabled(c_.MNUZJ->isEnabled());
        connect(c_.MNUZJ, &QAction::enabledChanged, action, &QAction::setEnabled);
    }
    connect(&c_.List1->model(), &QAbstractItemModel::modelReset, this, [this] { titles_.clear(); });
    connect(MNUCZ_, &QAction::triggered, this, [this] { showFindWindow(); });
    connect(MNUCZXYG_, &QAction::triggered, this, [this] { findAgain(); });
    keeper_ = new FindIndexKeeper(databaseFile_, window);
}

void FindCommand::showFindWindow() {
    if (!window_) {
        window_ = new FindWindow(owner_);
        QPushButton* button = window_->findNextButton();
        button->setEnabled(MNUCZXYG_->isEnabled());
        connect(MNUCZXYG_, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        connect(window_, &FindWindow::findNextRequested, this,
                [this] { findNext(window_->query(), window_->fields()); });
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
    last_ = Search{query, fields};
    const int row = findRow(query, fields);
    if (row < 0) {
        platform::services().messages->MsgBox(QStringLiteral("找不到“%1”").arg(query),
                                              platform::vbExclamation);
        return false;
    }
    c_.List1->setListIndex(row);
    if (fields != store::SearchFields::Titles)
        markOccurrence(query);
    return true;
}

int FindCommand::findRow(const QString& query, store::SearchFields fields) {
    const TitleListModel& titles = c_.List1->model();
    const int selected = c_.List1->listIndex();
    if (fields == store::SearchFields::Titles) {
        if (!titles_.built())
            titles_.build(titles.count(),
                          [&titles](int row) -> std::string_view { return titles.title(row); });
        return titles_.findRow(selected, store::TextMatcher(query.toStdString()));
    }
    // From the record after the selected one; with none selected, from the first.
    const std::int64_t after =
        selected >= 0 ? titles.rowid(selected) : std::numeric_limits<std::int64_t>::max();
    // A scan of a large file takes a while: show that the window is busy.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    // Only records the list shows can be selected.
    const std::optional<std::int64_t> rowid =
        store::FindRecord(databaseFile_, store::kTableName, query.toStdString(), fields, after,
                          [&titles](std::int64_t id) { return titles.rowOf(id) >= 0; });
    return rowid ? titles.rowOf(*rowid) : -1;
}

void FindCommand::markOccurrence(const QString& query) {
    const Occurrence found = FindOccurrence(c_.Text1->toPlainText(), query);
    if (found.start < 0)
        return;
    QTextCursor cursor(c_.Text1->document());
    cursor.setPosition(static_cast<int>(found.start));
    cursor.setPosition(static_cast<int>(found.start + found.length), QTextCursor::KeepAnchor);
    c_.Text1->setTextCursor(cursor);
    c_.Text1->ensureCursorVisible();
}

} // namespace zembrel::main_window
