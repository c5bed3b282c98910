/*
 * Walks the text files of a folder in byte order of their names while holding one batch of names
 * at a time. forEachName does the reading and filtering for both count and refill; next hands out
 * names from the back of names_ and calls refill when the batch is used up. Each refill reads the
 * folder afresh and continues after last_.
 */
#include "transfer/folder_files.h"

#include "transfer/output_file.h"
#include "transfer/transfer.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace zembrel::transfer {

namespace fs = std::filesystem;

std::string LowerExtension(const fs::path& path) {
    std::string extension = Utf8Of(path.extension());
    for (char& c : extension)
        c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    return extension;
}

bool IsTextFileName(const fs::path& path) {
    const std::string extension = LowerExtension(path);
    return extension == ".txt" || extension == ".md";
}

// A batch of zero would make refill ask for the top of an empty heap, so it is raised to one.
FolderFiles::FolderFiles(fs::path folder, std::size_t batch)
    : folder_(std::move(folder)), batch_(std::max<std::size_t>(batch, 1)) {}

template <typename Visit> void FolderFiles::forEachName(Visit&& visit) const {
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::string name = Utf8Of(path.filename());
        // Kept apart from `ec` so that one file whose type cannot be read is skipped instead of
        // ending the walk.
        std::error_code typeError;
        if (!name.starts_with('.') && IsTextFileName(path) && it->is_regular_file(typeError))
            visit(std::move(name));
    }
    if (ec)
        throw TransferError("无法读取文件夹“" + Utf8Of(folder_) + "”：" + ec.message());
}

std::int64_t FolderFiles::count() const {
    std::int64_t files = 0;
    forEachName([&](std::string&&) { ++files; });
    return files;
}

// With a batch of 2 and the names d, a, c, b, the first reading keeps a and b, and the second
// skips those and keeps c and d. That batch is full too, so a third reading is needed to find that
// nothing is left.
void FolderFiles::refill() {
    // The `batch_` smallest names after the last one handed out: a max-heap
    // whose top is the largest kept so far.
    std::priority_queue<std::string> smallest;
    forEachName([&](std::string&& name) {
        if (started_ && name <= last_)
            return;
        if (smallest.size() < batch_) {
            smallest.push(std::move(name));
        } else if (name < smallest.top()) {
            smallest.pop();
            smallest.push(std::move(name));
        }
    });
    finished_ = smallest.size() < batch_;
    names_.clear();
    names_.reserve(smallest.size());
    for (; !smallest.empty(); smallest.pop())
        names_.push_back(smallest.top());
}

bool FolderFiles::next(fs::path& file) {
    if (names_.empty()) {
        if (finished_)
            return false;
        refill();
        if (names_.empty())
            return false;
    }
    last_ = std::move(names_.back());
    names_.pop_back();
    started_ = true;
    file = folder_ / PathOf(last_);
    return true;
}

} // namespace zembrel::transfer
