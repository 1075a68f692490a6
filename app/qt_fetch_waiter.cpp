#include "app/qt_fetch_waiter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace zanbo {
namespace {

// Restarts the idle timer whenever the application delivers an event that is not the wait's own.
class ActivityWatch final : public QObject {
public:
    ActivityWatch(QTimer& idle, QEventLoop& loop) : idle_(idle), loop_(loop) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ActivityWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* receiver, QEvent*) override {
        if (receiver != &idle_ && receiver != &loop_) idle_.start();
        return false;
    }

private:
    QTimer& idle_;
    QEventLoop& loop_;
};

}  // namespace

bool QtFetchWaiter::wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) {
    if (completion.isFinished()) return true;
    if (abandoned_) return false;

    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(idleLimit);
    QObject::connect(&idle, &QTimer::timeout, &loop, &QEventLoop::quit);
    const ActivityWatch activity(idle, loop);
    idle.start();

    // Runs on the worker thread; a queued call is how another thread may stop this loop.
    completion.setWakeCallback(
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    running_.emplace_back(&loop);
    loop.exec();
    running_.pop_back();
    completion.setWakeCallback({});
    return completion.isFinished();
}

void QtFetchWaiter::abandonWaits() {
    abandoned_ = true;
    // Each loop ends once the loops nested inside it have returned to it.
    for (const QPointer<QEventLoop>& loop : running_) {
        if (loop) loop->quit();
    }
}

}  // namespace zanbo
