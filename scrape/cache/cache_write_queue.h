#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zanbo {

// Writes to the cache that can wait until the caller has its page.
using CacheWrites = std::vector<std::function<void()>>;

// Makes the response cache's writes one after another on a thread of their own, so that no
// transfer waits for them: a worker goes straight on to the next request once it has its page.
// Writes queued before destruction are all made first.
class CacheWriteQueue {
public:
    CacheWriteQueue() = default;
    ~CacheWriteQueue();
    CacheWriteQueue(const CacheWriteQueue&) = delete;
    CacheWriteQueue& operator=(const CacheWriteQueue&) = delete;

    // Any thread. The writing thread starts with the first writes; should it fail to start,
    // the writes are made here.
    void push(CacheWrites writes);

private:
    void writeUntilStopped();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> writes_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace zanbo
