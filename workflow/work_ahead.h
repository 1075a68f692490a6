#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zanbo {

// Makes make(0) to make(count - 1) on the processor's cores and hands each result to
// use(i, result) on the calling thread, in order, as soon as it is ready: converting a book's
// words takes longer than writing them, so the cores convert while the caller writes, and the
// caller converts too while it waits. At most `ahead` results wait to be used, which bounds the
// memory. Stops at the first use that returns false, and returns false then. A make that throws
// (out of memory) ends it with std::bad_alloc.
template <typename Result, typename Make, typename Use>
bool workAhead(std::size_t count, std::size_t ahead, const Make& make, const Use& use) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> waiting(ahead);
    std::size_t claimed = 0;
    std::size_t used = 0;
    bool stopped = false;
    bool failed = false;
    // Makes the next result not yet claimed, if there is one to make now; called and returning
    // with the lock held.
    const auto madeOne = [&](std::unique_lock<std::mutex>& lock) {
        if (stopped || failed || claimed == count || claimed >= used + ahead) return false;
        const std::size_t index = claimed++;
        lock.unlock();
        std::optional<Result> made;
        try {
            made.emplace(make(index));
        } catch (const std::exception&) {
        }
        lock.lock();
        if (made) {
            waiting[index % ahead] = std::move(made);
        } else {
            failed = true;
        }
        changed.notify_all();
        return true;
    };
    const auto worker = [&] {
        std::unique_lock lock(mutex);
        while (!stopped && !failed && claimed < count) {
            if (!madeOne(lock)) changed.wait(lock);
        }
    };
    // The caller's thread is one of the makers, so one fewer is started.
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::thread> threads;
    struct Joining {
        std::vector<std::thread>& threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopped;
        ~Joining() {
            {
                const std::lock_guard lock(mutex);
                stopped = true;
            }
            changed.notify_all();
            for (std::thread& thread : threads) thread.join();
        }
    } joining{threads, mutex, changed, stopped};
    for (std::size_t i = 1; i < std::min(cores, count); ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads do the same work.
            break;
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        std::optional<Result> result;
        {
            std::unique_lock lock(mutex);
            while (!failed && !waiting[index % ahead]) {
                if (!madeOne(lock)) changed.wait(lock);
            }
            if (failed) throw std::bad_alloc();
            result.swap(waiting[index % ahead]);
            used = index + 1;
        }
        changed.notify_all();
        if (!use(index, *result)) return false;
    }
    return true;
}

}  // namespace zanbo
