#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace zanbo {

// One-shot flag that a fetch's worker thread raises when its transfer has ended.
class WorkerCompletion {
public:
    // Worker thread: marks the transfer ended and runs the wake callback, if any.
    void finish();

    bool isFinished() const;

    // Waiting thread: wake runs on the worker thread inside finish(), or at once here when the
    // worker has already finished. An empty callback detaches; once this returns, the old
    // callback is neither running nor called again, so a waiter may go away safely.
    void setWakeCallback(std::function<void()> wake);

    // Blocks until finished (true) or until timeout has passed (false).
    bool waitFor(std::chrono::milliseconds timeout) const;
    // Blocks until finished, however long that takes.
    void waitUntilFinished() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::function<void()> wake_;
};

// How the calling thread waits for a fetch's worker. A window implements it by dispatching
// window events while it waits.
class FetchWaiter {
public:
    virtual ~FetchWaiter() = default;

    // Returns true once completion is finished, or false after idleLimit has passed with
    // neither the worker ending nor any window event. It must wake as soon as the worker ends.
    virtual bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) = 0;
};

// For tests and programs without a window: there are no events to dispatch, so it just blocks.
class BlockingWaiter final : public FetchWaiter {
public:
    bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override {
        return completion.waitFor(idleLimit);
    }
};

}  // namespace zanbo
