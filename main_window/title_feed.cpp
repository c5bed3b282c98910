#include "main_window/title_feed.h"

#include <utility>

namespace zembrel::main_window {

void TitleFeed::push(std::vector<store::TitleEntry> chunk) {
    {
        std::lock_guard lock(mutex_);
        chunks_.push_back(std::move(chunk));
    }
    arrived_.notify_all();
}

void TitleFeed::finish(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = std::move(failure);
    }
    arrived_.notify_all();
}

std::vector<std::vector<store::TitleEntry>> TitleFeed::take(bool wait, bool& finished,
                                                            std::exception_ptr& failure) {
    std::unique_lock lock(mutex_);
    if (wait)
        arrived_.wait(lock, [this] { return !chunks_.empty() || finished_; });
    std::vector<std::vector<store::TitleEntry>> taken(std::make_move_iterator(chunks_.begin()),
                                                      std::make_move_iterator(chunks_.end()));
    chunks_.clear();
    finished = finished_;
    failure = failure_;
    return taken;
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
