#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zanbo {

// Raised by the waiting side to end a fetch's transfer. It also wakes the worker where it waits
// on its connection, so a stalled transfer ends at once rather than at libcurl's next
// once-a-second progress check: closing the window must not wait for a silent server.
class TransferCancel {
public:
    void raise();
    bool raised() const { return raised_.load(); }
    // Worker: blocks for up to wait, or until raised (true).
    bool waitFor(std::chrono::steady_clock::duration wait);

    // Worker: the multi handle it waits in from now on, or nullptr once it no longer does.
    void watch(CURLM* multi);

private:
    std::atomic<bool> raised_{false};
    std::mutex mutex_;
    std::condition_variable raisedChanged_;
    CURLM* multi_ = nullptr;
};

}  // namespace zanbo
