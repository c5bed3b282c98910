#pragma once

#include "store/session.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace zembrel::main_window {

// Titles on their way from a reading thread to the list: chunks in table
// order, then the end (or the reader's failure). Thread-safe.
class TitleFeed {
public:
    // `arrived` runs on the reading thread after each push and at the end; it
    // must only hand a note to the window thread.
    explicit TitleFeed(std::function<void()> arrived = {});

    void push(std::vector<store::TitleEntry> chunk);
    void finish(std::exception_ptr failure = nullptr);
    // Takes every chunk that arrived, without waiting. Sets `finished` once the
    // last chunk was taken.
    std::vector<std::vector<store::TitleEntry>> take(bool& finished, std::exception_ptr& failure);
    // Blocks until the reader finished (not on the window thread).
    void waitFinished();
    // Blocks until a chunk is there or the reader finished.
    void waitArrival();
    void cancel();
    bool cancelled() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> arrived_;
    std::deque<std::vector<store::TitleEntry>> chunks_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
};

} // namespace zembrel::main_window
