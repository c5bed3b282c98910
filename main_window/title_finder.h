#pragma once

#include "find/folded_titles.h"
#include "find/matcher.h"

#include <QObject>

namespace zembrel::main_window {

class TitleListModel;

// A title search over what the list shows. The titles are folded on the
// first search after the list was filled, and then kept as the list changes
// in place (rows inserted, removed or replaced, as a save, a delete or a
// change made elsewhere does), so that the next search does not fold them
// all again. A reset of the list drops them.
class TitleFinder final : public QObject {
    Q_OBJECT

public:
    explicit TitleFinder(TitleListModel& model, QObject* parent = nullptr);

    // The row of the first listed title, forward from the row after
    // `selectedRow` and wrapping once around the end, that holds the
    // matcher's query; -1 when none does (find::FoldedTitles::findRow). Waits for
    // every title first.
    int findRow(int selectedRow, const find::TextMatcher& matcher);
    // The same backwards (find::FoldedTitles::findRowBefore).
    int findRowBefore(int selectedRow, const find::TextMatcher& matcher);

    // True while the folded titles are kept.
    bool folded() const { return titles_.built(); }

private:
    // Folds the titles unless they are kept.
    void fold();
    // True when a change of rows first..last, each below `end`, that leaves
    // `countAfter` rows can be taken in.
    bool takes(int first, int last, int end, int countAfter) const;
    void inserted(int first, int last);
    void removed(int first, int last);
    void changed(int first, int last);

    TitleListModel& model_;
    find::FoldedTitles titles_;
};

} // namespace zembrel::main_window
