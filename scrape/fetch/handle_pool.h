#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "fetch/curl_transfer.h"

namespace zanbo {

// Idle transfer handles kept for their live connections, one pool per kind, so that a
// connection made without secrets never carries them later, nor the reverse.
class HandlePool {
public:
    // Idle handles kept of each kind; more than this only happens after nested fetches.
    static constexpr std::size_t kMaxIdlePerKind = 4;

    HandlePool() = default;
    HandlePool(const HandlePool&) = delete;
    HandlePool& operator=(const HandlePool&) = delete;

    // An idle handle of that kind, or a new one; false when libcurl could not make one.
    TransferHandle take(HandleKind kind);
    // Kept for its connections; beyond the limit it closes here, on the calling thread.
    void give(TransferHandle handle);
    // Closes every idle handle and its connections.
    void clear();

private:
    std::vector<TransferHandle>& idle(HandleKind kind);

    std::mutex mutex_;
    std::vector<TransferHandle> withSecrets_;
    std::vector<TransferHandle> withoutSecrets_;
};

}  // namespace zanbo
