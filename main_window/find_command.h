#pragma once

#include "main_window/find_window.h"
#include "main_window/text_search.h"
#include "store/search.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

class QAction;
class QWidget;

namespace zembrel::main_window {

class Browsing;
struct FormControls;
class FindIndexKeeper;
class TitleFinder;

// "查找记录" (MNUCZ, Ctrl+K) and "查找下一个" (MNUCZXYG, F3), right after
// MNUSC and enabled exactly when MNUZJ is, so only in browse mode. A search
// runs forward from the record after the selected one, wrapping once around
// the end; a match is selected as a click would select it, and its first
// occurrence in Text1 is marked. No match: "找不到“<query>”" (style 48), and
// nothing moves; when the only match is the selected record itself, a message
// says so. A search of the texts is a request of the library worker
// (library_worker.h): the window goes on meanwhile, the cursor shows that it
// works, and Esc cancels it. A search asked for while one runs follows it.
class FindCommand final : public QObject {
    Q_OBJECT

public:
    FindCommand(FormControls& controls, Browsing& browsing, QWidget* window);

    QAction* findAction() const { return MNUCZ_; }
    QAction* findNextAction() const { return MNUCZXYG_; }

    // MNUCZ_Click: shows the find window, or brings the open one to the front.
    void showFindWindow();
    // MNUCZXYG_Click: repeats the last search; with none yet, shows the window.
    void findAgain();
    // One search; remembered as the last one.
    void findNext(const QString& query, store::SearchFields fields);
    // True while a search has not answered.
    bool searching() const { return searching_; }

    FindWindow* findWindow() const { return window_; }
    FindIndexKeeper* indexKeeper() const { return keeper_; }

private:
    void searchTexts(const QString& query, store::SearchFields fields);
    // The search's answer: the list row of the first match, -1 for none.
    void found(const QString& query, store::SearchFields fields, int selected, int row);
    void markOccurrence(const QString& query);

    FormControls& c_;
    Browsing& browsing_;
    QWidget* owner_;
    QAction* MNUCZ_;
    QAction* MNUCZXYG_;
    QPointer<FindWindow> window_;
    FindIndexKeeper* keeper_ = nullptr;
    // Where the user last moved a find window, while the program runs.
    std::optional<QPoint> findWindowMovedTo_;
    struct Search {
        QString query;
        store::SearchFields fields;
    };
    std::optional<Search> last_;
    std::optional<Search> queued_;
    bool searching_ = false;
    TitleFinder* titleFinder_ = nullptr;
};

} // namespace zembrel::main_window
