#pragma once

#include <chrono>

#include "fetch_wait.h"

namespace zanbo {

// Waits for a fetch's worker in a nested Qt event loop, so the window keeps working meanwhile.
class QtFetchWaiter final : public FetchWaiter {
public:
    bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override;
};

}  // namespace zanbo
