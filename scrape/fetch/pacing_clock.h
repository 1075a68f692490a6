#pragma once

#include <chrono>
#include <memory>

namespace zanbo {

class TransferCancel;

// The longest a site's Retry-After holds the session's requests to it: past that a user would
// think the program hung, and the next answer can ask again.
inline constexpr std::chrono::seconds kLongestHold{60};

// The time that the session's pacing reads and waits in. The program uses the system's clocks;
// tests put in one they move themselves, so a long hold takes no real time.
class PacingClock {
public:
    virtual ~PacingClock() = default;

    virtual std::chrono::steady_clock::time_point now() const = 0;
    // What a Retry-After date is measured against.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;
    // Blocks the worker for wait, or until cancel is raised.
    virtual void sleepFor(std::chrono::steady_clock::duration wait, TransferCancel& cancel) = 0;
};

std::shared_ptr<PacingClock> systemPacingClock();

}  // namespace zanbo
