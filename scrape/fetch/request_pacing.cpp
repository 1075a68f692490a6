/*
 * Decides when each request of a session may go out and records when the waits happen. Every
 * response goes through noteResponse, which stamps the time of the last response and, for a 429 or
 * 503 with a usable Retry-After, holds that response's host. A worker calls waitBeforeRequest
 * before each request, and it sleeps until both the general gap and its site's hold are over. All
 * shared state sits under one mutex, and all time comes from the injected PacingClock. HoldRecord
 * lets another thread see whether a worker is holding back or when it last stopped.
 */
#include "fetch/request_pacing.h"

#include <algorithm>

#include "fetch/curl_handles.h"
#include "http/retry_after.h"
#include "text/ascii.h"

namespace zanbo {
namespace {

class SystemPacingClock final : public PacingClock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::now();
    }
    // Sleeping on the cancel, not the thread, lets raise() end the wait at once.
    void sleepFor(std::chrono::steady_clock::duration wait, TransferCancel& cancel) override {
        cancel.waitFor(wait);
    }
};

// The site a hold applies to: the host, in lower case; the whole address when it has none.
std::string siteOf(const std::string& url) {
    const CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        // An address that does not parse, or has no host, is its own site, so a hold on it still
        // applies to that exact address.
        return url;
    }
    char* rawHost = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK) return url;
    const CurlString host(rawHost);
    return lowered(host.get());
}

bool asksToComeBack(long status) {
    return status == 429 || status == 503;
}

}  // namespace

std::shared_ptr<PacingClock> systemPacingClock() {
    return std::make_shared<SystemPacingClock>();
}

// A negative gap counts as no gap, and a null clock falls back to the real clocks.
RequestPacing::RequestPacing(Clock::duration gap, std::shared_ptr<PacingClock> clock)
    : gap_(std::max(gap, Clock::duration::zero())),
      clock_(clock ? std::move(clock) : systemPacingClock()) {}

bool RequestPacing::waitBeforeRequest(const std::string& url, TransferCancel& cancel,
                                      HoldRecord& record, const std::function<void()>& holdStarts) {
    {
        // Most sessions never wait: no site has asked, and there is no gap.
        std::lock_guard lock(mutex_);
        if (heldUntil_.empty() && (gap_ == Clock::duration::zero() || !lastResponseEnd_)) {
            return !cancel.raised();
        }
    }
    // The host is parsed outside the lock, and only on the slow path.
    const std::string site = siteOf(url);
    bool holding = false;
    // Again after each wait: another worker's answer may have lengthened it meanwhile.
    for (Clock::duration wait = waitLeft(site); wait > Clock::duration::zero();
         wait = waitLeft(site)) {
        if (cancel.raised()) break;
        // Only the first pass of the loop starts the record and calls holdStarts, so a wait that
        // another worker's answer lengthens still counts as one hold.
        if (!holding) {
            record.start();
            if (holdStarts) holdStarts();
            holding = true;
        }
        clock_->sleepFor(wait, cancel);
    }
    if (holding) record.end();
    return !cancel.raised();
}

std::optional<std::chrono::seconds> RequestPacing::noteResponse(const std::string& url, long status,
                                                                const ResponseHeaders& headers) {
    const Clock::time_point ended = clock_->now();
    std::optional<std::chrono::seconds> asked;
    if (asksToComeBack(status)) {
        if (const std::optional<std::string> value = headers.find("Retry-After")) {
            // An HTTP-date Retry-After is measured against wall time, floored to whole seconds
            // like the header itself.
            const auto wallNow = std::chrono::floor<std::chrono::seconds>(clock_->wallNow());
            asked = parseRetryAfter(*value, wallNow);
        }
        // A Retry-After already past, or zero, asks for no hold.
        if (asked && *asked <= std::chrono::seconds(0)) asked.reset();
    }
    const std::string site = asked ? siteOf(url) : std::string();
    std::lock_guard lock(mutex_);
    // Every response restarts the general gap, whatever its status.
    lastResponseEnd_ = ended;
    if (asked) {
        const Clock::time_point until = ended + std::min(*asked, kLongestHold);
        // A new entry starts at the clock's epoch, so the max takes the new time; an existing
        // longer hold is never shortened.
        Clock::time_point& held = heldUntil_[site];
        held = std::max(held, until);
    }
    // Holds that are over go, so the quick way out above stays open.
    std::erase_if(heldUntil_, [ended](const auto& hold) { return hold.second <= ended; });
    return asked;
}

RequestPacing::Clock::duration RequestPacing::siteHoldLeft() const {
    const Clock::time_point now = clock_->now();
    std::lock_guard lock(mutex_);
    Clock::duration longest = Clock::duration::zero();
    // A hold already past gives a negative remainder, which the zero start outweighs.
    for (const auto& [site, until] : heldUntil_) longest = std::max(longest, until - now);
    return longest;
}

RequestPacing::Clock::duration RequestPacing::waitLeft(const std::string& site) const {
    const Clock::time_point now = clock_->now();
    std::lock_guard lock(mutex_);
    Clock::time_point until = now;
    // Example: with a gap of 2 s, the last response at 10 s, a hold until 15 s and now at 11 s,
    // until becomes max(12 s, 15 s) and the wait is 4 s.
    if (gap_ > Clock::duration::zero() && lastResponseEnd_) until = *lastResponseEnd_ + gap_;
    if (const auto hold = heldUntil_.find(site); hold != heldUntil_.end()) {
        until = std::max(until, hold->second);
    }
    return std::max(until - now, Clock::duration::zero());
}

void HoldRecord::start() {
    // The maximum time marks a hold under way, which lastEnd reports as Clock::time_point::max().
    endedAt_ = Clock::time_point::max().time_since_epoch().count();
}

void HoldRecord::end() {
    endedAt_ = Clock::now().time_since_epoch().count();
}

std::optional<HoldRecord::Clock::time_point> HoldRecord::lastEnd() const {
    const Clock::rep ended = endedAt_;
    // kNever is the start value, so no hold has yet ended or begun.
    if (ended == kNever) return std::nullopt;
    return Clock::time_point(Clock::duration(ended));
}

}  // namespace zanbo
