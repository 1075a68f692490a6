// The real zanbo-cli executable against a site that pushes back: it waits as the site asks,
// waits before each retry pass, keeps --delay between requests, and Ctrl+C ends any wait.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/book_download.h"
#include "support/manual_pacing_clock.h"
#include "support/zanbo_cli_fixture.h"

namespace zanbo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::CliRun;
using test::contains;
using test::Outcome;
using test::Page;
using test::requestsFor;
using test::runCli;
using test::ZanboCliTest;

// Each chapter request the site saw: which chapter, and when.
struct ChapterRequest {
    std::size_t chapter;
    Clock::time_point at;
};

// Written from the site's handlers and read by the test. The mutex guards the list, and requests()
// returns a copy so the test can read it while requests are still arriving.
class ChapterLog {
public:
    void note(std::size_t chapter) {
        std::lock_guard lock(mutex_);
        requests_.push_back({chapter, Clock::now()});
    }
    std::vector<ChapterRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // mutable so that the const requests() can lock it.
    mutable std::mutex mutex_;
    std::vector<ChapterRequest> requests_;
};

// A chapter answer chosen by how often the chapter was asked for so far (1 for the first).
using ChapterAnswer = std::function<std::optional<Page>(std::size_t chapter, int asked)>;

class ZanboCliPacingTest : public ZanboCliTest {
protected:
    // Serves every chapter through answer (its own page where answer gives nothing), noting
    // each request in log.
    void serveChapters(ChapterAnswer answer) {
        for (std::size_t chapter = 0; chapter < book.chapters.size(); ++chapter) {
            const Page page{.headers = {{"Content-Type", "text/html"}},
                            .body = test::chapterPage(book, book.chapters[chapter])};
            // Each chapter gets its own counter, so asked counts that chapter's requests, starting
            // at 1. A new call makes fresh counters.
            auto asked = std::make_shared<int>(0);
            // log is captured as a copy of the shared pointer, so a handler keeps the ChapterLog
            // alive without going through the fixture.
            site.serve(chapterPath(chapter), [=, log = log](const std::string&) {
                log->note(chapter);
                return answer(chapter, ++*asked).value_or(page);
            });
        }
    }

    std::shared_ptr<ChapterLog> log = std::make_shared<ChapterLog>();
};

// A page with a normal status whose only text is a throttle notice. The first test shows the CLI
// counting it as an empty chapter.
Page throttlePage() {
    return Page{.headers = {{"Content-Type", "text/html"}},
                .body = utf8ToGbk("<html><body><p>访问太频繁，请稍后再试。</p></body></html>")};
}

// Chapters 4, 9, 14 and 19 are throttled on their first request. This gives four empty chapters, a
// 2 s wait, and then a retry pass.
TEST_F(ZanboCliPacingTest, ThrottlePageOnEveryFifthChapterIsFetchedAgainAfterTheWait) {
    serveChapters([](std::size_t chapter, int asked) -> std::optional<Page> {
        if (chapter % 5 == 4 && asked == 1) return throttlePage();
        return std::nullopt;
    });

    const Outcome run = runCli(scratch.path(), {indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_TRUE(contains(run.err, "第1次重试前等待 2 秒\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "第1次重试：4章内容为空")) << run.err;
    const std::vector<ChapterRequest> requests = log->requests();
    // 20 first-pass requests plus the four retried ones.
    ASSERT_EQ(requests.size(), book.chapters.size() + 4);
    // The first pass in row order, then the four throttled chapters after the wait.
    for (std::size_t i = 0; i < book.chapters.size(); ++i) EXPECT_EQ(requests[i].chapter, i);
    const std::size_t firstRetry = book.chapters.size();
    // The retry order is i = 0..3, giving chapters 4, 9, 14 and 19.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(requests[firstRetry + i].chapter, 5 * i + 4);
    EXPECT_GE(requests[firstRetry].at - requests[firstRetry - 1].at, 2s);
}

// Chapter 3's Retry-After of 1 s holds chapter 4 back. The last chapter's Retry-After of 4 s
// lengthens the first retry pass's wait from 2 s to 4 s.
TEST_F(ZanboCliPacingTest, RetryAfterHoldsTheNextChapterAndTheRetryPassWaitsAtLeastAsLong) {
    const std::size_t last = book.chapters.size() - 1;
    serveChapters([last](std::size_t chapter, int asked) -> std::optional<Page> {
        if (asked > 1) return std::nullopt;
        if (chapter == 3) return Page{.status = 429, .headers = {{"Retry-After", "1"}}};
        if (chapter == last) return Page{.status = 503, .headers = {{"Retry-After", "4"}}};
        return std::nullopt;
    });

    const Outcome run = runCli(scratch.path(), {indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(bookFile()), test::expectedBookFile(book));
    EXPECT_TRUE(contains(run.err, "站点要求等待 1 秒\n")) << run.err;
    // The site's 4 s outlast the pass's own 2 s.
    EXPECT_TRUE(contains(run.err, "第1次重试前等待 4 秒\n")) << run.err;
    const std::vector<ChapterRequest> requests = log->requests();
    ASSERT_EQ(requests.size(), book.chapters.size() + 2);
    EXPECT_EQ(requests[4].chapter, 4u);
    EXPECT_GE(requests[4].at - requests[3].at, 1s);
    // The first pass made last + 1 requests, so index last + 1 is the first retried chapter, which
    // is 3.
    EXPECT_EQ(requests[last + 1].chapter, 3u);
    EXPECT_GE(requests[last + 1].at - requests[last].at, 4s);
}

TEST_F(ZanboCliPacingTest, TerminalLineCountsTheWaitDown) {
    serveChapters([](std::size_t chapter, int asked) -> std::optional<Page> {
        if (chapter == 2 && asked == 1)
            return Page{.status = 429, .headers = {{"Retry-After", "2"}}};
        return std::nullopt;
    });
    // The countdown must print the hold at both 2 seconds and 1 second.
    const Outcome run = CliRun(scratch.path(), {indexUrl()}, 100).finish();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "站点要求等待 2 秒")) << run.err;
    EXPECT_TRUE(contains(run.err, "站点要求等待 1 秒")) << run.err;
    EXPECT_TRUE(contains(run.err, "第1次重试前等待 2 秒")) << run.err;
}

TEST_F(ZanboCliPacingTest, InterruptDuringAHoldStopsAtOnce) {
    serveChapters([](std::size_t chapter, int) -> std::optional<Page> {
        // Chapter 2 asks for an hour's wait on every request. The interrupt has to end that hold
        // at once, before chapter 3 is ever asked for.
        if (chapter == 2) return Page{.status = 429, .headers = {{"Retry-After", "3600"}}};
        return std::nullopt;
    });
    CliRun cli(scratch.path(), {indexUrl()});
    const auto deadline = Clock::now() + 60s;
    while (requestsFor(site, chapterPath(2)) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(requestsFor(site, chapterPath(2)), 1);
    // Let the worker settle into its hold.
    std::this_thread::sleep_for(300ms);
    const auto interrupted = Clock::now();
    cli.signal(SIGINT);
    const Outcome run = cli.finish();

    EXPECT_EQ(run.status, 130) << run.err;
    // Within a second on an idle machine; the margin is for sanitizers on busy cores.
    EXPECT_LT(Clock::now() - interrupted, 5s);
    EXPECT_EQ(writtenFiles(), std::vector<fs::path>{});
    EXPECT_EQ(requestsFor(site, chapterPath(3)), 0);
}

// With --delay 0.05, each chapter request must come at least 50 ms after the one before it.
TEST_F(ZanboCliPacingTest, DelayKeptBetweenRequestsAtTheSite) {
    serveChapters([](std::size_t, int) { return std::nullopt; });

    const Outcome run = runCli(scratch.path(), {"--delay", "0.05", indexUrl()});

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<ChapterRequest> requests = log->requests();
    ASSERT_EQ(requests.size(), book.chapters.size());
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_GE(requests[i].at - requests[i - 1].at, 50ms) << i;
    }
}

// The download itself, in this process, with a clock that moves only when it waits: each retry
// pass's wait is exact and takes no real time.
TEST_F(ZanboCliPacingTest, RetryPassWaitsDoubleToTheCapAndOutlastTheSitesHold) {
    struct Row {
        const char* name;
        Page answer;  // of the last chapter, every time
        int retries;
        std::vector<std::chrono::seconds> waits;
    };
    // There is one wait per retry pass. Without Retry-After, the wait doubles from 2 s and is
    // capped at 60 s, since 64 s would exceed the cap. A hold of 45 s beats 2–32 s, but the 60 s
    // cap wins at pass 6. A hold of 3600 s is cut to 60 s.
    const Row rows[] = {
        {"no Retry-After: passes 1 to 6 double, 7 stays at the cap",
         Page{.status = 404},
         7,
         {2s, 4s, 8s, 16s, 32s, 60s, 60s}},
        {"Retry-After: 45 outlasts the first five passes",
         Page{.status = 503, .headers = {{"Retry-After", "45"}}},
         6,
         {45s, 45s, 45s, 45s, 45s, 60s}},
        {"Retry-After: 3600 is held at the cap",
         Page{.status = 429, .headers = {{"Retry-After", "3600"}}},
         2,
         {60s, 60s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        serveChapters([&row, last = book.chapters.size() - 1](std::size_t chapter,
                                                              int) -> std::optional<Page> {
            if (chapter == last) return row.answer;
            return std::nullopt;
        });
        auto clock = std::make_shared<test::ManualPacingClock>();
        std::vector<Clock::duration> waits;
        CliOptions options{.bookUrl = indexUrl(),
                           .outputDirectory = scratch.path(),
                           .retries = row.retries,
                           .quiet = true};
        std::ostringstream messages;
        InterruptibleWaiter waiter;
        ExitStatus status;
        {
            FetchSession fetcher(fs::path(), {.pacingClock = clock});
            status = downloadBook(options, fetcher, waiter,
                                  {.messages = messages,
                                   .progressStyle = ProgressDisplay::Style::Silent,
                                   .columns = [] { return std::size_t{80}; }},
                                  [&](Clock::duration wait) {
                                      waits.push_back(wait);
                                      clock->advance(wait);
                                      return true;
                                  });
        }

        EXPECT_EQ(status, SomeChaptersEmpty) << messages.str();
        EXPECT_EQ(waits, std::vector<Clock::duration>(row.waits.begin(), row.waits.end()));
        // The session itself never had to hold a request: each pass's wait outlasted the hold.
        EXPECT_EQ(clock->sleeps(), std::vector<Clock::duration>{});
    }
}

// Passes 1 to 5 wait 2 s doubled per pass. Every later pass, even pass 2^40, waits exactly 60 s. A
// 59 s hold from the site sets the minimum: 59 s for passes 1 to 5 and 60 s after.
TEST(RetryPassWaitTest, DoublesFromTwoSecondsToTheCapAndNeverUndercutsTheSite) {
    const std::vector<std::pair<long long, Clock::duration>> passes = {
        {1, 2s},  {2, 4s},  {3, 8s},   {4, 16s},        {5, 32s},
        {6, 60s}, {7, 60s}, {63, 60s}, {1LL << 40, 60s}};
    for (const auto& [pass, wait] : passes) {
        EXPECT_EQ(retryPassWait(pass, 0s), wait) << pass;
        EXPECT_EQ(retryPassWait(pass, 59s), std::max<Clock::duration>(wait, 59s)) << pass;
    }
}

TEST_F(ZanboCliPacingTest, DelayMustBeANumberOfSecondsAndHelpSaysSo) {
    // A negative number, text, nan, inf and an oversized value must each exit 2 and point to
    // --help.
    for (const char* bad : {"-1", "abc", "nan", "inf", "1e9"}) {
        const Outcome run = runCli(scratch.path(), {"--delay", bad, indexUrl()});
        EXPECT_EQ(run.status, 2) << bad << "\n" << run.err;
        EXPECT_TRUE(contains(run.err, "zanbo-cli --help")) << run.err;
    }
    const Outcome help = runCli(scratch.path(), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(contains(help.out, "--delay SECONDS")) << help.out;
    EXPECT_TRUE(contains(help.out, "Retry-After")) << help.out;
    // No run, including --help, made a single request, so bad options stop everything before any
    // fetch.
    EXPECT_EQ(site.requestHeads().size(), 0u);
}

}  // namespace
}  // namespace zanbo
