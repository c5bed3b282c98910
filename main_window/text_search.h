#pragma once

#include <QString>

// Finding a query in what the window shows: the same folding as the find
// module's matcher (find/matcher.h), on the texts of the boxes.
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
// of find::FoldForSearch (each unit of `text` folds to one, except that CR LF
// folds to one LF).
Occurrence FindOccurrence(const QString& text, const QString& query);

} // namespace zembrel::main_window
