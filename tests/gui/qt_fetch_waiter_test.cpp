#include "app/qt_fetch_waiter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zanbo {
namespace {

using namespace std::chrono_literals;

// A fetch's worker stand-in: a thread that ends the transfer when told to, or after a while of
// its own.
class FakeWorker {
public:
    explicit FakeWorker(std::chrono::milliseconds endsAfter = std::chrono::hours(1))
        : thread_([this, endsAfter] {
              const auto end = std::chrono::steady_clock::now() + endsAfter;
              while (!release_.load() && std::chrono::steady_clock::now() < end) {
                  std::this_thread::sleep_for(1ms);
              }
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

// Counts the events the application delivers while it lives, by kind of receiver.
class EventCounter final : public QObject {
public:
    EventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && qobject_cast<QEventLoop*>(receiver)) ++wakeCalls;
        if (event->type() == QEvent::Timer) ++timerEvents;
        return false;
    }

    int wakeCalls = 0;
    int timerEvents = 0;
};

// With no window event at all, only the worker's own wake call can end the wait early: no
// timer comes round to look.
TEST(QtFetchWaiterTest, TheWorkerEndingWakesTheWaitWithoutAnyPoll) {
    QCoreApplication::processEvents();
    FakeWorker worker(50ms);
    QtFetchWaiter waiter;
    const EventCounter events;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waiter.wait(worker.completion(), 60s));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(events.wakeCalls, 1);
    EXPECT_EQ(events.timerEvents, 0);
    // A bound loose enough for a loaded machine, and far inside the idle limit.
    EXPECT_LT(waited, 20s);
}

TEST(QtFetchWaiterTest, AbandonedWaitsGiveUpAtOnceRunningOrToCome) {
    FakeWorker outer;
    FakeWorker inner;
    QtFetchWaiter waiter;
    std::vector<std::string> steps;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            waiter.abandonWaits();
            steps.push_back("abandoned");
        });
        EXPECT_FALSE(waiter.wait(inner.completion(), 60s));
        steps.push_back("inner returned");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.wait(outer.completion(), 60s));
    steps.push_back("outer returned");
    EXPECT_FALSE(waiter.wait(outer.completion(), 60s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(steps, std::vector<std::string>({"abandoned", "inner returned", "outer returned"}));

    // A worker that has ended still counts as ended.
    WorkerCompletion ended;
    ended.finish();
    EXPECT_TRUE(waiter.wait(ended, 60s));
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

// Events every 10 ms against an idle limit 300 times as long, so that a loaded machine that
// delays some of them still keeps the wait going; the worker ends only once the wait has lasted
// longer than the limit.
TEST(QtFetchWaiterTest, WindowEventsKeepItWaitingPastTheIdleLimit) {
    constexpr auto kIdleLimit = 3s;
    FakeWorker worker;
    QTimer ticker;
    ticker.setInterval(10);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration releasedAfter{};
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        releasedAfter = std::chrono::steady_clock::now() - start;
        if (releasedAfter > kIdleLimit + 1s) worker.release();
    });
    ticker.start();
    QtFetchWaiter waiter;
    EXPECT_TRUE(waiter.wait(worker.completion(), kIdleLimit));
    EXPECT_GT(releasedAfter, kIdleLimit);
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
