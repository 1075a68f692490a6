#include "cli/interruptible_waiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace zanbo {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a wait that works.
constexpr auto kNever = std::chrono::milliseconds(120s);

// Runs action on another thread a little later, while the test waits.
std::jthread soon(std::function<void()> action) {
    return std::jthread([action = std::move(action)] {
        std::this_thread::sleep_for(20ms);
        action();
    });
}

TEST(InterruptibleWaiterTest, WakesWhenTheWorkerEnds) {
    InterruptibleWaiter waiter;
    WorkerCompletion completion;
    const std::jthread worker = soon([&completion] { completion.finish(); });
    EXPECT_TRUE(waiter.wait(completion, kNever));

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

TEST(InterruptibleWaiterTest, TicksWhileWaitingWithoutPushingTheIdleLimitBack) {
    InterruptibleWaiter waiter;
    int ticks = 0;
    waiter.setTick([&ticks] { ++ticks; }, 5ms);
    WorkerCompletion never;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.wait(never, 100ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_GE(ticks, 1);

    // Ticking stops once it is cleared.
    waiter.setTick({}, {});
    ticks = 0;
    EXPECT_FALSE(waiter.wait(never, 30ms));
    EXPECT_EQ(ticks, 0);

    // A worker that ends is still seen at once.
    waiter.setTick([&ticks] { ++ticks; }, 60s);
    WorkerCompletion completion;
    const std::jthread worker = soon([&completion] { completion.finish(); });
    EXPECT_TRUE(waiter.wait(completion, kNever));
}

TEST(InterruptibleWaiterTest, InterruptEndsTheWaitUnderWayAndEveryLaterOne) {
    InterruptibleWaiter waiter;
    WorkerCompletion never;
    const std::jthread interrupter = soon([&waiter] { waiter.interrupt(); });
    EXPECT_FALSE(waiter.wait(never, kNever));
    EXPECT_TRUE(waiter.interrupted());

    WorkerCompletion finished;
    finished.finish();
    EXPECT_FALSE(waiter.wait(finished, kNever)) << "an interrupted run fetches nothing more";
}

TEST(InterruptibleWaiterTest, PauseTicksAndEndsAtOnceWhenInterrupted) {
    InterruptibleWaiter waiter;
    const auto begin = std::chrono::steady_clock::now();
    waiter.setTick([] {}, 20ms);
    EXPECT_TRUE(waiter.pause(110ms));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 110ms);

    // Ticks go on through a pause with no end of its own: the third one ends it, however
    // late a loaded machine lets each one come.
    int ticks = 0;
    waiter.setTick(
        [&ticks, &waiter] {
            if (++ticks == 3) waiter.interrupt();
        },
        20ms);
    EXPECT_FALSE(waiter.pause(kNever));
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(waiter.pause(1ms)) << "no pause once interrupted";

    InterruptibleWaiter other;
    const std::jthread interrupter = soon([&other] { other.interrupt(); });
    EXPECT_FALSE(other.pause(kNever));
}

}  // namespace
}  // namespace zanbo
