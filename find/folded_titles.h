#pragma once

#include "find/matcher.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The titles of a list, folded once (find/matcher.h), for finds that look at
// titles only.
namespace zembrel::find {

// The titles of the list, folded once into a few large buffers (parts of
// about `rowsPerPart` consecutive titles each), so that a search over a
// million titles is a few passes of the library's substring search. The parts
// are folded on several threads at once (as many as the process may run on,
// up to eight); a title inserted, removed or replaced later changes only its
// own part.
class FoldedTitles {
public:
    static constexpr int kRowsPerPart = 32768;

    explicit FoldedTitles(int rowsPerPart = kRowsPerPart);

    // Folds titles 0 <= row < count. `titleAt` is called from several threads
    // at once, once for each row, so it must only read; what it throws is
    // thrown here once every thread is done, leaving nothing built.
    void build(int count, const std::function<std::string_view(int)>& titleAt);
    void clear();
    bool built() const { return built_; }
    // How many titles are folded.
    int count() const { return count_; }

    // Keeping up with the list as it changes in place, on a built set: a
    // title comes in at `row` (0 <= row <= count()), moving the rows from
    // there on one down; the title at `row` leaves; it is replaced. A row
    // out of range throws std::out_of_range.
    void insert(int row, std::string_view title);
    void remove(int row);
    void replace(int row, std::string_view title);

    // The row of the first title, cycling forward from the row after
    // `selectedRow` (-1: from row 0) once around the end and ending with
    // `selectedRow` itself, that contains the matcher's query; -1 when none does.
    int findRow(int selectedRow, const TextMatcher& matcher) const;
    // The same backwards: from the row before `selectedRow` (-1: from the
    // last row) towards the first, once around the start and ending with
    // `selectedRow` itself.
    int findRowBefore(int selectedRow, const TextMatcher& matcher) const;

private:
    struct Part {
        int first = 0;                   // the row of its first title
        std::string buffer;              // its folded titles, each followed by a NUL
        std::vector<std::size_t> starts; // where each title starts; one more at the end
        int rows() const { return static_cast<int>(starts.size()) - 1; }
    };

    // Runs work(p) for every part p, on several threads at once; what it
    // throws is thrown here once every thread is done.
    static void forEachPart(std::size_t partCount, const std::function<void(std::size_t)>& work);
    // The first row in [from, to) whose title holds `needle`; -1 for none.
    int firstIn(int from, int to, const std::string& needle) const;
    // The last such row.
    int lastIn(int from, int to, const std::string& needle) const;
    // The same within `part`, whose rows `from` and `to` - 1 are.
    static int firstInPart(const Part& part, int from, int to, const std::string& needle);
    // The part holding `row`; for row == count(), the last part.
    std::size_t partOf(int row) const;
    void checkRow(int row, int end) const;
    // Moves the first rows of the parts after `part` by `by`.
    void shiftAfter(std::size_t part, int by);
    // Splits a part that grew to twice its size into two halves.
    void splitIfLarge(std::size_t part);

    int rowsPerPart_;
    std::vector<Part> parts_; // in row order, none empty
    int count_ = 0;
    bool built_ = false;
};

} // namespace zembrel::find
