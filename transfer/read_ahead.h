#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <utility>

namespace zembrel::transfer {

// Asks the system to start reading the file at `path` into its cache and
// returns at once; a file that cannot be opened is left alone.
void StartReading(const std::filesystem::path& path);

// Files of a folder are read a few ahead of their turn: each item pushed has
// its file's reading started at once and is handed to `handle` `depth` items
// later, in the order pushed. A folder of many small files is then read with
// many reads in flight rather than one disk wait after another, while memory
// holds only `depth` items.
template <typename Item> class ReadAhead {
public:
    static constexpr std::size_t kDepth = 64;

    explicit ReadAhead(std::function<void(Item&)> handle, std::size_t depth = kDepth)
        : handle_(std::move(handle)), depth_(depth) {}

    // `file` is the item's file; empty for an item without one.
    void push(Item item, const std::filesystem::path& file) {
        if (!file.empty())
            StartReading(file);
        waiting_.push_back(std::move(item));
        if (waiting_.size() > depth_)
            handleFront();
    }

    // Hands on every item still waiting.
    void finish() {
        while (!waiting_.empty())
            handleFront();
    }

private:
    void handleFront() {
        Item item = std::move(waiting_.front());
        waiting_.pop_front();
        handle_(item);
    }

    std::function<void(Item&)> handle_;
    std::size_t depth_;
    std::deque<Item> waiting_;
};

} // namespace zembrel::transfer
