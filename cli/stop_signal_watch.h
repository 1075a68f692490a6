#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

namespace zanbo {

// Takes SIGINT and SIGTERM on a thread of its own with sigwait, so what they trigger may lock
// and notify as any thread does. Make it before any other thread starts: the signals are
// blocked on the calling thread, and threads started later inherit that.
class StopSignalWatch {
public:
    // onSignal runs on the watching thread, once per signal, with its number.
    explicit StopSignalWatch(std::function<void(int)> onSignal);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // The first signal taken, or 0.
    int received() const { return received_.load(); }

private:
    void watch();

    sigset_t signals_{};
    std::function<void(int)> onSignal_;
    std::atomic<int> received_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zanbo
