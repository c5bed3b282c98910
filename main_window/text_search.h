#pragma once

#include "store/search.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Finding a query in what the window shows: the same folding as the record
// store's matcher (store/search.h), on the texts of the boxes.
namespace zembrel::main_window {

// Where a query was found in a text: start and length in UTF-16 units of the
// text as given; start -1 when it is not there.
struct Occurrence {
    qsizetype start = -1;
    qsizetype length = 0;

    friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

// A query as the find box gives it, in the form the matchers take: every line
// break (CR LF, CR, U+2028, U+2029) one LF.
QString NormalizeQuery(const QString& typed);

// The first occurrence of `query` in `text`, after folding both by the rules
// of store::FoldForSearch (each unit of `text` folds to one, except that CR LF
// folds to one LF).
Occurrence FindOccurrence(const QString& text, const QString& query);

// The titles of the list, folded once into one contiguous buffer, so that a
// search over a million titles is one pass of the library's substring search.
class FoldedTitles {
public:
    void build(int count, const std::function<std::string_view(int)>& titleAt);
    void clear();
    bool built() const { return built_; }

    // The row of the first title, cycling forward from the row after
    // `selectedRow` (-1: from row 0) once around the end and ending with
    // `selectedRow` itself, that contains the matcher's query; -1 when none does.
    int findRow(int selectedRow, const store::TextMatcher& matcher) const;

private:
    // The first match lying wholly inside one title, in [from, to) of the buffer.
    int firstIn(std::size_t from, std::size_t to, const std::string& needle) const;

    std::string buffer_;              // every folded title, each followed by a NUL
    std::vector<std::size_t> starts_; // where each title starts; one more at the end
    bool built_ = false;
};

// The same search over titles given one by one (builds the buffer each time).
int FindTitleRow(int count, int selectedRow, const std::function<std::string_view(int)>& titleAt,
                 const store::TextMatcher& matcher);

} // namespace zembrel::main_window
