/*
 * Hands chunks of titles from one thread to another through a queue guarded by a single mutex. The
 * producing side calls push() for each chunk and finish() at the end; the consuming side sleeps in
 * waitArrival() or waitFinished() and empties the queue with take(). cancel() only raises a flag
 * to be read through cancelled(), and wakes no waiter.
 */
#include "main_window/title_feed.h"

#include <utility>

namespace zembrel::main_window {

TitleFeed::TitleFeed(std::function<void()> arrived) : arrived_(std::move(arrived)) {}

void TitleFeed::push(std::vector<store::TitleEntry> chunk) {
    {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }
    changed_.notify_all();
    // Runs after the lock is released: the mutex is not recursive, so a callback that called
    // take() under it would deadlock.
    if (arrived_)
        arrived_();
}

void TitleFeed::finish(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
    }
    changed_.notify_all();
    if (arrived_)
        arrived_();
}

std::vector<std::vector<store::TitleEntry>> TitleFeed::take(bool& finished,
                                                            std::exception_ptr& failure) {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<store::TitleEntry>> taken(std::make_move_iterator(chunks_.begin()),
                                                      std::make_move_iterator(chunks_.end()));
    chunks_.clear();
    finished = finished_;
    failure = failure_;
    return taken;
}

void TitleFeed::waitFinished() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_; });
}

void TitleFeed::waitArrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !chunks_.empty() || finished_; });
}

void TitleFeed::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
}

bool TitleFeed::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace zembrel::main_window
