#include "interruptible_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zanbo {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a wait that works.
constexpr auto kNever = std::chrono::milliseconds(120s);

TEST(InterruptibleWaiterTest, WakesWhenTheWorkerEnds) {
    InterruptibleWaiter waiter;
    WorkerCompletion completion;
    std::thread worker([&completion] {
        std::this_thread::sleep_for(20ms);
        completion.finish();
    });
    EXPECT_TRUE(waiter.wait(completion, kNever));
    worker.join();

    WorkerCompletion finished;
    finished.finish();
    EXPECT_TRUE(waiter.wait(finished, kNever));
}

TEST(InterruptibleWaiterTest, GivesUpAfterTheIdleLimit) {
    InterruptibleWaiter waiter;
    WorkerCompletion never;
    EXPECT_FALSE(waiter.wait(never, 10ms));
    EXPECT_FALSE(waiter.interrupted());
}

TEST(InterruptibleWaiterTest, InterruptEndsTheWaitUnderWayAndEveryLaterOne) {
    InterruptibleWaiter waiter;
    WorkerCompletion never;
    std::thread interrupter([&waiter] {
        std::this_thread::sleep_for(20ms);
        waiter.interrupt();
    });
    EXPECT_FALSE(waiter.wait(never, kNever));
    interrupter.join();
    EXPECT_TRUE(waiter.interrupted());

    WorkerCompletion finished;
    finished.finish();
    EXPECT_FALSE(waiter.wait(finished, kNever)) << "an interrupted run fetches nothing more";
}

}  // namespace
}  // namespace zanbo
