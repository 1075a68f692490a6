/*
 * Tests StopSignalWatch, which passes each SIGTERM or SIGINT sent to the process to a callback on
 * the watch's own thread and keeps the first signal in received(). Because the callback runs on
 * another thread, the test counts calls in atomics and polls for them with eventually. A watch
 * destroyed without any signal must never call back.
 */
#include "cli/stop_signal_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace zanbo {
namespace {

using namespace std::chrono_literals;

// Polls every millisecond for up to 60 s, so a slow machine gets time but a broken watch fails
// instead of hanging.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(StopSignalWatchTest, TakesEachSignalOnItsThreadAndKeepsTheFirst) {
    std::atomic<int> calls{0};
    std::atomic<int> last{0};
    const StopSignalWatch watch([&](int signal) {
        last = signal;
        ++calls;
    });
    EXPECT_EQ(watch.received(), 0);

    // Sent to the process: only the watch, which does not block them, can take them.
    kill(getpid(), SIGTERM);
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    EXPECT_EQ(last, SIGTERM);
    kill(getpid(), SIGINT);
    ASSERT_TRUE(eventually([&] { return calls == 2; }));
    EXPECT_EQ(last, SIGINT);
    // The later SIGINT updates last but not received(), which keeps the first signal.
    EXPECT_EQ(watch.received(), SIGTERM);
}

TEST(StopSignalWatchTest, EndsWithoutASignal) {
    std::atomic<int> calls{0};
    {
        // The watch is built and destroyed in its own scope, and destroying it must end its thread
        // without calling back.
        const StopSignalWatch watch([&](int) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace zanbo
