/*
 * Keeps a list's folded titles end to end in large buffers, so that one byte search covers
 * thousands of titles, and turns the offset of a hit back into a row. build fills the parts on
 * several threads and publishes them together; insert, remove and replace then edit one part's
 * bytes, its offsets and the first rows of the parts behind it. findRow and findRowBefore cut
 * their cycle into two row ranges and search these part by part. Nothing here locks the members,
 * so a change must not overlap a search or another change.
 */
#include "find/folded_titles.h"

#include "platform/byte_search.h"
#include "platform/processors.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace zembrel::find {

namespace {

// The most threads, the caller's among them, that a fold runs on: the work
// is some tens of milliseconds, and on a busy machine every thread more is
// one more to wait for.
constexpr std::size_t kMostThreads = 8;

} // namespace

// At least 1, since build divides by it.
FoldedTitles::FoldedTitles(int rowsPerPart) : rowsPerPart_(std::max(1, rowsPerPart)) {}

void FoldedTitles::build(int count, const std::function<std::string_view(int)>& titleAt) {
    // Cleared first, and filled through a local vector, so a throwing titleAt leaves the set empty
    // and not built.
    clear();
    // Rounds up: with 32768 rows per part, 32768 titles make 1 part and 32769 make 2.
    const int partCount = count > 0 ? (count - 1) / rowsPerPart_ + 1 : 0;
    std::vector<Part> parts(static_cast<std::size_t>(partCount));
    forEachPart(parts.size(), [&](std::size_t p) {
        // Folded into a part of the thread's own: the parts' vector is
        // written once a part is done, so that threads folding neighbouring
        // parts do not share the cache lines they write.
        Part part;
        part.first = static_cast<int>(p) * rowsPerPart_;
        const int end = std::min(count, part.first + rowsPerPart_);
        // Folding never lengthens a text: the titles' own sizes bound the
        // buffer.
        std::vector<std::string_view> titles;
        titles.reserve(static_cast<std::size_t>(end - part.first));
        std::size_t bytes = 0;
        for (int row = part.first; row < end; ++row)
            bytes += titles.emplace_back(titleAt(row)).size() + 1;
        part.buffer.reserve(bytes);
        part.starts.reserve(titles.size() + 1);
        for (const std::string_view title : titles) {
            part.starts.push_back(part.buffer.size());
            AppendFolded(title, part.buffer);
            // The separator keeps a query without a NUL from matching across two titles, and gives
            // even an empty title one byte, so the starts strictly ascend.
            part.buffer += '\0';
        }
        // The extra entry is the buffer's end, so starts[i + 1] - starts[i] is a title's length,
        // separator included, for the last title too.
        part.starts.push_back(part.buffer.size());
        parts[p] = std::move(part);
    });
    parts_ = std::move(parts);
    count_ = count > 0 ? count : 0;
    built_ = true;
}

void FoldedTitles::forEachPart(std::size_t partCount,
                               const std::function<void(std::size_t)>& work) {
    // The threads take the parts in turn; the first failure stops them all.
    std::atomic<std::size_t> next{0};
    std::mutex failing;
    std::exception_ptr failure;
    const auto run = [&] {
        // The atomic increment gives each part to one thread only.
        for (std::size_t p = next++; p < partCount; p = next++) {
            try {
                work(p);
            } catch (...) {
                const std::lock_guard lock(failing);
                if (!failure)
                    failure = std::current_exception();
                // Makes every later claim fall outside the range; parts already taken still run to
                // their end.
                next = partCount;
            }
        }
    };
    {
        const auto threads = std::min<std::size_t>(
            {static_cast<std::size_t>(std::max(platform::UsableProcessors(), 1)), kMostThreads,
             partCount});
        // Leaving this block joins the helpers, so `failure` can then be read without the lock and
        // nothing still uses the locals that `run` refers to.
        std::vector<std::jthread> helpers;
        helpers.reserve(threads);
        for (std::size_t i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(run);
            } catch (const std::system_error&) {
                break; // fewer threads do the same work
            }
        }
        // The caller takes parts too, so the work gets done even if no helper could start.
        run();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void FoldedTitles::clear() {
    parts_.clear();
    count_ = 0;
    built_ = false;
}

void FoldedTitles::checkRow(int row, int end) const {
    if (row < 0 || row >= end)
        throw std::out_of_range("no such row in the folded titles: " + std::to_string(row));
}

// Finds the first part that starts after `row` and steps back one: with parts starting at 0, 100
// and 200, row 150 gives part 1. There must be at least one part and `row` must not be negative,
// or the step back wraps around.
std::size_t FoldedTitles::partOf(int row) const {
    const auto after = std::upper_bound(parts_.begin(), parts_.end(), row,
                                        [](int r, const Part& part) { return r < part.first; });
    return static_cast<std::size_t>(after - parts_.begin()) - 1;
}

void FoldedTitles::shiftAfter(std::size_t part, int by) {
    for (std::size_t p = part + 1; p < parts_.size(); ++p)
        parts_[p].first += by;
}

void FoldedTitles::splitIfLarge(std::size_t p) {
    Part& part = parts_[p];
    if (part.rows() <= 2 * rowsPerPart_)
        return;
    // With 5 rows, mid is 2: the head keeps starts 0 to 2 and the tail takes starts 2 to 5, less
    // `cut`. The start at mid goes to both, as the head's end and the tail's 0.
    const auto mid = static_cast<std::size_t>(part.rows() / 2);
    const std::size_t cut = part.starts[mid];
    Part tail;
    tail.first = part.first + static_cast<int>(mid);
    tail.buffer.assign(part.buffer, cut);
    tail.starts.reserve(part.starts.size() - mid);
    for (std::size_t i = mid; i < part.starts.size(); ++i)
        tail.starts.push_back(part.starts[i] - cut);
    part.buffer.resize(cut);
    part.starts.resize(mid + 1);
    // Comes last: inserting may move the parts in memory, after which `part` no longer refers to
    // this one.
    parts_.insert(parts_.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(tail));
}

void FoldedTitles::insert(int row, std::string_view title) {
    checkRow(row, count_ + 1);
    std::string folded;
    AppendFolded(title, folded);
    folded += '\0';
    // The set has no parts after a build of zero titles or once the last title was removed.
    if (parts_.empty()) {
        parts_.push_back(Part{0, folded, {0, folded.size()}});
        count_ = 1;
        return;
    }
    const std::size_t p = partOf(row);
    Part& part = parts_[p];
    const auto local = static_cast<std::size_t>(row - part.first);
    // For a row just past the last title this is the closing entry, so the title is appended.
    const std::size_t at = part.starts[local];
    part.buffer.insert(at, folded);
    // Starts {0, 3, 5} with 4 bytes inserted at local row 1 become {0, 3, 3, 5}, then {0, 3, 7,
    // 9}.
    part.starts.insert(part.starts.begin() + static_cast<std::ptrdiff_t>(local), at);
    for (std::size_t i = local + 1; i < part.starts.size(); ++i)
        part.starts[i] += folded.size();
    ++count_;
    // Must precede the split, whose new part already has the right first row and would be shifted
    // once too often.
    shiftAfter(p, 1);
    splitIfLarge(p);
}

void FoldedTitles::remove(int row) {
    checkRow(row, count_);
    const std::size_t p = partOf(row);
    Part& part = parts_[p];
    const auto local = static_cast<std::size_t>(row - part.first);
    const std::size_t at = part.starts[local];
    const std::size_t length = part.starts[local + 1] - at;
    part.buffer.erase(at, length);
    // The entry now at `local` is the following title's: {0, 3, 7, 9} without local row 1 becomes
    // {0, 7, 9}, then {0, 3, 5}.
    part.starts.erase(part.starts.begin() + static_cast<std::ptrdiff_t>(local));
    for (std::size_t i = local; i < part.starts.size(); ++i)
        part.starts[i] -= length;
    --count_;
    shiftAfter(p, -1);
    // An empty part would share its first row with the next one and mislead partOf. It goes after
    // the shift, which counts from index `p`.
    if (part.rows() == 0)
        parts_.erase(parts_.begin() + static_cast<std::ptrdiff_t>(p));
}

void FoldedTitles::replace(int row, std::string_view title) {
    checkRow(row, count_);
    std::string folded;
    AppendFolded(title, folded);
    folded += '\0';
    Part& part = parts_[partOf(row)];
    const auto local = static_cast<std::size_t>(row - part.first);
    const std::size_t at = part.starts[local];
    const std::size_t length = part.starts[local + 1] - at;
    part.buffer.replace(at, length, folded);
    // Unsigned arithmetic: the sum is right however the length changed.
    for (std::size_t i = local + 1; i < part.starts.size(); ++i)
        part.starts[i] = part.starts[i] - length + folded.size();
}

int FoldedTitles::firstInPart(const Part& part, int from, int to, const std::string& needle) {
    const char* data = part.buffer.data();
    std::size_t begin = part.starts[static_cast<std::size_t>(from - part.first)];
    const std::size_t end = part.starts[static_cast<std::size_t>(to - part.first)];
    while (begin < end && end - begin >= needle.size()) {
        const void* hit =
            platform::FindBytes(data + begin, end - begin, needle.data(), needle.size());
        if (!hit)
            return -1;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        // `next` is the start after the hit's title: with starts {0, 3, 7}, a hit at 4 gives entry
        // 2, so local row 1.
        const auto next = std::upper_bound(part.starts.begin(), part.starts.end(), at);
        // A title's end is its separator; a match across it (a query holding
        // a NUL) does not count.
        if (at + needle.size() < *next)
            return part.first + static_cast<int>(next - part.starts.begin()) - 1;
        // Goes on one byte later, not behind the whole match, since a valid match may overlap the
        // rejected one.
        begin = at + 1;
    }
    return -1;
}

int FoldedTitles::firstIn(int from, int to, const std::string& needle) const {
    // Also keeps partOf from being called on a set without parts.
    if (from >= to)
        return -1;
    for (std::size_t p = partOf(from); p < parts_.size() && parts_[p].first < to; ++p) {
        const Part& part = parts_[p];
        const int row = firstInPart(part, std::max(from, part.first),
                                    std::min(to, part.first + part.rows()), needle);
        if (row >= 0)
            return row;
    }
    return -1;
}

int FoldedTitles::findRow(int selectedRow, const TextMatcher& matcher) const {
    if (count_ <= 0 || matcher.empty())
        return -1;
    // A selection outside the list counts as none; the first range is then the whole list and the
    // second is empty.
    const int from = selectedRow < 0 || selectedRow >= count_ ? -1 : selectedRow;
    const int after = from + 1;
    // With 5 rows and row 3 selected, this searches row 4, then rows 0 to 3.
    const int row = firstIn(after, count_, matcher.folded());
    return row >= 0 ? row : firstIn(0, after, matcher.folded());
}

// Searches forward from match to match and keeps the last, so its cost grows with the number of
// matching titles.
int FoldedTitles::lastIn(int from, int to, const std::string& needle) const {
    int last = -1;
    for (int row = firstIn(from, to, needle); row >= 0; row = firstIn(row + 1, to, needle))
        last = row;
    return last;
}

int FoldedTitles::findRowBefore(int selectedRow, const TextMatcher& matcher) const {
    if (count_ <= 0 || matcher.empty())
        return -1;
    // With 5 rows and row 3 selected, the ranges are rows 0 to 2, then 3 to 4; taking the last
    // match of each leaves row 3 for the end.
    const int before = selectedRow < 0 || selectedRow >= count_ ? count_ : selectedRow;
    const int row = lastIn(0, before, matcher.folded());
    return row >= 0 ? row : lastIn(before, count_, matcher.folded());
}

} // namespace zembrel::find
