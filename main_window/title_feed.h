#pragma once

#include "store/record_store.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace zembrel::main_window {

// Titles on their way from a reading thread to the list: chunks in table
// order, then the end (or the reader's failure). Thread-safe.
class TitleFeed {
public:
    void push(std::vector<store::TitleEntry> chunk);
    void finish(std::exception_ptr failure = nullptr);
    // Takes every chunk that arrived; `wait` blocks until one arrives or the
    // feed finished. Sets `finished` once the last chunk was taken.
    std::vector<std::vector<store::TitleEntry>> take(bool wait, bool& finished,
                                                     std::exception_ptr& failure);
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::vector<store::TitleEntry>> chunks_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
};

} // namespace zembrel::main_window
