// A site that says stop three chapters in a row is asked nothing more in the run; other sites
// go on, and anything but a refusal ends the row.
#include "shelf/site_pushback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/book_workflow_fixture.h"
#include "support/bound_socket.h"
#include "workflow/chapter_outcome.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using Kind = ChapterOutcome::Kind;

// A default outcome is a chapter with text, which is an answer from the site and never a refusal.
const ChapterOutcome kText{};
// A 429 status carrying a hold of five seconds, as a fetch reports it.
const ChapterOutcome kTooMany{Kind::FetchFailed, {FetchOutcome::Kind::HttpStatus, 429, 5s}};
const ChapterOutcome kUnavailable{Kind::FetchFailed, {FetchOutcome::Kind::HttpStatus, 503}};
// A chapter page with no chapter text, which is how the site's throttle page comes out.
const ChapterOutcome kThrottlePage{Kind::NoChapterText};
const ChapterOutcome kRefused{Kind::FetchFailed, {FetchOutcome::Kind::CouldNotConnect}};
const ChapterOutcome kNotFound{Kind::FetchFailed, {FetchOutcome::Kind::HttpStatus, 404}};
const ChapterOutcome kTimedOut{Kind::FetchFailed, {FetchOutcome::Kind::TimedOut}};
const ChapterOutcome kPlaceholder{Kind::Placeholder};

// Only a 429, a 503, a throttle page or a refused connection is expected to count as a refusal.
// Other HTTP failures, timeouts, TLS and certificate failures, cancellations, texts and
// placeholders do not.
TEST(SitePushback, WhatCountsAsARefusal) {
    const struct {
        const char* name;
        ChapterOutcome outcome;
        bool refusal;
    } cases[] = {
        {"429", kTooMany, true},
        {"503", kUnavailable, true},
        {"throttle page", kThrottlePage, true},
        {"connection refused", kRefused, true},
        {"text", kText, false},
        {"placeholder", kPlaceholder, false},
        {"404", kNotFound, false},
        {"500", {Kind::FetchFailed, {FetchOutcome::Kind::HttpStatus, 500}}, false},
        {"timed out", kTimedOut, false},
        {"certificate", {Kind::FetchFailed, {FetchOutcome::Kind::TlsRefused}}, false},
        {"cancelled", {Kind::FetchFailed, {FetchOutcome::Kind::Cancelled}}, false},
    };
    for (const auto& row : cases) EXPECT_EQ(isSiteRefusal(row.outcome), row.refusal) << row.name;
}

// The site is the lowercased host alone. The scheme, user info, port and path are dropped, as are
// the brackets of an IPv6 literal and a trailing dot. Input that does not parse is expected to
// come back as it is.
TEST(SitePushback, SiteIsTheHostInLowerCase) {
    const struct {
        const char* address;
        const char* site;
    } cases[] = {
        {"http://www.Example.com/book/1/", "www.example.com"},
        {"https://user:pw@www.example.com:8443/book/1/2.html", "www.example.com"},
        {"http://[::1]:8080/a", "::1"},
        {"http://example.com./a", "example.com"},
        {"not an address", "not an address"},
    };
    for (const auto& row : cases) EXPECT_EQ(siteOfAddress(row.address), row.site) << row.address;
}

struct Chapter {
    const char* address;
    ChapterOutcome outcome;
};

// Each row notes its chapters in order, and stoppingChapter is the index of the first note that
// returned true. In "each site stops on its own", b refuses at 1, 2 and 3 and stops at 3. a
// refuses at 0, 4 and 5, so it stops later, and stoppedSites lists b before a.
TEST(SitePushback, ThreeRefusalsInARowStopTheSite) {
    const char* a = "http://a.example/book/1.html";
    const char* a2 = "http://A.example:8080/other/2.html";
    const char* b = "http://b.example/book/1.html";
    const struct {
        const char* name;
        std::vector<Chapter> chapters;
        std::vector<std::string> stopped;
        // The chapter whose note stopped a site, if any.
        int stoppingChapter;
    } cases[] = {
        {"three 429s", {{a, kTooMany}, {a, kTooMany}, {a, kTooMany}}, {"a.example"}, 2},
        {"each kind of refusal",
         {{a, kTooMany}, {a, kThrottlePage}, {a, kRefused}},
         {"a.example"},
         2},
        {"503s after ten texts",
         {{a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kText},
          {a, kUnavailable},
          {a, kUnavailable},
          {a, kUnavailable}},
         {"a.example"},
         12},
        {"two are not enough", {{a, kTooMany}, {a, kTooMany}}, {}, -1},
        {"a text ends the row",
         {{a, kTooMany}, {a, kTooMany}, {a, kText}, {a, kTooMany}, {a, kTooMany}},
         {},
         -1},
        {"a placeholder is an answer",
         {{a, kTooMany}, {a, kTooMany}, {a, kPlaceholder}, {a, kTooMany}},
         {},
         -1},
        {"another failure ends the row",
         {{a, kTooMany}, {a, kNotFound}, {a, kTooMany}, {a, kTimedOut}, {a, kTooMany}},
         {},
         -1},
        {"one host whatever the port and case",
         {{a, kTooMany}, {a2, kTooMany}, {a, kTooMany}},
         {"a.example"},
         2},
        {"another site's text does not end the row",
         {{a, kTooMany}, {b, kText}, {a, kTooMany}, {b, kText}, {a, kTooMany}},
         {"a.example"},
         4},
        {"sites count apart", {{a, kTooMany}, {b, kTooMany}, {a, kTooMany}, {b, kTooMany}}, {}, -1},
        {"each site stops on its own",
         {{a, kTooMany}, {b, kRefused}, {b, kRefused}, {b, kRefused}, {a, kTooMany}, {a, kTooMany}},
         {"b.example", "a.example"},
         3},
    };
    // A fresh SitePushback per row, so one row's counts never carry into the next.
    for (const auto& row : cases) {
        SitePushback pushback;
        int stoppingChapter = -1;
        for (std::size_t i = 0; i < row.chapters.size(); ++i) {
            // The condition keeps only the first stopping index; a later site's stop in the same
            // row is checked through stoppedSites instead.
            if (pushback.note(row.chapters[i].address, row.chapters[i].outcome) &&
                stoppingChapter < 0) {
                stoppingChapter = static_cast<int>(i);
            }
        }
        EXPECT_EQ(pushback.stoppedSites(), row.stopped) << row.name;
        EXPECT_EQ(stoppingChapter, row.stoppingChapter) << row.name;
        // stopped() takes an address, and any page on the named host has to match.
        for (const std::string& site : row.stopped) {
            EXPECT_TRUE(pushback.stopped("http://" + site + "/any/page.html")) << row.name;
        }
    }
}

TEST(SitePushback, StoppedSiteStaysStoppedAndOthersGoOn) {
    SitePushback pushback;
    // Two refusals are not enough, so neither note stops the site.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(pushback.note("http://a.example/1.html", kTooMany));
    EXPECT_TRUE(pushback.note("http://a.example/3.html", kTooMany));
    // Whatever a stopped site's chapters did later, it stays stopped, and is named once.
    EXPECT_FALSE(pushback.note("http://a.example/4.html", kText));
    EXPECT_FALSE(pushback.note("http://a.example/5.html", kTooMany));
    // Scheme, port and letter case do not matter, but a subdomain such as sub.a.example counts as
    // a different site.
    EXPECT_TRUE(pushback.stopped("https://A.EXAMPLE:444/book/"));
    EXPECT_FALSE(pushback.stopped("http://b.example/1.html"));
    EXPECT_FALSE(pushback.stopped("http://sub.a.example/1.html"));
    EXPECT_EQ(pushback.stoppedSites(), std::vector<std::string>{"a.example"});
}

// refusing() reports whether the site's latest answer was a refusal, so it is true after a single
// refusal, well before the site is stopped, and false again after any other outcome.
TEST(SitePushback, RefusingUntilTheSiteAnswersAgain) {
    SitePushback pushback;
    const std::string chapter = "http://a.example/1/2.html";
    EXPECT_FALSE(pushback.refusing(chapter));
    pushback.note(chapter, kTooMany);
    EXPECT_TRUE(pushback.refusing("http://A.example/1/3.html"));
    EXPECT_FALSE(pushback.refusing("http://b.example/1/3.html"));
    // Another failure is no refusal, and ends the row.
    pushback.note(chapter, kNotFound);
    EXPECT_FALSE(pushback.refusing(chapter));
    pushback.note(chapter, kThrottlePage);
    EXPECT_TRUE(pushback.refusing(chapter));
    pushback.note(chapter, kText);
    EXPECT_FALSE(pushback.refusing(chapter));
}

TEST(SitePushback, MessageNamesTheSiteAndTheBooksLeft) {
    // The message names the host as given and the count of books left, zero included.
    EXPECT_EQ(sitePushbackMessage("www.example.com", 4),
              "站点 www.example.com 要求暂停，其余 4 本书留待下次更新");
    EXPECT_EQ(sitePushbackMessage("127.0.0.1", 0),
              "站点 127.0.0.1 要求暂停，其余 0 本书留待下次更新");
}

// The refusals as they come out of real fetches: a 429 with its hold, a 503, the site's
// throttle page sent as a 200, and a port that refuses connections.
class SiteRefusals : public test::BookWorkflowTest {};

// Chapter 0 keeps the text that loadBook served, while chapters 1 to 3 are served as a 429 with a
// zero Retry-After, a 503, and a 200 throttle page. Their real preloaded outcomes are noted in
// order, so the site stops on the fourth chapter (index 3), after the text and then three
// refusals.
TEST_F(SiteRefusals, RefusalsOfARealSiteStopIt) {
    const test::SampleBook sample = test::generatedBook(5);
    loadBook(sample);
    const std::string base = "/book/2/2593/";
    site.serve(base + sample.chapters[1].link,
               test::Page{.status = 429, .headers = {{"Retry-After", "0"}}, .body = "too fast"});
    site.serve(base + sample.chapters[2].link, test::Page{.status = 503, .body = "busy"});
    site.serve(base + sample.chapters[3].link,
               test::Page{.headers = {{"Content-Type", "text/html"}},
                          .body = utf8ToGbk("<p>访问太频繁，请稍后再试。</p>")});
    workflow.preloadChapters();

    SitePushback pushback;
    std::vector<bool> stops;
    for (int row = 0; row < 4; ++row) {
        stops.push_back(pushback.note(site.url(base + sample.chapters[row].link),
                                      workflow.chapterOutcome(row)));
    }
    EXPECT_EQ(stops, (std::vector<bool>{false, false, false, true}));
    // The test site is on the loopback address, so its site name is 127.0.0.1.
    EXPECT_EQ(pushback.stoppedSites(), std::vector<std::string>{"127.0.0.1"});

    // A bound but never listening port refuses the connection, and the outcome derived from that
    // fetch has to count as a refusal.
    const test::ClosedPort closed;
    BlockingWaiter waiter;
    const FetchedPage refused = session.fetchPage(closed.url("/book/1.html"), waiter);
    EXPECT_TRUE(isSiteRefusal(chapterOutcomeOf(refused)));
}

}  // namespace
}  // namespace zanbo
