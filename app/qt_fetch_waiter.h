#pragma once

#include <QPointer>
#include <chrono>
#include <vector>

#include "fetch/fetch_waiter.h"

class QEventLoop;

namespace zanbo {

// Waits for a fetch's worker in a nested Qt event loop, so the window keeps working meanwhile.
class QtFetchWaiter final : public FetchWaiter {
public:
    bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override;

    // Every wait, running or to come, gives up at once: no one is left to see what the fetch
    // would bring, and the program should not be held up by a slow server.
    void abandonWaits();

private:
    bool abandoned_ = false;
    // The running waits' loops, innermost last.
    std::vector<QPointer<QEventLoop>> running_;
};

}  // namespace zanbo
