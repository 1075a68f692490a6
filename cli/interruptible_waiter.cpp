/*
 * Blocks the terminal's thread on one condition variable until a fetch's worker reports its end,
 * the idle limit passes, or another thread calls interrupt; one mutex guards both flags. wait and
 * pause wake at each tick interval to run the tick, then go on waiting toward the same deadline.
 * The interrupted flag is never cleared, so after interrupt every wait and pause gives up at once.
 */
#include "cli/interruptible_waiter.h"

#include <algorithm>

namespace zanbo {

bool InterruptibleWaiter::wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) {
    {
        std::lock_guard lock(mutex_);
        if (interrupted_) return false;
        // Cleared for each wait, so an end reported during an earlier wait does not end this one.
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
    // Fixed once, so ticks never push the idle limit back.
    const auto deadline = std::chrono::steady_clock::now() + idleLimit;
    bool interrupted = false;
    for (;;) {
        auto until = deadline;
        const bool ticking = tick_ && tickInterval_.count() > 0;
        if (ticking) until = std::min(until, std::chrono::steady_clock::now() + tickInterval_);
        bool ended = false;
        {
            std::unique_lock lock(mutex_);
            ended =
                changed_.wait_until(lock, until, [this] { return workerEnded_ || interrupted_; });
            interrupted = interrupted_;
        }
        // Without a tick the single wait_until has already run to the deadline, so the loop ends
        // after one round.
        if (ended || !ticking || std::chrono::steady_clock::now() >= deadline) break;
        tick_();
    }
    // Unhooked before returning, so the completion no longer calls into this waiter.
    completion.setWakeCallback({});
    // Waking is not enough: success needs no interrupt and the completion itself saying it
    // finished, which also covers a worker that ended just as the deadline passed.
    return !interrupted && completion.isFinished();
}

bool InterruptibleWaiter::pause(std::chrono::steady_clock::duration duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        auto until = deadline;
        const bool ticking = tick_ && tickInterval_.count() > 0;
        if (ticking) until = std::min(until, std::chrono::steady_clock::now() + tickInterval_);
        {
            std::unique_lock lock(mutex_);
            if (changed_.wait_until(lock, until, [this] { return interrupted_; })) return false;
        }
        // True only once the whole duration has passed without an interrupt.
        if (std::chrono::steady_clock::now() >= deadline) return true;
        if (ticking) tick_();
    }
}

void InterruptibleWaiter::interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
}

void InterruptibleWaiter::setTick(std::function<void()> tick, std::chrono::milliseconds interval) {
    tick_ = std::move(tick);
    tickInterval_ = interval;
}

bool InterruptibleWaiter::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

}  // namespace zanbo
