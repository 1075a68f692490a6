#pragma once

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace zanbo {

// libcurl is told not to touch signals, so a write to a connection the server has closed would
// raise SIGPIPE and end the process. Blocked on the writing thread, it stays pending there and
// goes when the thread ends.
inline sigset_t sigpipeOnly() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

inline void blockSigpipeOnThisThread() {
    const sigset_t sigpipe = sigpipeOnly();
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
}

// For a thread that goes on afterwards: a SIGPIPE raised meanwhile is taken before unblocking.
template <typename Work>
void withoutSigpipe(Work work) {
    const sigset_t sigpipe = sigpipeOnly();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    work();
    const timespec noWait{};
    while (sigtimedwait(&sigpipe, nullptr, &noWait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace zanbo
