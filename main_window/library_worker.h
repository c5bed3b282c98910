#pragma once

#include "store/session.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

// The one thread that works on the library. What runs where:
//
// - The window's thread builds and changes widgets, and never reads or writes
//   the library: it posts requests here and takes their answers by callback.
// - This worker's thread owns the window's store::Session (a record file or a
//   server) and runs every request on it, one at a time, in the order they
//   were posted; the answers come back in that order.
// - Beside it, with connections of their own, run only work that must not
//   queue behind the window's requests or hold them up for long, each saying
//   why where it starts: the reader of every title at start-up
//   (browsing.cpp), the automatic backups (automatic_backups.h), the find
//   index's upkeep (find_index_keeper.h) and the writer of typed text
//   (recovery_keeper.h, a file of its own, not the library).
//
// Requests may be:
// - superseding: a newer request of the same kind drops one that has not
//   started yet (the text of the selected record: fifty Down keys read one or
//   two texts, not fifty); a dropped request gets no answer;
// - cancellable: cancelRunning() flips their flag (Esc on a find, an export,
//   an import); the work stops at its next check and answers as it sees fit.
//
// A request's failure travels to its answer as the exception it threw; the
// worker itself never ends the program.
namespace zembrel::main_window {

// A request's outcome, delivered on the window's thread.
template <typename Result> class Answer {
public:
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;

    explicit Answer(Value value) : outcome_(std::move(value)) {}
    explicit Answer(std::exception_ptr failure) : outcome_(std::move(failure)) {}

    bool failed() const { return std::holds_alternative<std::exception_ptr>(outcome_); }
    std::exception_ptr failure() const {
        return failed() ? std::get<std::exception_ptr>(outcome_) : nullptr;
    }
    // The result; rethrows the failure.
    Value& value() {
        if (failed())
            std::rethrow_exception(std::get<std::exception_ptr>(outcome_));
        return std::get<Value>(outcome_);
    }

private:
    std::variant<Value, std::exception_ptr> outcome_;
};

// How a request of the library worker is run.
struct RequestOptions {
    // A kind of request that a newer one of the same kind supersedes.
    const char* supersedes = nullptr;
    // Set by cancelRunning() while the request waits or runs.
    std::shared_ptr<std::atomic<bool>> cancel;
    // False for work that does not use the session (LibraryWorker::run()).
    bool session = true;
};

class LibraryWorker final : public QObject {
    Q_OBJECT

public:
    using Opener = std::function<std::unique_ptr<store::Session>()>;

    // `open` makes the session on first use, on the worker's thread, and again
    // after closeSession().
    explicit LibraryWorker(Opener open, QObject* parent = nullptr);
    // Cancels what can be cancelled, drops what has not started, waits for the
    // running request and ends the session on the worker's thread.
    ~LibraryWorker() override;

    // Works on this session instead of opening one; before any request. A
    // session given so is kept by closeSession().
    void useSession(std::unique_ptr<store::Session> session);

    using Options = RequestOptions;

    // Runs `work(session)` on the worker's thread after every request posted
    // before it, then `done(answer)` on `context`'s thread, unless `context`
    // is gone by then. Posted from the window's thread only.
    template <typename Work, typename Done>
    void post(QObject* context, Work work, Done done, Options options = {}) {
        options.session = true;
        schedule(
            context,
            [work = std::move(work)](store::Session* session) mutable { return work(*session); },
            std::move(done), std::move(options));
    }

    // Runs `work()` on the worker's thread in its turn like post(), without
    // the session: for work on the record file that must not open it (a
    // restore, which replaces it) or does not need it (the list of backups).
    template <typename Work, typename Done>
    void run(QObject* context, Work work, Done done, Options options = {}) {
        options.session = false;
        schedule(
            context, [work = std::move(work)](store::Session*) mutable { return work(); },
            std::move(done), std::move(options));
    }

    // Hands the session itself to `done`, for work that runs beside the
    // worker on a thread of its own (the find index's upkeep, which the
    // session allows beside its other calls). The session stays alive while
    // the pointer is held, even past closeSession().
    template <typename Done> void share(QObject* context, Done done) {
        post(
            context, [this](store::Session&) { return session_; }, std::move(done));
    }

    // Runs `work(session)` on the worker's thread and waits for it. Only where
    // the window is not up yet (the first reading of the library at start) or
    // where nothing may run on (the end).
    template <typename Work> auto call(Work work) -> std::invoke_result_t<Work&, store::Session&> {
        using Result = std::invoke_result_t<Work&, store::Session&>;
        std::promise<Result> promise;
        std::future<Result> future = promise.get_future();
        enqueue(Request{[&](store::Session* session, const std::exception_ptr& openFailure) {
                            try {
                                if (openFailure)
                                    std::rethrow_exception(openFailure);
                                if constexpr (std::is_void_v<Result>) {
                                    work(*session);
                                    promise.set_value();
                                } else {
                                    promise.set_value(work(*session));
                                }
                            } catch (...) {
                                promise.set_exception(std::current_exception());
                            }
                        },
                        nullptr, nullptr, false, true});
        return future.get();
    }

    // Ends the session after the requests posted before; the next request
    // opens the library again (a file replaced, a connection that met a
    // fault). A session given by useSession() stays.
    void closeSession();
    // Flips the flag of every cancellable request that waits or runs.
    void cancelRunning();

    // How a failure of the library is told to the user (store_messages.h
    // words it); the worker's answers that throw one are told so too.
    void setFailureReport(std::function<void(std::exception_ptr)> report) {
        report_ = std::move(report);
    }
    // Tells `failure` and ends the session, so that the next request opens
    // the library again (a server reconnected, a file mended meanwhile).
    void reportFailure(const std::exception_ptr& failure);

    // Requests posted whose answers have not arrived (window's thread).
    int outstanding() const { return outstanding_; }
    // True while a cancellable request is outstanding.
    bool cancellableOutstanding() const { return cancellable_ > 0; }

    // How many requests started on the worker's thread: a test's count.
    int started() const { return started_.load(); }

signals:
    // outstanding() went from 0 to 1 (true) or back to 0 (false).
    void busyChanged(bool busy);

private:
    struct Delivery {
        QPointer<QObject> target;
        bool cancellable = false;
        std::function<void()> answer;
    };

    struct Request {
        std::function<void(store::Session*, const std::exception_ptr&)> run;
        const char* supersedes = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
        bool counted = true;
        bool session = true;
    };

    template <typename Work, typename Done>
    void schedule(QObject* context, Work work, Done done, Options options) {
        using Result = std::invoke_result_t<Work&, store::Session*>;
        QPointer<QObject> target(context);
        const bool cancellable = options.cancel != nullptr;
        auto run = [this, target, cancellable, work = std::move(work), done = std::move(done)](
                       store::Session* session, const std::exception_ptr& openFailure) mutable {
            std::optional<Answer<Result>> answer;
            if (openFailure) {
                answer.emplace(openFailure);
            } else {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        work(session);
                        answer.emplace(std::monostate{});
                    } else {
                        answer.emplace(work(session));
                    }
                } catch (...) {
                    answer.emplace(std::current_exception());
                }
            }
            deliver(
                target, cancellable,
                [done = std::move(done), answer = std::move(*answer)]() mutable { done(answer); });
        };
        enqueue(Request{std::move(run), options.supersedes, std::move(options.cancel), true,
                        options.session});
    }
    void enqueue(Request request);
    // Hands `answer` to the window's thread; on arrival the request no
    // longer counts as outstanding, and `answer` runs while `target` stands.
    // An answer that throws a library failure is reported, never passed on.
    void deliver(const QPointer<QObject>& target, bool cancellable, std::function<void()> answer);
    // Runs the oldest answer delivered, on the window's thread.
    Q_INVOKABLE void takeAnswer();
    void settle(bool cancellable);
    void loop();

    Opener open_;
    std::function<void(std::exception_ptr)> report_;
    std::shared_ptr<store::Session> session_;
    bool given_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    // Answers on their way to the window's thread, oldest first.
    std::deque<Delivery> answers_;
    // The cancel flag of the running request.
    std::shared_ptr<std::atomic<bool>> running_;
    bool stopping_ = false;

    int outstanding_ = 0;
    int cancellable_ = 0;
    std::atomic<int> started_ = 0;
    std::thread thread_;
};

} // namespace zembrel::main_window
