#include "fetch/transfer_cancel.h"

namespace zanbo {

void TransferCancel::raise() {
    raised_ = true;
    // Under the lock the worker cannot let go of the handle meanwhile.
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
    raisedChanged_.notify_all();
}

bool TransferCancel::waitFor(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(mutex_);
    return raisedChanged_.wait_for(lock, wait, [this] { return raised_.load(); });
}

void TransferCancel::watch(CURLM* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

}  // namespace zanbo
