// A site that pushes back: a 429 or 503 with Retry-After holds the session's next request to
// that site, within a cap, and the hold neither blocks the caller nor outlives a cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fetch/page_fetch.h"
#include "http/http_date.h"
#include "support/manual_pacing_clock.h"
#include "support/outcome_printing.h"
#include "support/scoped_environment.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ManualPacingClock;
using test::Page;
using test::TestSite;

constexpr auto HttpStatus = FetchOutcome::Kind::HttpStatus;

// What the site saw: each request's path and when it came, on the clock the test reads.
class RequestLog {
public:
    explicit RequestLog(std::function<Clock::time_point()> now) : now_(std::move(now)) {}

    void note(const std::string& path) {
        std::lock_guard lock(mutex_);
        requests_.push_back({path, now_()});
    }
    struct Request {
        std::string path;
        Clock::time_point at;
    };
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

// Serves path with page, noting each request in log.
void serveLogged(TestSite& site, const std::string& path, Page page,
                 std::shared_ptr<RequestLog> log) {
    site.serve(path, [path, page, log](const std::string&) {
        log->note(path);
        return page;
    });
}

std::vector<std::string> paths(const std::vector<RequestLog::Request>& requests) {
    std::vector<std::string> seen;
    for (const auto& request : requests) seen.push_back(request.path);
    return seen;
}

Page throttled(int status, std::vector<std::pair<std::string, std::string>> headers) {
    return Page{.status = status, .headers = std::move(headers), .body = "slow down"};
}

struct PushBackRow {
    const char* name;
    // The site's answer to the first request.
    Page answer;
    // How the first fetch ends.
    FetchOutcome outcome;
    // When the next request reaches the site, after the first, on the session's clock.
    Clock::duration nextAfter;
};

class RequestPacingTest : public ::testing::Test {
private:
    test::WithoutProxies withoutProxies_;
};

TEST_F(RequestPacingTest, RetryAfterHoldsTheNextRequestToTheSite) {
    const std::string inTwoSeconds = formatHttpDate(ManualPacingClock::kWallStart + 2s);
    const std::string aSecondAgo = formatHttpDate(ManualPacingClock::kWallStart - 1s);
    const PushBackRow rows[] = {
        {"429 with Retry-After: 1",
         throttled(429, {{"Retry-After", "1"}}),
         {HttpStatus, 429, 1s},
         1s},
        {"503 with an HTTP date 2 s ahead",
         throttled(503, {{"Retry-After", inTwoSeconds}}),
         {HttpStatus, 503, 2s},
         2s},
        {"429 with Retry-After: 3600 is held a minute at most",
         throttled(429, {{"Retry-After", "3600"}}),
         {HttpStatus, 429, 3600s},
         60s},
        {"429 with a Retry-After that does not parse",
         throttled(429, {{"Retry-After", "soon, please"}}),
         {HttpStatus, 429},
         0s},
        {"429 with a date already past",
         throttled(429, {{"Retry-After", aSecondAgo}}),
         {HttpStatus, 429},
         0s},
        {"503 without Retry-After", throttled(503, {}), {HttpStatus, 503}, 0s},
        {"200 with Retry-After is no push back",
         Page{.headers = {{"Retry-After", "30"}}, .body = "fine"},
         {},
         0s},
    };
    for (const PushBackRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto clock = std::make_shared<ManualPacingClock>();
        auto log =
            std::make_shared<RequestLog>([clock] { return Clock::time_point{} + clock->passed(); });
        TestSite site;
        serveLogged(site, "/first", row.answer, log);
        serveLogged(site, "/next", Page{.body = "next"}, log);
        FetchSession session({}, {.waitIdleLimit = 10s, .pacingClock = clock});
        BlockingWaiter waiter;

        PendingFetch first = session.startFetch(site.url("/first"));
        PendingFetch next = session.startFetch(site.url("/next"), &first);
        const FetchedPage firstPage = first.wait(waiter);
        EXPECT_EQ(firstPage.outcome, row.outcome);
        // An error answer still gives its body, as any response does.
        EXPECT_EQ(firstPage.text, row.answer.body);
        EXPECT_EQ(next.wait(waiter).text, "next");

        const std::vector<RequestLog::Request> requests = log->requests();
        ASSERT_EQ(paths(requests), (std::vector<std::string>{"/first", "/next"}));
        EXPECT_EQ(requests[1].at - requests[0].at, row.nextAfter);
    }
}

// On the system's clock: the wait is real, the page before the hold reaches its caller at once,
// and every fetch to the site waits, queued or not, while another site does not.
TEST_F(RequestPacingTest, HoldIsRealTimeOnTheWorkerAndOnlyForThatSite) {
    auto log = std::make_shared<RequestLog>([] { return Clock::now(); });
    TestSite site;
    serveLogged(site, "/first", throttled(429, {{"Retry-After", "1"}}), log);
    serveLogged(site, "/queued", Page{.body = "queued"}, log);
    serveLogged(site, "/alone", Page{.body = "alone"}, log);
    FetchSession session({}, {.waitIdleLimit = 10s});
    BlockingWaiter waiter;

    PendingFetch first = session.startFetch(site.url("/first"));
    PendingFetch queued = session.startFetch(site.url("/queued"), &first);
    const FetchedPage firstPage = first.wait(waiter);
    const Clock::time_point firstTaken = Clock::now();
    EXPECT_EQ(firstPage.outcome, (FetchOutcome{HttpStatus, 429, 1s}));
    // Another host name for the same server is another site: not held.
    const std::string otherSite = "http://localhost:" + std::to_string(site.port()) + "/alone";
    EXPECT_EQ(session.fetchPage(otherSite, waiter).text, "alone");
    EXPECT_LT(Clock::now() - firstTaken, 500ms);
    EXPECT_GT(session.siteHoldLeft(), 0s);
    EXPECT_LE(session.siteHoldLeft(), 1s);
    PendingFetch alone = session.startFetch(site.url("/alone"));
    EXPECT_EQ(queued.wait(waiter).text, "queued");
    EXPECT_EQ(alone.wait(waiter).text, "alone");

    const std::vector<RequestLog::Request> requests = log->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/first");
    EXPECT_EQ(requests[1].path, "/alone");
    for (std::size_t held = 2; held < requests.size(); ++held) {
        EXPECT_GE(requests[held].at - requests[0].at, 1s) << requests[held].path;
    }
}

// The hold is no silence: a wait whose idle limit is shorter than the hold still sees the page.
TEST_F(RequestPacingTest, HoldDoesNotCountTowardsTheIdleLimit) {
    TestSite site;
    site.serve("/first", throttled(503, {{"Retry-After", "2"}}));
    site.serve("/next", Page{.body = "next"});
    FetchSession session({}, {.waitIdleLimit = 700ms});
    BlockingWaiter waiter;
    EXPECT_EQ(session.fetchPage(site.url("/first"), waiter).outcome,
              (FetchOutcome{HttpStatus, 503, 2s}));
    const FetchedPage next = session.fetchPage(site.url("/next"), waiter);
    EXPECT_EQ(next.outcome, FetchOutcome{});
    EXPECT_EQ(next.text, "next");
}

// A fetch given up during a hold (the window closed, Ctrl+C) ends at once and sends nothing.
TEST_F(RequestPacingTest, FetchGivenUpDuringAHoldEndsAtOnceAndSendsNothing) {
    auto log = std::make_shared<RequestLog>([] { return Clock::now(); });
    TestSite site;
    serveLogged(site, "/first", throttled(429, {{"Retry-After", "3600"}}), log);
    serveLogged(site, "/next", Page{.body = "next"}, log);
    const Clock::time_point begin = Clock::now();
    {
        FetchSession session({}, {.waitIdleLimit = 10s});
        BlockingWaiter waiter;
        PendingFetch first = session.startFetch(site.url("/first"));
        PendingFetch next = session.startFetch(site.url("/next"), &first);
        EXPECT_EQ(first.wait(waiter).outcome, (FetchOutcome{HttpStatus, 429, 3600s}));
        std::this_thread::sleep_for(200ms);
        // Dropped: cancelled, and the session's end joins its worker.
    }
    EXPECT_LT(Clock::now() - begin, 1500ms);
    EXPECT_EQ(paths(log->requests()), std::vector<std::string>{"/first"});
}

// --delay: at least the gap between the end of one response and the next request.
TEST_F(RequestPacingTest, RequestGapKeptBetweenResponseAndNextRequest) {
    auto log = std::make_shared<RequestLog>([] { return Clock::now(); });
    TestSite site;
    serveLogged(site, "/page", Page{.body = "page"}, log);
    FetchSession session({}, {.requestGap = 50ms});
    BlockingWaiter waiter;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(session.fetchPage(site.url("/page"), waiter).text, "page");
    const std::vector<RequestLog::Request> requests = log->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].at - requests[i - 1].at, 50ms) << i;
    }
}

}  // namespace
}  // namespace zanbo
