/*
 * A flag that the worker sets once, guarded by a mutex; waiters block on its condition variable.
 * The wake callback runs under the same mutex, so replacing it cannot overlap a finish.
 */
#include "fetch/fetch_waiter.h"

namespace zanbo {

void WorkerCompletion::finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedChanged_.notify_all();
    if (wake_) wake_();
}

bool WorkerCompletion::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void WorkerCompletion::setWakeCallback(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // This runs at once when finish came first, so a waiter that attaches late still gets its
    // wake.
    if (finished_ && wake_) wake_();
}

bool WorkerCompletion::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return finishedChanged_.wait_for(lock, timeout, [this] { return finished_; });
}

void WorkerCompletion::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_; });
}

}  // namespace zanbo
