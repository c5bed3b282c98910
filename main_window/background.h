#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Disk work that the window waits for without freezing: the work runs on a
// thread of its own while the window thread goes on painting. The user's
// input meanwhile is held back (eaten, so that no command starts in the middle
// of another), except Esc, which cancels work that can be cancelled; after a
// moment the cursor shows that the program is busy. The wait returns the
// work's result or rethrows what it threw, on the window thread.
namespace zembrel::main_window {

class BackgroundWait final : public QObject {
    Q_OBJECT

public:
    // `cancel`, when given, is set by Esc.
    explicit BackgroundWait(std::atomic<bool>* cancel = nullptr);
    ~BackgroundWait() override;

    // Runs `work` on another thread and returns when it is done.
    void run(const std::function<void()>& work);

    // True while any wait runs (on the window thread).
    static bool active();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::atomic<bool>* cancel_;
};

// RunBesideWindow(work): BackgroundWait{}.run for work with a result.
template <typename Work>
auto RunBesideWindow(Work&& work, std::atomic<bool>* cancel = nullptr)
    -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    std::exception_ptr failure;
    BackgroundWait wait(cancel);
    if constexpr (std::is_void_v<Result>) {
        wait.run([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        wait.run([&] {
            try {
                result.emplace(work());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

} // namespace zembrel::main_window
