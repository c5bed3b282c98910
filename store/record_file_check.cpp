/*
 * Runs CheckRecordFile on a detached thread and keeps its outcome in one process-wide state
 * guarded by a mutex. Starting a check sets the running flag; the thread clears it, stores the
 * failure, if any, and wakes the waiters. The waiting functions sleep until the flag is clear,
 * while the two queries only read the state under the mutex.
 */
#include "store/record_file_check.h"

#include "store/record_store.h"

#include <sqlite3.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace zembrel::store {
namespace {

// Never destroyed: a check still running when the process ends must not find
// its state gone.
struct CheckState {
    std::mutex mutex;
    std::condition_variable finished;
    bool running = false;
    std::optional<StoreError> failure;
};

CheckState& state() {
    static CheckState* const instance = new CheckState;
    return *instance;
}

// The caller holds the lock on state().mutex. The wait gives it up while sleeping and has it back
// on return, so the caller can still act on the state before another check can start.
void waitWhileRunning(std::unique_lock<std::mutex>& lock) {
    state().finished.wait(lock, [] { return !state().running; });
}

} // namespace

void StartRecordFileCheck(const std::string& path) {
    CheckState& s = state();
    {
        std::unique_lock lock(s.mutex);
        waitWhileRunning(lock);
        s.running = true;
        s.failure.reset();
    }
    // Detached: ending the program never waits for a check.
    std::thread([path, &s] {
        std::optional<StoreError> failure;
        try {
            CheckRecordFile(path);
        } catch (const StoreError& e) {
            failure = e;
        } catch (const std::exception& e) {
            failure = StoreError(SQLITE_ERROR, e.what());
        }
        {
            // Flag and result change under one lock: whoever sees running as false also sees this
            // check's failure.
            std::lock_guard lock(s.mutex);
            s.running = false;
            s.failure = std::move(failure);
        }
        s.finished.notify_all();
    }).detach();
}

void AwaitRecordFileCheck() {
    std::unique_lock lock(state().mutex);
    waitWhileRunning(lock);
    if (state().failure)
        throw *state().failure;
}

void ForgetRecordFileCheck() {
    std::unique_lock lock(state().mutex);
    waitWhileRunning(lock);
    state().failure.reset();
}

bool RecordFileCheckFinished() {
    std::lock_guard lock(state().mutex);
    return !state().running;
}

std::optional<StoreError> RecordFileCheckFailure() {
    std::lock_guard lock(state().mutex);
    if (state().running)
        return std::nullopt;
    return state().failure;
}

} // namespace zembrel::store
