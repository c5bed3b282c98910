#include "main_window/library_worker.h"

#include "store/store_error.h"

#include <cstring>

namespace zembrel::main_window {

LibraryWorker::LibraryWorker(Opener open, QObject* parent)
    : QObject(parent), open_(std::move(open)), thread_([this] { loop(); }) {}

LibraryWorker::~LibraryWorker() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        for (const Request& request : queue_)
            if (request.cancel)
                request.cancel->store(true);
        if (running_)
            running_->store(true);
    }
    wake_.notify_all();
    thread_.join();
}

void LibraryWorker::useSession(std::unique_ptr<store::Session> session) {
    const std::lock_guard lock(mutex_);
    session_ = std::move(session);
    given_ = true;
}

void LibraryWorker::enqueue(Request request) {
    if (request.counted) {
        if (++outstanding_ == 1)
            emit busyChanged(true);
        if (request.cancel)
            ++cancellable_;
    }
    int dropped = 0;
    int droppedCancellable = 0;
    {
        const std::lock_guard lock(mutex_);
        if (request.supersedes) {
            for (auto it = queue_.begin(); it != queue_.end();) {
                if (it->supersedes && std::strcmp(it->supersedes, request.supersedes) == 0) {
                    ++dropped;
                    droppedCancellable += it->cancel ? 1 : 0;
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
    for (int i = 0; i < dropped; ++i)
        settle(i < droppedCancellable);
}

void LibraryWorker::deliver(const QPointer<QObject>& target, bool cancellable,
                            std::function<void()> answer) {
    {
        const std::lock_guard lock(mutex_);
        answers_.push_back(Delivery{target, cancellable, std::move(answer)});
    }
    // The event carries nothing: the answer crosses under mutex_, so that its
    // hand-over is ordered by a lock of this program's own, and each event
    // takes the oldest answer.
    QMetaObject::invokeMethod(this, "takeAnswer", Qt::QueuedConnection);
}

void LibraryWorker::takeAnswer() {
    Delivery delivery;
    {
        const std::lock_guard lock(mutex_);
        if (answers_.empty())
            return;
        delivery = std::move(answers_.front());
        answers_.pop_front();
    }
    settle(delivery.cancellable);
    if (!delivery.target)
        return;
    try {
        delivery.answer();
    } catch (const store::StoreError&) {
        reportFailure(std::current_exception());
    }
}

void LibraryWorker::settle(bool cancellable) {
    if (cancellable)
        --cancellable_;
    if (--outstanding_ == 0)
        emit busyChanged(false);
}

void LibraryWorker::reportFailure(const std::exception_ptr& failure) {
    closeSession();
    if (report_)
        report_(failure);
}

void LibraryWorker::closeSession() {
    enqueue(Request{[this](store::Session*, const std::exception_ptr&) {
                        if (!given_)
                            session_.reset();
                    },
                    nullptr, nullptr, false, false});
}

void LibraryWorker::cancelRunning() {
    const std::lock_guard lock(mutex_);
    for (const Request& request : queue_)
        if (request.cancel)
            request.cancel->store(true);
    if (running_)
        running_->store(true);
}

void LibraryWorker::loop() {
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
            running_ = request.cancel;
        }
        ++started_;
        std::exception_ptr openFailure;
        if (!session_ && request.session) {
            try {
                session_ = open_();
            } catch (...) {
                openFailure = std::current_exception();
            }
        }
        // Work without the session is handed one it never touches.
        request.run(request.session ? session_.get() : nullptr, openFailure);
        const std::lock_guard lock(mutex_);
        running_.reset();
    }
    // What never ran gets no answer; the session ends on the thread that used it.
    std::deque<Request> left;
    {
        const std::lock_guard lock(mutex_);
        left.swap(queue_);
    }
    session_.reset();
}

} // namespace zembrel::main_window
