#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "fetch/fetch_waiter.h"

namespace zanbo {

// Waits for a fetch's worker on a terminal: there are no window events, so it blocks, until
// the worker ends or until it is interrupted. Once interrupted, every wait gives up at once,
// so the fetch cancels its transfer.
class InterruptibleWaiter final : public FetchWaiter {
public:
    bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override;

    // Waits for duration with nothing to wait for, ticking as a fetch wait does; false, at once,
    // when interrupted.
    bool pause(std::chrono::steady_clock::duration duration);

    // From any thread (not a signal handler): ends the wait under way and every later one.
    void interrupt();
    bool interrupted() const;

    // Runs tick on the waiting thread after every interval spent waiting, so a progress line
    // can keep its clock going through a slow fetch. Ticks are not activity: the idle limit
    // still counts from the start of the wait.
    void setTick(std::function<void()> tick, std::chrono::milliseconds interval);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool workerEnded_ = false;
    bool interrupted_ = false;
    std::function<void()> tick_;
    std::chrono::milliseconds tickInterval_{0};
};

}  // namespace zanbo
