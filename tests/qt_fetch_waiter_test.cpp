#include "qt_fetch_waiter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace zanbo {
namespace {

using namespace std::chrono_literals;

// A fetch's worker stand-in: a thread that ends the transfer when told to.
class FakeWorker {
public:
    FakeWorker()
        : thread_([this] {
              while (!release_.load()) std::this_thread::sleep_for(1ms);
              completion_.finish();
          }) {}
    ~FakeWorker() {
        release();
        thread_.join();
    }
    void release() { release_ = true; }
    WorkerCompletion& completion() { return completion_; }

private:
    WorkerCompletion completion_;
    std::atomic<bool> release_{false};
    std::thread thread_;
};

TEST(QtFetchWaiterTest, ReturnsAtOnceWhenTheWorkerHasAlreadyEnded) {
    WorkerCompletion completion;
    completion.finish();
    QtFetchWaiter waiter;
    EXPECT_TRUE(waiter.wait(completion, 60s));
}

TEST(QtFetchWaiterTest, DispatchesEventsWhileWaitingAndWakesWhenTheWorkerEnds) {
    FakeWorker worker;
    bool timerRan = false;
    // The worker ends only after the window's event has been handled inside the wait.
    QTimer::singleShot(0, [&] {
        timerRan = true;
        worker.release();
    });
    QtFetchWaiter waiter;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiter.wait(worker.completion(), 60s));
    EXPECT_TRUE(timerRan);
    // Woken by the worker, well before the idle limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST(QtFetchWaiterTest, GivesUpAfterTheIdleLimitWithNoEvents) {
    FakeWorker worker;
    QtFetchWaiter waiter;
    EXPECT_FALSE(waiter.wait(worker.completion(), 200ms));
    // The worker ending after the waiter has gone touches nothing of it.
    worker.release();
    EXPECT_TRUE(worker.completion().waitFor(60s));
    QCoreApplication::processEvents();
}

TEST(QtFetchWaiterTest, WindowEventsKeepItWaitingPastTheIdleLimit) {
    FakeWorker worker;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Worth three idle limits of events before the worker ends.
        if (++ticks == 300) worker.release();
    });
    ticker.start();
    QtFetchWaiter waiter;
    EXPECT_TRUE(waiter.wait(worker.completion(), 2s));
    EXPECT_GE(ticks, 300);
}

TEST(QtFetchWaiterTest, NestedWaitsEachReturnForTheirOwnWorker) {
    FakeWorker outer;
    FakeWorker inner;
    QtFetchWaiter waiter;
    bool innerFinished = false;
    QTimer::singleShot(0, [&] {
        outer.release();  // ends while the inner wait is still running
        QTimer::singleShot(50, [&] { inner.release(); });
        innerFinished = waiter.wait(inner.completion(), 60s);
    });
    EXPECT_TRUE(waiter.wait(outer.completion(), 60s));
    EXPECT_TRUE(innerFinished);
}

}  // namespace
}  // namespace zanbo
