#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fetch/pacing_clock.h"
#include "fetch/transfer_cancel.h"
#include "http/response_headers.h"

namespace zanbo {

// When a fetch's worker last held its request back, in real time, so that its waiter does not
// count the hold as silence. Written by the worker, read by the waiting thread.
class HoldRecord {
public:
    using Clock = std::chrono::steady_clock;

    void start();
    void end();
    // When the last hold ended: Clock::time_point::max() while one runs, nothing before any.
    std::optional<Clock::time_point> lastEnd() const;

private:
    static constexpr Clock::rep kNever = Clock::time_point::min().time_since_epoch().count();
    std::atomic<Clock::rep> endedAt_{kNever};
};

// When the session's requests may go out: after a site's 429 or 503 with Retry-After, its next
// request waits until then (within kLongestHold), and any request waits out the least gap
// after the last response. Shared by every worker of a session.
class RequestPacing {
public:
    using Clock = std::chrono::steady_clock;

    RequestPacing(Clock::duration gap, std::shared_ptr<PacingClock> clock);

    // Worker, before a request to url: waits as long as the pacing asks, calling holdStarts
    // first when it does wait, and notes the wait in record. False when cancel was raised, and
    // nothing may go out.
    bool waitBeforeRequest(const std::string& url, TransferCancel& cancel, HoldRecord& record,
                           const std::function<void()>& holdStarts);

    // Worker, once a response to url has ended: the wait the answer asked for, if any, which
    // holds that site from now on.
    std::optional<std::chrono::seconds> noteResponse(const std::string& url, long status,
                                                     const ResponseHeaders& headers);

    // How much longer the longest hold that a site asked for lasts; zero when none does.
    Clock::duration siteHoldLeft() const;

private:
    Clock::duration waitLeft(const std::string& site) const;

    const Clock::duration gap_;
    const std::shared_ptr<PacingClock> clock_;
    mutable std::mutex mutex_;
    std::optional<Clock::time_point> lastResponseEnd_;
    // By host; an entry past its time is simply over.
    std::map<std::string, Clock::time_point> heldUntil_;
};

}  // namespace zanbo
