// Chapter pages kept for a while though the site says nothing of their freshness, and pages
// that their caller cannot use never kept.
#include <gtest/gtest.h>

#include <chrono>

#include "cache/response_cache.h"
#include "fetch/page_fetch.h"
#include "support/fake_book_view.h"
#include "support/outcome_printing.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"
#include "support/test_site.h"
#include "text/gbk.h"

namespace zanbo {
namespace {

using namespace std::chrono_literals;
using test::Page;
using test::TestSite;
using Headers = std::vector<std::pair<std::string, std::string>>;

HttpTime now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

class KeptChapterPages : public ::testing::Test {
protected:
    FetchOptions options() const {
        FetchOptions options;
        options.cacheDirectory = cacheFolder();
        return options;
    }
    std::filesystem::path cacheFolder() const { return directory_.path() / "cache"; }

    // One fetch in a session of its own, as a separate run of the program would make it.
    FetchedPage fetch(const std::string& address, PageFetchOptions fetchOptions) {
        FetchSession session({}, options());
        BlockingWaiter waiter;
        return session.startFetch(address, nullptr, std::move(fetchOptions)).wait(waiter);
    }
    FetchedPage fetchChapter(const std::string& address) {
        return fetch(address, {.chapterPage = true});
    }

    // A response stored as if fetched that long ago.
    void storeFetchedAgo(const std::string& address, std::chrono::seconds ago, Headers headers,
                         const std::string& body) {
        ResponseCache cache(cacheFolder(), std::uint64_t{1} << 30);
        ResponseHeaders fields;
        for (const auto& [name, value] : headers) fields.set(name, value);
        cache.store(address, "", {200, fields, body, {now() - ago, now() - ago}});
    }

    std::size_t requests() const { return site.requestHeads().size(); }

    test::WithoutProxies withoutProxies_;
    test::TempDir directory_;
    TestSite site;
};

TEST_F(KeptChapterPages, ThirtyDaysFromTheFetch) {
    site.serve("/29", Page{.body = "asked"});
    site.serve("/31", Page{.body = "asked"});
    storeFetchedAgo(site.url("/29"), std::chrono::days(29), {}, "kept");
    storeFetchedAgo(site.url("/31"), std::chrono::days(31), {}, "kept");
    const FetchedPage young = fetchChapter(site.url("/29"));
    EXPECT_EQ(young.text, "kept");
    EXPECT_TRUE(young.fromStore);
    EXPECT_EQ(requests(), 0u);
    const FetchedPage old = fetchChapter(site.url("/31"));
    EXPECT_EQ(old.text, "asked");
    EXPECT_FALSE(old.fromStore);
    EXPECT_EQ(requests(), 1u);
}

TEST_F(KeptChapterPages, WhatTheSiteSaysWins) {
    const struct {
        const char* name;
        Headers headers;
        // Requests that three chapter fetches make.
        std::size_t requests;
    } cases[] = {
        {"nothing said", {}, 1},
        {"old Last-Modified", {{"Last-Modified", "Mon, 01 Jan 2024 00:00:00 GMT"}}, 1},
        {"max-age=0", {{"Cache-Control", "max-age=0"}}, 3},
        {"no-cache", {{"Cache-Control", "no-cache"}}, 3},
        {"no-store", {{"Cache-Control", "no-store"}}, 3},
        {"must-revalidate", {{"Cache-Control", "must-revalidate"}}, 3},
        {"Expires 0", {{"Expires", "0"}}, 3},
    };
    int page = 0;
    for (const auto& c : cases) {
        const std::string path = "/chapter" + std::to_string(++page);
        site.serve(path, Page{.headers = c.headers, .body = c.name});
        const std::size_t before = requests();
        for (int run = 0; run < 3; ++run) EXPECT_EQ(fetchChapter(site.url(path)).text, c.name);
        EXPECT_EQ(requests() - before, c.requests) << c.name;
    }
}

TEST_F(KeptChapterPages, OtherPagesKeepThePlainRules) {
    site.serve("/index", Page{.body = "index"});
    for (int run = 0; run < 2; ++run) EXPECT_EQ(fetch(site.url("/index"), {}).text, "index");
    EXPECT_EQ(requests(), 2u);
}

TEST_F(KeptChapterPages, PageTheCallerCannotUseIsNeitherKeptNorServedAgain) {
    // A throttle notice that the site says is fresh for a day.
    const Text notice = utf8ToGbk("访问太频繁");
    site.serve("/throttled", Page{.headers = {{"Cache-Control", "max-age=86400"}}, .body = notice});
    const auto usable = [&](const Text& text) { return text != notice; };
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(fetch(site.url("/throttled"), {.chapterPage = true, .mayKeep = usable}).text,
                  notice);
    }
    EXPECT_EQ(requests(), 2u);

    // One kept from before is served once more, then goes.
    storeFetchedAgo(site.url("/stored"), 1h, {{"Cache-Control", "max-age=86400"}}, notice);
    site.serve("/stored", Page{.body = "chapter"});
    EXPECT_EQ(fetch(site.url("/stored"), {.chapterPage = true, .mayKeep = usable}).text, notice);
    EXPECT_EQ(fetchChapter(site.url("/stored")).text, "chapter");
    EXPECT_EQ(requests(), 3u);
}

TEST_F(KeptChapterPages, ConversionDecidesOnTheConvertedText) {
    site.serve("/page", Page{.body = "<p>x</p>"});
    const auto nothing = [](Text) { return Text(); };
    const auto nonEmpty = [](const Text& text) { return !text.empty(); };
    for (int run = 0; run < 2; ++run) {
        fetch(site.url("/page"), {.conversion = nothing, .chapterPage = true, .mayKeep = nonEmpty});
    }
    EXPECT_EQ(requests(), 2u);
}

TEST_F(KeptChapterPages, KeptPageIsNotConvertedAgainUnderTheSameName) {
    site.serve("/chapter", [](const std::string& head) {
        if (head.find("\r\nIf-None-Match: \"v1\"\r\n") != std::string::npos) {
            return Page{.status = 304, .headers = {{"ETag", "\"v1\""}}};
        }
        return Page{.headers = {{"ETag", "\"v1\""}}, .body = "<p>x</p>"};
    });
    int conversions = 0;
    const auto converted = [&conversions](Text page) {
        ++conversions;
        return "text of " + page;
    };
    const auto fetchConverted = [&](const char* name, bool revalidate = false) {
        return fetch(site.url("/chapter"), {.conversion = converted,
                                            .conversionName = name,
                                            .chapterPage = true,
                                            .revalidate = revalidate});
    };
    const struct {
        const char* name;
        bool revalidate;
        int conversions;
        bool fromStore;
    } runs[] = {
        {"a", false, 1, false},
        {"a", false, 1, true},
        {"b", false, 2, true},
        {"b", false, 2, true},
        // A 304 confirms the body, and so what was made of it.
        {"b", true, 2, true},
        {"", false, 3, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const FetchedPage page = fetchConverted(run.name, run.revalidate);
        EXPECT_EQ(page.text, "text of <p>x</p>");
        EXPECT_EQ(page.fromStore, run.fromStore);
        EXPECT_EQ(conversions, run.conversions);
    }
    EXPECT_EQ(requests(), 2u);
}

TEST_F(KeptChapterPages, RevalidateAsksConditionallyAndKeepsTheAnswer) {
    site.serve("/chapter", [](const std::string& head) {
        if (head.find("\r\nIf-None-Match: \"v1\"\r\n") != std::string::npos) {
            return Page{.status = 304, .headers = {{"ETag", "\"v1\""}}};
        }
        return Page{.headers = {{"ETag", "\"v1\""}}, .body = "chapter"};
    });
    site.serve("/plain", Page{.body = "plain"});
    EXPECT_EQ(fetchChapter(site.url("/chapter")).text, "chapter");
    EXPECT_EQ(fetchChapter(site.url("/plain")).text, "plain");
    const FetchedPage confirmed =
        fetch(site.url("/chapter"), {.chapterPage = true, .revalidate = true});
    EXPECT_EQ(confirmed.text, "chapter");
    EXPECT_TRUE(confirmed.fromStore);
    EXPECT_EQ(fetch(site.url("/plain"), {.chapterPage = true, .revalidate = true}).text, "plain");
    const std::vector<std::string> heads = site.requestHeads();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_NE(heads[2].find("If-None-Match: \"v1\""), std::string::npos);
    EXPECT_EQ(heads[3].find("If-"), std::string::npos);
    // Still kept afterwards.
    EXPECT_TRUE(fetchChapter(site.url("/chapter")).fromStore);
    EXPECT_TRUE(fetchChapter(site.url("/plain")).fromStore);
    EXPECT_EQ(site.requestHeads().size(), 4u);
}

// A refresh that the site answers with an error, a body cut off or a page its caller cannot use
// leaves the kept copy as it was, and the kept copy stands in; the outcome says what the site
// answered.
TEST_F(KeptChapterPages, FailedRefreshKeepsTheKeptCopy) {
    using Kind = FetchOutcome::Kind;
    const auto usable = [](const Text& text) { return text != "placeholder"; };
    const struct {
        const char* name;
        Page answer;
        FetchOutcome outcome;
    } cases[] = {
        {"503", Page{.status = 503, .body = "busy"}, {Kind::HttpStatus, 503}},
        {"404", Page{.status = 404, .body = "gone"}, {Kind::HttpStatus, 404}},
        {"500", Page{.status = 500, .body = "broken"}, {Kind::HttpStatus, 500}},
        {"200 cut off", Page{.body = "a new chapter text", .cutAfter = 5}, {Kind::BodyCutOff}},
        {"200 the caller cannot use", Page{.body = "placeholder"}, {}},
    };
    int chapter = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string address = site.url("/chapter" + std::to_string(++chapter));
        site.serve("/chapter" + std::to_string(chapter), Page{.body = "kept chapter"});
        EXPECT_FALSE(fetchChapter(address).fromStore);
        site.serve("/chapter" + std::to_string(chapter), row.answer);
        const std::size_t before = requests();

        const FetchedPage refreshed =
            fetch(address, {.chapterPage = true, .revalidate = true, .mayKeep = usable});
        EXPECT_EQ(refreshed.outcome, row.outcome);
        EXPECT_EQ(refreshed.text, "kept chapter");
        EXPECT_TRUE(refreshed.fromStore);
        // The next run finds it as it was, fresh, and asks nothing.
        const FetchedPage next = fetchChapter(address);
        EXPECT_EQ(next.text, "kept chapter");
        EXPECT_TRUE(next.fromStore);
        EXPECT_EQ(requests() - before, 1u);
    }
}

// A page cut off with nothing kept is a failed fetch, not a short page, and is not kept.
TEST_F(KeptChapterPages, BodyCutOffIsNoPage) {
    site.serve("/chapter", Page{.body = "a whole chapter", .cutAfter = 7});
    for (int run = 0; run < 2; ++run) {
        const FetchedPage page = fetchChapter(site.url("/chapter"));
        EXPECT_EQ(page.outcome, FetchOutcome{FetchOutcome::Kind::BodyCutOff});
        EXPECT_EQ(page.text, "");
    }
    EXPECT_EQ(requests(), 2u);
}

}  // namespace
}  // namespace zanbo
