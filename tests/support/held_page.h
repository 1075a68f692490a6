/*
 * Holds a served page back until the test lets it go. The responder marks the page asked, wakes
 * waitUntilAsked, then blocks on the same condition variable until release. The destructor
 * releases, so a blocked responder is let go. Each responder captures this, so the HeldPage must
 * outlive them all.
 */
#pragma once

#include <condition_variable>
#include <mutex>

#include "support/test_site.h"
#include "support/zanbo_cli_fixture.h"

namespace zanbo::test {

// A chapter page held back until released, telling when it is asked for.
class HeldPage {
public:
    Responder responder(Page page) {
        return [this, page](const std::string&) {
            std::unique_lock lock(mutex_);
            asked_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return page;
        };
    }
    bool waitUntilAsked() {
        std::unique_lock lock(mutex_);
        // False if the page is not asked for within kRunLimit.
        return changed_.wait_for(lock, kRunLimit, [this] { return asked_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    ~HeldPage() { release(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
};

}  // namespace zanbo::test
