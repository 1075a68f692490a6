/*
 * Runs FetchSession against local TestSite servers: how real responses become Text, which
 * addresses are refused without a connection, how cookies travel within a session and across
 * sessions through the cookie file, and how fetches are waited for, queued and cancelled. Each
 * test builds its own site and session, and the fixture writes the test authority's certificate to
 * a temporary CA file that options() names. fetchPage fetches and waits at once, while startFetch
 * returns a PendingFetch that a later wait takes, optionally queued behind another PendingFetch
 * and converted on the worker. Waiting goes through a FetchWaiter: BlockingWaiter, or
 * EventQueueWaiter, which runs posted events during the wait.
 */
#include "fetch/page_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/bound_socket.h"
#include "support/gzip_builder.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::Page;
using test::TestSite;

// Stands in for a window's event queue: events posted from any thread are dispatched by the
// waiting thread, as a window dispatches its messages while a fetch runs.
class EventQueueWaiter final : public FetchWaiter {
public:
    // Pushes and notifies under the mutex that wait() sleeps on, so a waiting thread wakes to
    // dispatch the event.
    void post(std::function<void()> event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    // Sleeps until the completion's wake callback fires or an event arrives, running events in
    // posting order; idleLimit counts afresh after each wake, so it limits quiet time, not the
    // whole wait. Returns true only when the completion woke it, false when idleLimit passed with
    // neither.
    bool wait(WorkerCompletion& completion, std::chrono::milliseconds idleLimit) override {
        // Per wait, since an event may start a nested fetch with a wait of its own.
        auto woken = std::make_shared<bool>(false);
        completion.setWakeCallback([this, woken] {
            std::lock_guard lock(mutex_);
            *woken = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        while (!*woken) {
            // With a predicate, wait_for returns false only when the limit passed and the
            // predicate is still false, so a wake or event arriving at the limit is not lost.
            if (!changed_.wait_for(lock, idleLimit, [&] { return *woken || !events_.empty(); })) {
                break;
            }
            while (!events_.empty()) {
                auto event = std::move(events_.front());
                events_.pop_front();
                // The lock is released while an event runs, so the event can post more events or
                // start a nested fetch whose own wait takes the same mutex.
                lock.unlock();
                event();
                lock.lock();
            }
        }
        const bool finished = *woken;
        lock.unlock();
        // Cleared after the lock is released; the woken flag is shared, so a callback copy still
        // held elsewhere never points at a local of this call.
        completion.setWakeCallback({});
        return finished;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> events_;
};

class PageFetch : public ::testing::Test {
protected:
    PageFetch() { std::ofstream(caFile()) << authority().certificatePem(); }

    static const test::TestCertificateAuthority& authority() {
        static const test::TestCertificateAuthority ca;
        return ca;
    }
    std::filesystem::path caFile() const { return directory_.path() / "ca.pem"; }
    // Inside a zanbo subdirectory that the fixture does not create; the persistence test checks
    // that the file exists once a session has ended.
    std::filesystem::path cookieFile() const { return directory_.path() / "zanbo" / "cookies.txt"; }

    // Defaults apart from the CA bundle, so these tests run with the default time-outs and limits.
    FetchOptions options() const {
        FetchOptions options;
        options.caBundlePath = caFile();
        return options;
    }
    // Waits give up after idleLimit, so that a fetch that never ends fails the test.
    FetchOptions impatientOptions(std::chrono::milliseconds idleLimit) const {
        FetchOptions impatient = options();
        impatient.waitIdleLimit = idleLimit;
        return impatient;
    }

    // A fresh session and waiter for each call; only the text of the result is returned.
    Text fetch(const std::string& address) {
        FetchSession session({}, options());
        BlockingWaiter waiter;
        return session.fetchPage(address, waiter).text;
    }

private:
    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
};

// The decoding rules themselves are response_decoding_test's; these are what a real server
// adds: status codes, chunked bodies and the header values as they arrive.
TEST_F(PageFetch, ResponsesFromTheWire) {
    const std::string utf8 = "<p>\u4E2D\u6587</p>";
    const std::string gbk = "<p>\xD6\xD0\xCE\xC4</p>";
    // The gbk bytes as a gzip member, used below under a lower-case and an upper-case
    // Content-Encoding.
    const std::string gzipped = zanbo::test::gzipMember(gbk);
    const auto header = [](const char* name, const char* value) {
        return std::vector<std::pair<std::string, std::string>>{{name, value}};
    };
    // With GZIP in capitals the body is not inflated, and the expected text is the compressed
    // bytes only up to the first zero byte among them.
    const struct {
        const char* name;
        Page page;
        Text expected;
    } cases[] = {
        {"404 with a body", {.status = 404, .body = "<h1>gone</h1>"}, "<h1>gone</h1>"},
        {"500 with a body", {.status = 500, .body = "oops"}, "oops"},
        {"204 without one", {.status = 204}, ""},
        {"UTF-8 in capitals converted",
         {.headers = header("Content-Type", "text/html; charset=UTF-8"), .body = utf8},
         gbk},
        {"no Content-Type kept", {.body = utf8}, utf8},
        {"gzip inflated", {.headers = header("Content-Encoding", "gzip"), .body = gzipped}, gbk},
        {"GZIP left compressed",
         {.headers = header("Content-Encoding", "GZIP"), .body = gzipped},
         gzipped.substr(0, gzipped.find('\0'))},
        {"chunked", {.body = gbk, .chunked = true}, gbk},
        {"chunked gzip",
         {.headers = header("Content-Encoding", "gzip"), .body = gzipped, .chunked = true},
         gbk},
    };
    TestSite site;
    FetchSession session({}, options());
    BlockingWaiter waiter;
    for (const auto& c : cases) {
        // Re-serves the same path with this case's page, so every case runs in turn on the one
        // session.
        site.serve("/page", c.page);
        EXPECT_EQ(session.fetchPage(site.url("/page"), waiter).text, c.expected) << c.name;
    }
}

TEST_F(PageFetch, NoHttpAddressSendsNothing) {
    TestSite site;
    site.serve("/page.html", Page{.body = "page"});
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(site.port()) + "/page.html";
    // The page's host and path with no scheme, under ftp and gopher, a file address and an empty
    // one; none may open a connection, as the final count checks.
    for (const std::string& address : {hostAndPath, "ftp://" + hostAndPath,
                                       "gopher://" + hostAndPath, "file:///etc/hostname"s, ""s}) {
        EXPECT_EQ(fetch(address), "") << address;
    }
    EXPECT_EQ(site.acceptedConnections(), 0);
}

TEST_F(PageFetch, UnreachablePortGivesEmptyText) {
    const test::ClosedPort closed;
    EXPECT_EQ(fetch(closed.url("/page.html")), "");
}

TEST_F(PageFetch, CookieSetByOneResponseGoesWithTheNext) {
    TestSite site;
    // Set with Path=/, so it applies to /next on the same site.
    site.serve("/login", Page{.headers = {{"Set-Cookie", "sid=abc; Path=/"}}, .body = "in"});
    site.serve("/next", Page{.body = "next"});
    FetchSession session({}, options());
    BlockingWaiter waiter;
    ASSERT_EQ(session.fetchPage(site.url("/login"), waiter).text, "in");
    ASSERT_EQ(session.fetchPage(site.url("/next"), waiter).text, "next");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 2u);
    // The first request goes out with no Cookie header; the second carries sid=abc alone on its
    // Cookie line.
    EXPECT_EQ(heads[0].find("Cookie:"), std::string::npos);
    EXPECT_NE(heads[1].find("\r\nCookie: sid=abc\r\n"), std::string::npos) << heads[1];
}

TEST_F(PageFetch, PersistentCookiesOutliveTheRunSessionCookiesDoNot) {
    TestSite site;
    // session=1 has no Max-Age, while kept=2 lives a day; only kept=2 is expected to reach the
    // next session through the file.
    site.serve("/login", Page{.headers = {{"Set-Cookie", "session=1; Path=/"},
                                          {"Set-Cookie", "kept=2; Path=/; Max-Age=86400"}},
                              .body = "in"});
    site.serve("/next", Page{.body = "next"});
    BlockingWaiter waiter;
    {
        FetchSession firstRun(cookieFile(), options());
        ASSERT_EQ(firstRun.fetchPage(site.url("/login"), waiter).text, "in");
    }
    ASSERT_TRUE(std::filesystem::exists(cookieFile()));
    {
        FetchSession nextRun(cookieFile(), options());
        ASSERT_EQ(nextRun.fetchPage(site.url("/next"), waiter).text, "next");
    }
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 2u);
    // The whole Cookie line is kept=2 alone, so session=1 was not sent by the next run.
    EXPECT_NE(heads[1].find("\r\nCookie: kept=2\r\n"), std::string::npos) << heads[1];
}

TEST_F(PageFetch, DamagedCookieFileIgnored) {
    std::filesystem::create_directories(cookieFile().parent_path());
    // Written as binary so the bytes land unchanged; the session must still give the page and send
    // no Cookie header.
    std::ofstream(cookieFile(), std::ios::binary) << "\x1F\x8B garbage\n\t\t\t\t\t\t\nALL\n";
    TestSite site;
    site.serve("/", Page{.body = "fine"});
    FetchSession session(cookieFile(), options());
    BlockingWaiter waiter;
    EXPECT_EQ(session.fetchPage(site.url("/"), waiter).text, "fine");
    EXPECT_EQ(site.requestHeads().at(0).find("Cookie:"), std::string::npos);
}

TEST_F(PageFetch, EventsDispatchedWhileTheFetchRuns) {
    EventQueueWaiter waiter;
    std::promise<void> dispatched;
    std::future<void> dispatchedSeen = dispatched.get_future();
    TestSite site;
    // The answer waits for an event posted during the fetch: it only comes if the wait
    // dispatches events before the fetch has returned.
    site.serve("/page", [&](const std::string&) {
        // If wait did not run posted events, the promise would stay unset, the handler would give
        // up after 10 s and the page would read event not dispatched.
        waiter.post([&] { dispatched.set_value(); });
        const bool ran = dispatchedSeen.wait_for(10s) == std::future_status::ready;
        return Page{.body = ran ? "after the event" : "event not dispatched"};
    });
    FetchSession session({}, options());
    EXPECT_EQ(session.fetchPage(site.url("/page"), waiter).text, "after the event");
}

TEST_F(PageFetch, FetchNestedInsideAnotherFetchesWait) {
    EventQueueWaiter waiter;
    FetchSession session({}, options());
    Text inner;
    std::promise<void> innerDone;
    std::future<void> innerSeen = innerDone.get_future();
    TestSite site;
    site.serve("/inner", Page{.body = "inner"});
    // The outer answer is held until an event posted by its handler has run a whole second fetch
    // on the same session and waiter, so the inner wait runs inside the outer one's dispatch.
    site.serve("/outer", [&](const std::string&) {
        waiter.post([&] {
            inner = session.fetchPage(site.url("/inner"), waiter).text;
            innerDone.set_value();
        });
        const bool ran = innerSeen.wait_for(10s) == std::future_status::ready;
        return Page{.body = ran ? "outer" : "nested fetch did not run"};
    });
    EXPECT_EQ(session.fetchPage(site.url("/outer"), waiter).text, "outer");
    EXPECT_EQ(inner, "inner");
}

TEST_F(PageFetch, GivesUpAfterTheIdleLimitAndStaysUsable) {
    TestSite site;
    // The 60 s delay is far beyond the 200 ms idle limit, so the first fetch gives the empty text,
    // and the same session must then fetch another page.
    site.serve("/slow", Page{.body = "too late", .delay = 60s});
    site.serve("/quick", Page{.body = "quick"});
    FetchSession session({}, impatientOptions(200ms));
    EventQueueWaiter waiter;
    EXPECT_EQ(session.fetchPage(site.url("/slow"), waiter).text, "");
    EXPECT_EQ(session.fetchPage(site.url("/quick"), waiter).text, "quick");
}

TEST_F(PageFetch, SequentialFetchesShareOneConnection) {
    TestSite plain;
    TestSite secure(authority().issue("127.0.0.1"));
    // Plain and TLS alike, each with a fresh session: ten fetches in a row must all use the one
    // connection the site accepted.
    for (TestSite* site : {&plain, &secure}) {
        site->serve("/chapter", Page{.body = "chapter"});
        FetchSession session({}, options());
        BlockingWaiter waiter;
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(session.fetchPage(site->url("/chapter"), waiter).text, "chapter") << i;
        }
        EXPECT_EQ(site->acceptedConnections(), 1) << site->url();
    }
}

// The trailing space makes the match whole, so a request for /next2 would not count as one for
// /next.
bool anyRequestFor(const TestSite& site, const std::string& path) {
    for (const std::string& head : site.requestHeads()) {
        if (head.starts_with("GET " + path + " ")) return true;
    }
    return false;
}

TEST_F(PageFetch, QueuedFetchGoesOutOnceTheOneBeforeHasEndedOnItsConnection) {
    TestSite site;
    std::atomic<bool> firstAnswered{false};
    site.serve("/first", [&](const std::string&) {
        std::this_thread::sleep_for(100ms);
        firstAnswered = true;
        return Page{.body = "first"};
    });
    site.serve("/second", [&](const std::string&) {
        return Page{.body = firstAnswered ? "second" : "second went out too early"};
    });
    FetchSession session({}, options());
    BlockingWaiter waiter;
    PendingFetch first = session.startFetch(site.url("/first"));
    // Passing &first queues this fetch behind it; /first answers after 100 ms and /second reports
    // whether that had happened, so an early request shows in its body.
    PendingFetch second = session.startFetch(site.url("/second"), &first);
    // Taken in either order.
    EXPECT_EQ(second.wait(waiter).text, "second");
    EXPECT_EQ(first.wait(waiter).text, "first");
    // Both requests went out over the one connection.
    EXPECT_EQ(site.acceptedConnections(), 1);
    // Each page is taken once.
    EXPECT_EQ(first.wait(waiter).text, "");
}

// The worker of the first is gone by the time the second is queued behind it.
TEST_F(PageFetch, FetchQueuedBehindOneWhoseWorkerHasEndedStillGoesOut) {
    TestSite site;
    site.serve("/first", Page{.body = "first"});
    site.serve("/second", Page{.body = "second"});
    FetchSession session({}, impatientOptions(5s));
    BlockingWaiter waiter;
    PendingFetch first = session.startFetch(site.url("/first"));
    // 300 ms for the first fetch to end on its worker before the second is queued behind it.
    std::this_thread::sleep_for(300ms);
    PendingFetch second = session.startFetch(site.url("/second"), &first);
    EXPECT_EQ(second.wait(waiter).text, "second");
    EXPECT_EQ(first.wait(waiter).text, "first");
}

// The first one's caller is told of its end once the next request is out; one that never goes
// out must not keep it waiting.
TEST_F(PageFetch, FetchEndsWhenTheOneQueuedBehindItIsDropped) {
    TestSite site;
    site.serve("/first", Page{.body = "first", .delay = 100ms});
    site.serve("/dropped", Page{.body = "dropped"});
    FetchSession session({}, impatientOptions(5s));
    BlockingWaiter waiter;
    PendingFetch first = session.startFetch(site.url("/first"));
    // The returned PendingFetch is not kept: it is destroyed at the end of this statement, and the
    // first must still end.
    session.startFetch(site.url("/dropped"), &first);
    EXPECT_EQ(first.wait(waiter).text, "first");
    EXPECT_FALSE(anyRequestFor(site, "/dropped"));
}

TEST_F(PageFetch, ConversionRunsOnTheWorkerAndAFailedOneGivesNothing) {
    TestSite site;
    site.serve("/page", Page{.body = "page"});
    FetchSession session({}, options());
    BlockingWaiter waiter;
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id converter;
    // The converter receives the page's text and its result becomes the text; the recorded thread
    // id shows it ran off the caller's thread.
    PendingFetch converted = session.startFetch(site.url("/page"), nullptr, [&](Text page) {
        converter = std::this_thread::get_id();
        return "converted " + page;
    });
    EXPECT_EQ(converted.wait(waiter).text, "converted page");
    EXPECT_NE(converter, caller);
    // A converter that throws gives the empty text rather than an exception from wait.
    PendingFetch failed = session.startFetch(site.url("/page"), nullptr, [](Text) -> Text {
        throw std::runtime_error("cannot convert");
    });
    EXPECT_EQ(failed.wait(waiter).text, "");
}

TEST_F(PageFetch, DroppedFetchesAreCancelledAndTheOneQueuedBehindNeverGoesOut) {
    TestSite site;
    site.serve("/stalled", Page{.body = "too late", .delay = 60s});
    site.serve("/queued", Page{.body = "queued"});
    const auto start = std::chrono::steady_clock::now();
    {
        FetchSession session({}, options());
        PendingFetch stalled = session.startFetch(site.url("/stalled"));
        PendingFetch queued = session.startFetch(site.url("/queued"), &stalled);
    }
    // A guard against waiting for the stalled answer, not a speed check.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(anyRequestFor(site, "/queued"));
}

// A caller that gave up one fetch may be about to stop; the one queued behind it waits to be
// asked for.
TEST_F(PageFetch, FetchQueuedBehindAGivenUpOneGoesOutOnlyWhenWaitedFor) {
    TestSite site;
    site.serve("/slow", Page{.body = "too late", .delay = 60s});
    site.serve("/next", Page{.body = "next"});
    // A 200 ms idle limit against a 60 s delay, so the first wait gives up.
    FetchSession session({}, impatientOptions(200ms));
    BlockingWaiter waiter;
    PendingFetch slow = session.startFetch(site.url("/slow"));
    PendingFetch next = session.startFetch(site.url("/next"), &slow);
    EXPECT_EQ(slow.wait(waiter).text, "");
    // 100 ms for a request that went out on its own to reach the site; none may.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(anyRequestFor(site, "/next"));
    EXPECT_EQ(next.wait(waiter).text, "next");
}

}  // namespace
}  // namespace zanbo
