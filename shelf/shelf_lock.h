#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>

namespace zanbo {

// The lock file beside a shelf file: the same name with ".lock" in place of its extension.
std::filesystem::path shelfLockFile(const std::filesystem::path& shelfFile);

// The shelf's exclusive lock: one update or add at a time, held for its whole run. An flock on
// a lock file of its own, so that moving a damaged shelf aside does not drop it and a killed
// holder's lock ends with its process. Released at destruction.
class ShelfLock {
public:
    enum class State : unsigned char {
        Held,
        // Another run holds it.
        Busy,
        // The lock file or its folder could not be made or opened, or the lock failed; error()
        // says why.
        Failed,
    };

    // Between two tries of a waiting take: pauses about that long, and says whether to go on
    // waiting. An interrupted pause returns false, and the take ends Busy.
    using WaitPause = std::function<bool(std::chrono::milliseconds)>;

    // Takes the lock at once or not at all. The lock file (mode 0600) and its folder are made
    // when missing.
    static ShelfLock tryTake(const std::filesystem::path& lockFile);
    // Waits until the lock is free. Without a pause it blocks in the kernel, which no signal
    // that the process takes on another thread can end; with one it tries again after each.
    static ShelfLock take(const std::filesystem::path& lockFile, const WaitPause& pause = {});

    ShelfLock(ShelfLock&& other) noexcept;
    ShelfLock& operator=(ShelfLock&& other) noexcept;
    ShelfLock(const ShelfLock&) = delete;
    ShelfLock& operator=(const ShelfLock&) = delete;
    ~ShelfLock();

    // How the take ended.
    State state() const { return state_; }
    // Whether this holds the lock now: taken, and neither released nor moved from.
    bool held() const { return descriptor_ >= 0; }
    const std::error_code& error() const { return error_; }

    // Lets the lock go before destruction; nothing when it is not held.
    void release();

private:
    ShelfLock(State state, int descriptor, std::error_code error);

    State state_;
    int descriptor_;
    std::error_code error_;
};

}  // namespace zanbo
