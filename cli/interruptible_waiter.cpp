#include "interruptible_waiter.h"

namespace zanbo {

bool InterruptibleWaiter::wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) {
    {
        std::lock_guard lock(mutex_);
        if (interrupted_) return false;
        workerEnded_ = false;
    }
    // The callback runs under the completion's lock and takes ours, so ours is never held while
    // calling into the completion.
    completion.setWakeCallback([this] {
        {
            std::lock_guard lock(mutex_);
            workerEnded_ = true;
        }
        changed_.notify_all();
    });
    bool interrupted = false;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, idleLimit, [this] { return workerEnded_ || interrupted_; });
        interrupted = interrupted_;
    }
    completion.setWakeCallback({});
    return !interrupted && completion.isFinished();
}

void InterruptibleWaiter::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

bool InterruptibleWaiter::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

}  // namespace zanbo
