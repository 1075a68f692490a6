#include "cli/stop_signal_watch.h"

#include <pthread.h>

namespace zanbo {

StopSignalWatch::StopSignalWatch(std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    thread_ = std::thread([this] { watch(); });
}

StopSignalWatch::~StopSignalWatch() {
    stopping_ = true;
    // Aimed at the watching thread alone, where it is taken by sigwait like any other.
    pthread_kill(thread_.native_handle(), SIGINT);
    thread_.join();
}

void StopSignalWatch::watch() {
    for (;;) {
        int signal = 0;
        if (sigwait(&signals_, &signal) != 0) continue;
        if (stopping_) return;
        int none = 0;
        received_.compare_exchange_strong(none, signal);
        onSignal_(signal);
    }
}

}  // namespace zanbo
