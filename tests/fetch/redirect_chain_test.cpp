// The response cache under the page fetch, against a local site that counts requests.
#include "fetch/redirect_chain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fetch/page_fetch.h"
#include "http/http_date.h"
#include "support/fake_book_view.h"
#include "support/gzip_builder.h"
#include "support/outcome_printing.h"
#include "support/sample_book.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "workflow/book_workflow.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;
using Headers = std::vector<std::pair<std::string, std::string>>;

std::string httpDate(std::chrono::seconds fromNow) {
    return formatHttpDate(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) + fromNow);
}

bool has(const std::string& head, const std::string& line) {
    return head.find("\r\n" + line + "\r\n") != std::string::npos;
}

bool isConditional(const std::string& head) {
    return head.find("\r\nIf-None-Match:") != std::string::npos ||
           head.find("\r\nIf-Modified-Since:") != std::string::npos;
}

class CachedFetch : public ::testing::Test {
protected:
    FetchOptions options() const {
        FetchOptions options;
        options.cacheDirectory = cacheFolder();
        return options;
    }
    std::filesystem::path cacheFolder() const { return directory_.path() / "cache"; }

    // Each fetch in a session of its own, as separate runs of the program would make them.
    Text fetch(const std::string& address, FetchOptions fetchOptions) {
        FetchSession session({}, std::move(fetchOptions));
        BlockingWaiter waiter;
        return session.fetchPage(address, waiter).text;
    }
    Text fetch(const std::string& address) { return fetch(address, options()); }

    std::size_t requests() const { return site.requestHeads().size(); }

    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
    TestSite site;
};

TEST_F(CachedFetch, WhatIsKeptAndWhatIsAskedAgain) {
    const struct {
        const char* name;
        Headers headers;
        int status = 200;
        // Requests that three fetches of the page make.
        std::size_t requests;
    } cases[] = {
        {"max-age", {{"Cache-Control", "max-age=600"}}, 200, 1},
        {"Expires", {{"Expires", httpDate(600s)}, {"Date", httpDate(0s)}}, 200, 1},
        {"young Last-Modified",
         {{"Last-Modified", httpDate(-24h)}, {"Date", httpDate(0s)}},
         200,
         1},
        {"max-age over a passed Expires",
         {{"Cache-Control", "max-age=600"}, {"Expires", httpDate(-1h)}},
         200,
         1},
        {"max-age=0", {{"Cache-Control", "max-age=0"}}, 200, 3},
        {"Expires passed", {{"Expires", httpDate(-1h)}, {"Date", httpDate(0s)}}, 200, 3},
        {"Expires 0", {{"Expires", "0"}}, 200, 3},
        {"no-store", {{"Cache-Control", "max-age=600, no-store"}}, 200, 3},
        {"no headers at all", {}, 200, 3},
        {"404 with max-age", {{"Cache-Control", "max-age=600"}}, 404, 3},
        {"500 with max-age", {{"Cache-Control", "max-age=600"}}, 500, 3},
        {"302 with max-age", {{"Cache-Control", "max-age=600"}}, 302, 3},
        {"Vary on Cookie", {{"Cache-Control", "max-age=600"}, {"Vary", "Cookie"}}, 200, 3},
        {"Expires with doubled blanks",
         {{"Expires", "Thu, 18  Aug  2050 00:00:00 GMT"}, {"Date", httpDate(0s)}},
         200,
         3},
        {"Age list on one line", {{"Cache-Control", "max-age=3600"}, {"Age", "7200, 0"}}, 200, 3},
        {"Age on two lines",
         {{"Cache-Control", "max-age=3600"}, {"Age", "7200"}, {"Age", "0"}},
         200,
         3},
        {"Age list, young first member",
         {{"Cache-Control", "max-age=3600"}, {"Age", "0, 7200"}},
         200,
         1},
        {"Vary on the lines we send",
         {{"Cache-Control", "max-age=600"}, {"Vary", "User-Agent, Accept-Language, Referer"}},
         200,
         1},
    };
    int page = 0;
    for (const auto& c : cases) {
        const std::string path = "/page" + std::to_string(++page);
        site.serve(path, Page{.status = c.status, .headers = c.headers, .body = c.name});
        const std::size_t before = requests();
        for (int run = 0; run < 3; ++run) EXPECT_EQ(fetch(site.url(path)), c.name) << run;
        EXPECT_EQ(requests() - before, c.requests) << c.name;
    }
}

TEST_F(CachedFetch, StaleLastModifiedRevalidatedWithIfModifiedSince) {
    const std::string lastModified = httpDate(-48h);
    // Sent six hours after the page changed two days ago: fresh for a tenth of 42 hours, so
    // already stale when it arrives.
    site.serve("/page", [&](const std::string& head) {
        if (has(head, "If-Modified-Since: " + lastModified)) return Page{.status = 304};
        return Page{.headers = {{"Last-Modified", lastModified}, {"Date", httpDate(-6h)}},
                    .body = "chapter"};
    });
    EXPECT_EQ(fetch(site.url("/page")), "chapter");
    EXPECT_EQ(fetch(site.url("/page")), "chapter");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_FALSE(isConditional(heads[0]));
    EXPECT_TRUE(has(heads[1], "If-Modified-Since: " + lastModified)) << heads[1];
}

TEST_F(CachedFetch, NoCacheRevalidatedEveryTimeWithIfNoneMatch) {
    site.serve("/page", [](const std::string& head) {
        if (has(head, "If-None-Match: \"v1\"")) return Page{.status = 304};
        return Page{.headers = {{"ETag", "\"v1\""},
                                {"Cache-Control", "no-cache"},
                                {"Content-Type", "text/html; charset=utf-8"}},
                    .body = "\xE4\xB8\xAD"};
    });
    for (int run = 0; run < 3; ++run) EXPECT_EQ(fetch(site.url("/page")), "\xD6\xD0") << run;
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_FALSE(isConditional(heads[0]));
    for (std::size_t i = 1; i < heads.size(); ++i) {
        EXPECT_TRUE(has(heads[i], "If-None-Match: \"v1\"")) << heads[i];
        // The four lines stay as they are; the conditional one comes after them.
        EXPECT_LT(heads[i].find("Accept-Language: zh-cn"), heads[i].find("If-None-Match"));
    }
}

TEST_F(CachedFetch, ChangedPageReplacesTheStoredOne) {
    std::string version = "\"v1\"";
    site.serve("/page", [&](const std::string& head) {
        if (has(head, "If-None-Match: " + version)) return Page{.status = 304};
        return Page{.headers = {{"ETag", version}}, .body = "text of " + version};
    });
    EXPECT_EQ(fetch(site.url("/page")), "text of \"v1\"");
    version = "\"v2\"";
    EXPECT_EQ(fetch(site.url("/page")), "text of \"v2\"");
    EXPECT_EQ(fetch(site.url("/page")), "text of \"v2\"");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_TRUE(has(heads[2], "If-None-Match: \"v2\"")) << heads[2];
}

TEST_F(CachedFetch, NotModifiedRefreshesTheStoredFreshness) {
    site.serve("/page", [](const std::string& head) {
        if (has(head, "If-None-Match: \"v1\"")) {
            return Page{.status = 304, .headers = {{"Cache-Control", "max-age=600"}}};
        }
        return Page{.headers = {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}},
                    .body = "page"};
    });
    for (int run = 0; run < 4; ++run) EXPECT_EQ(fetch(site.url("/page")), "page") << run;
    EXPECT_EQ(requests(), 2u);
}

TEST_F(CachedFetch, GzipBodyKeptAsItCameAndDecodedAlike) {
    const std::string gbk = "<p>\xD6\xD0\xCE\xC4</p>";
    site.serve("/page",
               Page{.headers = {{"Content-Encoding", "gzip"}, {"Cache-Control", "max-age=600"}},
                    .body = test::gzipMember(gbk)});
    const Text fromNetwork = fetch(site.url("/page"));
    EXPECT_EQ(fromNetwork, gbk);
    EXPECT_EQ(fetch(site.url("/page")), fromNetwork);
    EXPECT_EQ(requests(), 1u);
}

TEST_F(CachedFetch, EachAddressOfARedirectChainOnItsOwn) {
    site.serve("/moved", Page{.status = 302, .headers = {{"Location", "/final"}}});
    site.serve(
        "/gone-for-good",
        Page{.status = 301, .headers = {{"Location", "/moved"}, {"Cache-Control", "max-age=600"}}});
    site.serve("/final", Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = "final"});

    EXPECT_EQ(fetch(site.url("/gone-for-good")), "final");
    EXPECT_EQ(requests(), 3u);
    // The stored 301 and the stored final page answer; the 302 is asked again.
    EXPECT_EQ(fetch(site.url("/gone-for-good")), "final");
    EXPECT_EQ(fetch(site.url("/final")), "final");
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_TRUE(heads[3].starts_with("GET /moved ")) << heads[3];
}

TEST_F(CachedFetch, RedirectOutOfHttpRefusedAndNotFollowedFromTheCache) {
    for (const char* target : {"file:///etc/hostname", "ftp://127.0.0.1/x"}) {
        site.serve("/elsewhere",
                   Page{.status = 301,
                        .headers = {{"Location", target}, {"Cache-Control", "max-age=600"}},
                        .body = "redirect body"});
        EXPECT_EQ(fetch(site.url("/elsewhere")), "") << target;
        EXPECT_EQ(fetch(site.url("/elsewhere")), "") << target;
    }
}

TEST_F(CachedFetch, BodyCutAtTheCapIsNotKept) {
    FetchOptions capped = options();
    capped.maxBodyBytes = 1000;
    site.serve("/big",
               Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = std::string(5000, 'x')});
    EXPECT_EQ(fetch(site.url("/big"), capped), std::string(1000, 'x'));
    EXPECT_EQ(fetch(site.url("/big"), capped), std::string(1000, 'x'));
    EXPECT_EQ(requests(), 2u);
}

TEST_F(CachedFetch, StoredRedirectStillBoundByTheLimit) {
    FetchOptions shortChain = options();
    shortChain.maxRedirects = 1;
    site.serve("/a", Page{.status = 301,
                          .headers = {{"Location", "/b"}, {"Cache-Control", "max-age=600"}}});
    site.serve("/b", Page{.status = 301,
                          .headers = {{"Location", "/a"}, {"Cache-Control", "max-age=600"}}});
    EXPECT_EQ(fetch(site.url("/a"), shortChain), "");
    EXPECT_EQ(fetch(site.url("/a"), shortChain), "");
    EXPECT_EQ(requests(), 2u) << "the loop's redirects come from the cache the second time";
}

TEST_F(CachedFetch, StaleCopyStandsInForAServerThatDoesNotAnswerUnlessForbidden) {
    FetchOptions impatient = options();
    impatient.stallTimeout = 1s;
    const struct {
        const char* cacheControl;
        Text whenSilent;
    } cases[] = {
        {"max-age=0", "stored"},
        {"max-age=0, must-revalidate", ""},
        {"no-cache", ""},
    };
    for (const auto& c : cases) {
        const std::string path = "/" + std::string(c.cacheControl);
        site.serve(path, Page{.headers = {{"Cache-Control", c.cacheControl}, {"ETag", "\"e\""}},
                              .body = "stored"});
        ASSERT_EQ(fetch(site.url(path), impatient), "stored");
        site.serve(path, Page{.body = "too late", .delay = 60s});
        EXPECT_EQ(fetch(site.url(path), impatient), c.whenSilent) << c.cacheControl;
    }
}

TEST_F(CachedFetch, DamagedOrUnusableCacheLeavesFetchesAlone) {
    site.serve("/page", Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = "page"});
    std::filesystem::create_directories(cacheFolder());
    test::writeFile(cacheFolder() / ResponseCache::kFileName, std::string(4096, '\x7F'));
    EXPECT_EQ(fetch(site.url("/page")), "page");
    EXPECT_EQ(fetch(site.url("/page")), "page");
    EXPECT_EQ(requests(), 1u) << "a new cache file took the damaged one's place";

    FetchOptions unusable = options();
    unusable.cacheDirectory = cacheFolder() / ResponseCache::kFileName / "not-a-folder";
    EXPECT_EQ(fetch(site.url("/page"), unusable), "page");
    EXPECT_EQ(fetch(site.url("/page"), unusable), "page");
    EXPECT_EQ(requests(), 3u);
}

TEST_F(CachedFetch, WithoutAFolderNothingIsKept) {
    site.serve("/page", Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = "page"});
    EXPECT_EQ(fetch(site.url("/page"), FetchOptions{}), "page");
    EXPECT_EQ(fetch(site.url("/page"), FetchOptions{}), "page");
    EXPECT_EQ(requests(), 2u);
    EXPECT_FALSE(std::filesystem::exists(cacheFolder()));
}

TEST_F(CachedFetch, CredentialsKeepResponsesOutOfTheCache) {
    site.serve("/page", Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = "mine"});
    const std::string address =
        "http://reader:secret@127.0.0.1:" + std::to_string(site.port()) + "/page";
    EXPECT_EQ(fetch(address), "mine");
    EXPECT_EQ(fetch(address), "mine");
    EXPECT_EQ(requests(), 2u);
}

TEST_F(CachedFetch, BackToBackFetchesInOneSessionSeeWhatTheOneBeforeKept) {
    constexpr int kPages = 20;
    for (int i = 0; i < kPages; ++i) {
        site.serve("/" + std::to_string(i),
                   Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = std::to_string(i)});
    }
    site.serve("/checked", [](const std::string& head) {
        if (has(head, "If-None-Match: \"v1\"")) {
            return Page{.status = 304, .headers = {{"Cache-Control", "max-age=600"}}};
        }
        return Page{.headers = {{"ETag", "\"v1\""}, {"Cache-Control", "max-age=0"}},
                    .body = "checked"};
    });
    FetchSession session({}, options());
    BlockingWaiter waiter;
    for (int i = 0; i < kPages; ++i) {
        const std::string path = "/" + std::to_string(i);
        EXPECT_EQ(session.fetchPage(site.url(path), waiter).text, std::to_string(i));
        EXPECT_EQ(session.fetchPage(site.url(path), waiter).text, std::to_string(i));
    }
    EXPECT_EQ(requests(), std::size_t{kPages}) << "every second fetch answered by the cache";
    // Stored, then confirmed by a 304 that makes it fresh, then answered by the cache.
    for (int run = 0; run < 4; ++run) {
        EXPECT_EQ(session.fetchPage(site.url("/checked"), waiter).text, "checked") << run;
    }
    EXPECT_EQ(requests(), std::size_t{kPages} + 2);
}

TEST_F(CachedFetch, TwoSessionsAtOnceShareTheCache) {
    for (int i = 0; i < 20; ++i) {
        site.serve("/" + std::to_string(i),
                   Page{.headers = {{"Cache-Control", "max-age=600"}}, .body = std::to_string(i)});
    }
    const auto fetchAll = [&] {
        FetchSession session({}, options());
        BlockingWaiter waiter;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(session.fetchPage(site.url("/" + std::to_string(i)), waiter).text,
                      std::to_string(i));
        }
    };
    std::thread other(fetchAll);
    fetchAll();
    other.join();
    const std::size_t both = requests();
    EXPECT_LE(both, 40u);
    fetchAll();
    EXPECT_EQ(requests(), both) << "a third run is answered by the cache alone";
}

TEST_F(CachedFetch, ABookPreloadedAgainInANewRunAsksOnlyForItsIndex) {
    const test::SampleBook sample = test::generatedBook(12);
    test::serveBook(site, sample, "/book/2/2593/");
    const auto preloadAndExport = [&](const std::filesystem::path& exportDirectory) {
        FetchSession session({}, options());
        test::FakeBookView view;
        BookState book;
        book.bookUrl = site.url("/book/2/2593/");
        BookWorkflow workflow(book, view, session, exportDirectory);
        workflow.loadBookIndex();
        workflow.preloadChapters();
        workflow.exportBook();
        return test::readFile(exportDirectory / (sample.title + ".txt"));
    };
    test::TempDir firstRun;
    test::TempDir secondRun;
    const std::string first = preloadAndExport(firstRun.path());
    EXPECT_EQ(first, test::expectedBookFile(sample));
    EXPECT_EQ(requests(), 13u);
    EXPECT_EQ(preloadAndExport(secondRun.path()), first);
    const auto heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 14u) << "the index again, no chapter";
    EXPECT_TRUE(heads.back().starts_with("GET /book/2/2593/ ")) << heads.back();
}

// A chain says why it ended without a page; a raised cancel sends nothing.
TEST(RedirectChain, EndsSayWhy) {
    const PageRequest request{.url = "http://127.0.0.1:1/a", .referer = "http://127.0.0.1:1/a"};
    int sent = 0;
    const HopTransfer redirectForever = [&](const std::string& url, const auto&, bool) {
        ++sent;
        return TransferResult{.status = 302, .complete = true, .redirectUrl = url + "x"};
    };
    CacheWrites writes;
    TransferCancel cancel;
    EXPECT_EQ(retrievePage(request, redirectForever, nullptr, 3, cancel, writes).outcome,
              FetchOutcome{FetchOutcome::Kind::TooManyRedirects});
    EXPECT_EQ(sent, 4);
    const HopTransfer toFile = [](const std::string&, const auto&, bool) {
        return TransferResult{.status = 301, .complete = true, .redirectUrl = "file:///etc/passwd"};
    };
    EXPECT_EQ(retrievePage(request, toFile, nullptr, 3, cancel, writes).outcome,
              (FetchOutcome{FetchOutcome::Kind::HttpStatus, 301}));
    cancel.raise();
    EXPECT_EQ(retrievePage(request, redirectForever, nullptr, 3, cancel, writes).outcome,
              FetchOutcome{FetchOutcome::Kind::Cancelled});
    EXPECT_EQ(sent, 4);
}

}  // namespace
}  // namespace zanbo
