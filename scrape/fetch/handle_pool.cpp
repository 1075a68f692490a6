/*
 * Keeps idle transfer handles in two capped stacks, one per kind, guarded by one mutex. take
 * reuses the most recently given handle of that kind or makes a new one, give returns a handle
 * unless its stack is full, and clear closes them all.
 */
#include "fetch/handle_pool.h"

#include <utility>

namespace zanbo {

std::vector<TransferHandle>& HandlePool::idle(HandleKind kind) {
    return kind == HandleKind::WithSecrets ? withSecrets_ : withoutSecrets_;
}

TransferHandle HandlePool::take(HandleKind kind) {
    {
        std::lock_guard lock(mutex_);
        std::vector<TransferHandle>& handles = idle(kind);
        if (!handles.empty()) {
            TransferHandle handle = std::move(handles.back());
            handles.pop_back();
            return handle;
        }
    }
    // Made after the lock is released, so other threads need not wait while it is created.
    return newTransferHandle(kind);
}

void HandlePool::give(TransferHandle handle) {
    // A false handle, which libcurl could not make, is never pooled.
    if (!handle) return;
    std::lock_guard lock(mutex_);
    std::vector<TransferHandle>& handles = idle(handle.kind);
    // Otherwise the parameter closes it, once the lock is released.
    if (handles.size() < kMaxIdlePerKind) handles.push_back(std::move(handle));
}

void HandlePool::clear() {
    // The handles close when this goes out of scope, after the lock is released.
    std::vector<TransferHandle> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(withSecrets_);
        for (TransferHandle& handle : withoutSecrets_) closing.push_back(std::move(handle));
        // A moved-from vector is left unspecified, so it is cleared explicitly.
        withSecrets_.clear();
        withoutSecrets_.clear();
    }
}

}  // namespace zanbo
