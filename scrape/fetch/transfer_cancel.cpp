#include "fetch/transfer_cancel.h"

namespace zanbo {

void TransferCancel::raise() {
    raised_ = true;
    // Under the lock the worker cannot let go of the handle meanwhile.
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
}

void TransferCancel::watch(CURLM* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

}  // namespace zanbo
