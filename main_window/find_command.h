#pragma once

#include "find/find_record.h"
#include "main_window/find_window.h"
#include "main_window/text_search.h"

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

// "查找记录" (MNUCZ, Ctrl+K), "查找下一个" (MNUCZXYG, F3) and "查找上一个"
// (MNUCZSYG, Shift+F3), right after deleteAction and enabled exactly when addAction is,
// so only in browse mode. A search runs forward from the record after the
// selected one, wrapping once around the end (backward from the one before
// it, around the start); a match is selected as a click would select it, and
// its first occurrence in textPane is marked. No match: "找不到“<query>”"
// (style 48), and nothing moves; when the only match is the selected record
// itself, a message says so. F3 and Shift+F3 in the find window search for
// what it holds, elsewhere they repeat the last search. A search of the
// texts is a request of the library worker (library_worker.h): the window
// goes on meanwhile, the cursor shows that it works, and Esc cancels it. A
// search asked for while one runs follows it.
//
// Screen readers hear a wrap round the end or the start; where the list
// lacks the focus (the find window has it), also the title found and the
// caption. The query and where to look stay for the next find window.
class FindCommand final : public QObject {
    Q_OBJECT

public:
    FindCommand(FormControls& controls, Browsing& browsing, QWidget* window);

    QAction* findAction() const { return findAction_; }
    QAction* findNextAction() const { return findNextAction_; }
    QAction* findPreviousAction() const { return findPreviousAction_; }

    enum class Direction { Next, Previous };

    // MNUCZ_Click: shows the find window, or brings the open one to the front.
    void showFindWindow();
    // MNUCZXYG_Click and MNUCZSYG_Click: the find window's search while it
    // is active, else the last search again; with none yet, shows the window.
    void findAgain(Direction direction);
    // One search; remembered as the last one.
    void findNext(const QString& query, find::SearchFields fields,
                  Direction direction = Direction::Next);
    // True while a search has not answered.
    bool searching() const { return searching_; }

    FindWindow* findWindow() const { return window_; }
    FindIndexKeeper* indexKeeper() const { return keeper_; }

private:
    struct Search {
        QString query;
        find::SearchFields fields;
        Direction direction = Direction::Next;
        // Asked for in the find window, which its messages give the focus
        // back to.
        bool fromFindWindow = false;
    };

    void searchTexts(const Search& search);
    // The search's answer: the list row of the first match, -1 for none.
    void found(const Search& search, int selected, int row);
    void markOccurrence(const QString& query);
    void tellFound(const Search& search, bool wrapped);
    void tell(const Search& search, const QString& message);
    void keepWhatWasTyped();

    FormControls& c_;
    Browsing& browsing_;
    QWidget* owner_;
    QAction* findAction_;
    QAction* findNextAction_;
    QAction* findPreviousAction_;
    QPointer<FindWindow> window_;
    FindIndexKeeper* keeper_ = nullptr;
    // Where the user last moved a find window, while the program runs.
    std::optional<QPoint> findWindowMovedTo_;
    // What the last find window held, for the next one.
    QString typed_;
    find::SearchFields typedFields_ = find::SearchFields::Both;
    std::optional<Search> last_;
    std::optional<Search> queued_;
    bool searching_ = false;
    TitleFinder* titleFinder_ = nullptr;
};

} // namespace zembrel::main_window
