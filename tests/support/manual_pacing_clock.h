#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "fetch/pacing_clock.h"

namespace zanbo::test {

// A pacing clock that moves only when the session sleeps, and then at once by the whole sleep,
// so a hold of a minute takes no real time and every time read from it is exact.
class ManualPacingClock final : public PacingClock {
public:
    // The wall clock starts on a whole second, so that HTTP dates (which have no fractions)
    // are exact.
    static constexpr std::chrono::sys_seconds kWallStart{std::chrono::seconds(1'796'000'000)};

    std::chrono::steady_clock::time_point now() const override {
        std::lock_guard lock(mutex_);
        return std::chrono::steady_clock::time_point{} + passed_;
    }
    std::chrono::system_clock::time_point wallNow() const override {
        std::lock_guard lock(mutex_);
        return kWallStart + passed_;
    }
    void sleepFor(std::chrono::steady_clock::duration wait, TransferCancel&) override {
        std::lock_guard lock(mutex_);
        passed_ += wait;
        sleeps_.push_back(wait);
    }

    // Moves the clock on as a wait outside the session would, without counting it as a sleep.
    void advance(std::chrono::steady_clock::duration wait) {
        std::lock_guard lock(mutex_);
        passed_ += wait;
    }

    // How long since the start.
    std::chrono::steady_clock::duration passed() const {
        std::lock_guard lock(mutex_);
        return passed_;
    }
    std::vector<std::chrono::steady_clock::duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::steady_clock::duration passed_{};
    std::vector<std::chrono::steady_clock::duration> sleeps_;
};

}  // namespace zanbo::test
