/*
 * Runs queued cache writes one at a time on a single background thread, which the first non-empty
 * push starts. The mutex guards both the deque and the stop flag, and the condition variable wakes
 * the writer for either. Each write runs with the lock released, so a push never waits for a write
 * in progress.
 */
#include "cache/cache_write_queue.h"

#include <exception>
#include <system_error>

namespace zanbo {
namespace {

void makeWrite(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::exception&) {
        // A write that cannot be made leaves the cache as it was.
    }
}

}  // namespace

CacheWriteQueue::~CacheWriteQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
}

void CacheWriteQueue::push(CacheWrites writes) {
    if (writes.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (!writer_.joinable()) {
            try {
                writer_ = std::thread([this] { writeUntilStopped(); });
            } catch (const std::system_error&) {
            }
        }
        if (writer_.joinable()) {
            for (auto& write : writes) writes_.push_back(std::move(write));
            changed_.notify_all();
            return;
        }
    }
    // With no writer thread, the writes run on the caller in order, after the lock is released.
    for (const auto& write : writes) makeWrite(write);
}

void CacheWriteQueue::writeUntilStopped() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || !writes_.empty(); });
        // Stopping alone does not end the loop. It returns only once stopping is set and the queue
        // is empty, so every queued write is made first.
        if (writes_.empty()) return;
        const std::function<void()> write = std::move(writes_.front());
        writes_.pop_front();
        lock.unlock();
        makeWrite(write);
        lock.lock();
    }
}

}  // namespace zanbo
